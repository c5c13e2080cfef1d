#pragma once
// Small helpers many suites need: capturing console lines, setting an environment variable
// for the length of a scope, and reading a JSON fixture.

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// Records every console line (from any thread) while it exists.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<std::string> lines() const;
    // Whether any line so far contains the text.
    bool contains(const std::string& part) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Where console lines go while it exists: standard error (the terminal) is written to a file, and the
// console's log file is kept in a folder of the test home; both are put back afterwards. A line for
// developers is in the log file and not on the terminal (unless the console is verbose).
class TerminalAndLogFile {
public:
    TerminalAndLogFile();
    ~TerminalAndLogFile();
    TerminalAndLogFile(const TerminalAndLogFile&) = delete;
    TerminalAndLogFile& operator=(const TerminalAndLogFile&) = delete;

    std::string terminal() const;  // what standard error received so far
    std::string logFile() const;   // the log file so far
    // How often the text occurs on the terminal and in the log file.
    size_t onTerminal(const std::string& text) const;
    size_t inLogFile(const std::string& text) const;

private:
    std::string terminalPath_;
    std::string folder_;
    std::string previousFolder_;
    int savedStandardError_ = -1;
};

// Sets (or, with nullptr, removes) an environment variable and restores it afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A loopback port that refuses connections for as long as this object lives: a socket bound to
// it that never listens. Unlike a port found free and let go, no other program can start
// listening on it meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// The JSON text as a value; a parse error fails the test (with the parser's message) and
// gives an empty value.
fnd::Value parseJson(const std::string& text);

// A small ten-second video the ffmpeg tool makes once per process (removed when the process ends), for
// libraries whose server describes each file as it is; "" when the tool could not make it.
const std::string& tenSecondClip();

}  // namespace testing_support
