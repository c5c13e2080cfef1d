// Errors of the domain "Brevant": codes, messages, extra user info and server error codes.

#include "Source/connection/OVError.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Builds errors through the helpers of OVError.h and reads back domain, code, text and attached
// objects, without a server or a fixture. Numbers and texts are mostly written out as literals
// next to the constants, so renumbering a constant or rewording a message fails here. No test
// hands anything on to another.
TEST(ErrorTests, MadeFromCodeAndMessage)
{
    auto e = ovErrorWithCode(kOVErrorServerOffline, kOVMessageServerOffline);
    EXPECT_EQ(e->domain, "Brevant");
    EXPECT_EQ(e->code, 7);
    EXPECT_EQ(e->localizedDescription(), "Error occurred while resolving server address.\nServer is offline!");
    EXPECT_FALSE(e->handled);

    // A message alone gives code 1, the same code as a call time-out: only the message differs.
    auto m = ovErrorWithMessage("Playback failed");
    auto t = ovErrorWithCode(kOVErrorConnectionTimeout, kOVMessageConnectionTimeout);
    EXPECT_EQ(m->code, t->code);
    EXPECT_NE(m->localizedDescription(), t->localizedDescription());
}

TEST(ErrorTests, MessageWinsOverDescriptionInOtherInfo)
{
    fnd::Value info = fnd::Value::dictionary();
    // Puts a second description in competition with the message argument. The argument has to win,
    // while the unrelated "extra" entry has to survive beside it.
    info[fnd::kErrorDescriptionKey] = "from the dictionary";
    info["extra"] = 42;
    auto serverInfo = std::make_shared<int>(7);
    auto e = ovErrorWithCode(kOVErrorServerError, "the message", info, {{kOVServerInfoKey, serverInfo}});
    EXPECT_EQ(e->localizedDescription(), "the message");
    EXPECT_EQ(e->userInfo["extra"], fnd::Value(42));
    ASSERT_TRUE(e->objects.count("serverInfo"));
    // The cast needs the exact stored type, and comparing shared pointers compares addresses, so
    // this proves the same object came back and not merely another 7.
    EXPECT_EQ(std::any_cast<std::shared_ptr<int>>(e->objects.at("serverInfo")), serverInfo);

    auto m = ovErrorWithMessage("text", info);
    EXPECT_EQ(m->code, 1);
    EXPECT_EQ(m->localizedDescription(), "text");
    // Other info that is not a dictionary is ignored.
    EXPECT_EQ(ovErrorWithCode(3, kOVMessageMissingHost, fnd::Value("junk"))->localizedDescription(),
              "Connection is missing 'host' property");
}

TEST(ErrorTests, ServerErrorCodesMapToLocalCodes)
{
    struct Case {
        int64_t serverCode;
        int64_t localCode;
    };
    // Code 12 is also the fallback: -3 maps to it, and so do 0 and 17, which have no local code of
    // their own.
    const Case cases[] = {{-1, 10}, {-2, 11}, {-666, 13}, {-5, 14}, {-4, 15}, {-3, 12}, {0, 12}, {17, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverCode);
        EXPECT_EQ(ovErrorCodeForServerErrorCode(c.serverCode), c.localCode);
        auto withMessage = ovErrorForServerError(c.serverCode, std::string("server says no"));
        EXPECT_EQ(withMessage->code, c.localCode);
        EXPECT_EQ(withMessage->localizedDescription(), "server says no");
    }
    // Without a message the text is built from the server's number, not the local one: -666
    // becomes code 13, yet the text shows -666.
    auto wrongPassword = ovErrorForServerError(-666, std::nullopt);
    EXPECT_EQ(wrongPassword->code, kOVErrorWrongPassword);
    EXPECT_EQ(wrongPassword->localizedDescription(), "Unknown server side error (-666)");
}

TEST(ErrorTests, KeychainErrorsCarryNoMessage)
{
    auto e = ovKeychainError(kOVKeychainErrorMissingArgument);
    EXPECT_EQ(e->domain, "OVKeychainUtilsErrorDomain");
    EXPECT_EQ(e->code, -2000);
    EXPECT_FALSE(e->userInfo.contains(fnd::kErrorDescriptionKey));
}

}  // namespace
