#pragma once
// What a media error means in a person's words. The decoding library's own texts ("Server returned
// 4XX Client Error, but not one of 40{0,1,3,4}", "Invalid data found when processing input") are
// for developers: they go to the log file (the terminal shows them only with --verbose), with the
// error's number, and the person is told what happened in plain words ("the file is empty", "the
// file is damaged or incomplete").
//
// Threads: any.

#include <exception>
#include <string>

namespace av {

// What failed: the resource the program opened, or a part of a stream it names (an HLS segment,
// which a server makes from its file as it is asked for).
enum class MediaErrorSubject { Whole, Part };

// Plain words for the library's error number `avError` (a negative AVERROR code), lower case, to
// stand inside a sentence: "The media could not be opened (" + words + ")." Unknown numbers read
// as "an unexpected error". A server's error on a part is its failure to make that part from the
// file: the words say so, where on the whole resource they say the server ran into an error.
std::string plainWordsForMediaError(int avError, MediaErrorSubject subject = MediaErrorSubject::Whole);

// The same words, after writing the library's own text and number to the diagnostic log with
// `context` (what was being done when it happened).
std::string plainWordsLoggingMediaError(int avError, const std::string& context,
                                        MediaErrorSubject subject = MediaErrorSubject::Whole);

// The words for a resource that holds nothing at all (a file of no bytes), whatever the library
// made of it.
inline constexpr const char* kEmptyFileWords = "the file is empty";

// From the first call on, the library's own messages (at its error level and above) go to the
// diagnostic log, not straight onto stderr as the library writes them. Threads: any.
void sendMediaLibraryMessagesToLog();

// Plain words for an exception that ended a play (running out of memory, a thread that could not
// start), after writing its own text to the diagnostic log with `context`; anything else reads as
// "an unexpected error".
std::string plainWordsLoggingFailure(const std::exception& failure, const std::string& context);

}  // namespace av
