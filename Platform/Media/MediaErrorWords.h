#pragma once
// What a media error means in a person's words. The decoding library's own texts ("Server returned
// 4XX Client Error, but not one of 40{0,1,3,4}", "Invalid data found when processing input") are
// for developers: they go to the log, with the error's number, and the person is told what happened
// in plain words ("the server refused to send it", "the file is damaged or incomplete").
//
// Threads: any.

#include <exception>
#include <string>

namespace av {

// Plain words for the library's error number `avError` (a negative AVERROR code), lower case, to
// stand inside a sentence: "The media could not be opened (" + words + ")." Unknown numbers read
// as "an unexpected error".
std::string plainWordsForMediaError(int avError);

// The same words, after writing the library's own text and number to the diagnostic log with
// `context` (what was being done when it happened).
std::string plainWordsLoggingMediaError(int avError, const std::string& context);

// Plain words for an exception that ended a play (running out of memory, a thread that could not
// start), after writing its own text to the diagnostic log with `context`; anything else reads as
// "an unexpected error".
std::string plainWordsLoggingFailure(const std::exception& failure, const std::string& context);

}  // namespace av
