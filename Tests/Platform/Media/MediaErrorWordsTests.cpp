/*
 * Runs exceptions of three kinds through one handler and checks both results: the phrase it
 * returns, and the console line made of the caller's prefix, a colon and the exception's text.
 */
#include "Platform/Media/MediaErrorWords.h"

#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <system_error>

namespace {

// A play ended by an exception tells the person what happened in plain words, and the
// exception's own text goes to the log only.
TEST(MediaErrorWords, AnExceptionThatEndsAPlayIsSaidInPlainWordsAndItsTextIsLogged)
{
    struct Case {
        std::exception_ptr failure;
        std::string words;
        std::string logged;
    };
    // The what() of a system_error adds the error code's message after "thread start", and that
    // wording varies by platform, so `logged` holds just the start and is searched for, not
    // compared whole.
    const Case cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), "there was not enough memory", "std::bad_alloc"},
        {std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                                   "thread start")),
         "the system could not spare what it needs", "thread start"},
        {std::make_exception_ptr(std::runtime_error("vector::_M_range_check: __n (which is 7)")),
         "an unexpected error", "vector::_M_range_check: __n (which is 7)"},
    };
    for (const Case& c : cases) {
        testing_support::ConsoleCapture console;
        std::string words;
        try {
            // Rethrowing keeps the exception's real type, so the handler's base-class reference
            // still lets the three cases be told apart.
            std::rethrow_exception(c.failure);
        } catch (const std::exception& e) {
            words = av::plainWordsLoggingFailure(e, "The player stopped");
        }
        EXPECT_EQ(words, c.words);
        EXPECT_TRUE(console.contains("The player stopped: " + c.logged)) << c.logged;
    }
}

}  // namespace
