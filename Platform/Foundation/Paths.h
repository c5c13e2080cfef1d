// The application's sandbox folder and the folders inside it.
#pragma once

#include <string>

namespace fnd {

class Paths {
public:
    // $VESPARO_HOME, else $XDG_DATA_HOME/vesparo-hd, else ~/.local/share/vesparo-hd; absolute, no trailing "/".
    // The first use of a home creates it and its folders (Documents, Library/Caches, Library/Preferences,
    // Library/Logs, Library/Keychain, tmp). The environment is read on every call, so a test that points
    // VESPARO_HOME elsewhere gets the new home at once.
    static std::string home();
    static std::string documents();    // home/Documents
    static std::string caches();       // home/Library/Caches
    static std::string preferences();  // home/Library/Preferences
    static std::string logs();         // home/Library/Logs
    static std::string keychain();     // home/Library/Keychain
    static std::string tmp();          // home/tmp/ (ends with "/")

    // "" when the home and each of its folders is a folder this process can write in; else one sentence
    // saying what is wrong ("The data folder /x is not a folder", "... cannot be created (reason)", "... is
    // not writable"). The program checks this once at start: nothing it saves would last otherwise.
    static std::string homeProblem();

    // Overrides the environment (an empty path removes the override) and forgets which homes were set up.
    static void setHomeForTesting(const std::string& path);
};

}  // namespace fnd
