/*
 * Works out the application's data folder and creates its folder tree on demand. The path is
 * resolved afresh on each call of home(), which the folder getters and homeProblem() go through.
 * gMutex guards the override and the record of the last home prepared. home() ignores creation
 * errors and still returns a path; homeProblem() is where such failures become a sentence.
 */
#include "Platform/Foundation/Paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fnd {

namespace {

std::mutex gMutex;
std::string gOverride;
std::string gPrepared;  // the home whose folders exist

const char* const kFolders[] = {"Documents", "Library/Caches", "Library/Preferences", "Library/Logs",
                                "Library/Keychain", "tmp"};

// An unset variable and an empty one both give "", so callers need one test before falling through
// to the next source.
std::string nonEmptyEnv(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v ? v : "";
}

// Call with gMutex held: it reads gOverride, and getpwuid() may return shared static storage.
std::string resolveHome()
{
    std::string home = gOverride.empty() ? nonEmptyEnv("VESPARO_HOME") : gOverride;
    if (home.empty()) {
        std::string data = nonEmptyEnv("XDG_DATA_HOME");
        if (data.empty()) {
            std::string user = nonEmptyEnv("HOME");
            if (user.empty()) {
                if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
                    user = pw->pw_dir;
                else
                    user = "/tmp";
            }
            data = user + "/.local/share";
        }
        home = data + "/vesparo-hd";
    }
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(home, ec);
    if (!ec)
        home = p.lexically_normal().string();
    // lexically_normal() keeps a trailing slash: "/data/a/../b/" becomes "/data/b/" and is cut to
    // "/data/b" here. A lone "/" stays.
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    return home;
}

}  // namespace

std::string Paths::home()
{
    std::lock_guard lock(gMutex);
    std::string home = resolveHome();
    struct stat st;
    // Set up once per home, and again should a test have removed it.
    if (home != gPrepared || ::stat(home.c_str(), &st) != 0) {
        std::error_code ec;
        for (const char* folder : kFolders)
            std::filesystem::create_directories(home + "/" + folder, ec);
        // Keychain files are private; so is their folder.
        ::chmod((home + "/Library/Keychain").c_str(), 0700);
        // Recorded even when a folder could not be made, so later calls with this home try again
        // only if the home itself is missing.
        gPrepared = home;
    }
    return home;
}

std::string Paths::homeProblem()
{
    // home() takes and releases gMutex itself; the mutex is not recursive, so this method must not
    // hold it here.
    const std::string root = home();  // made here when it can be
    std::vector<std::string> folders{root};
    for (const char* folder : kFolders)
        folders.push_back(root + "/" + folder);
    for (const std::string& folder : folders) {
        struct stat st;
        if (::stat(folder.c_str(), &st) != 0) {
            // Say why it could not be made: usually something in the way further up.
            std::error_code ec;
            // Repeated only to obtain the error code, which home() throws away.
            std::filesystem::create_directories(folder, ec);
            return "The data folder " + folder + " cannot be created (" +
                   (ec ? ec.message() : std::string(std::strerror(errno))) + ")";
        }
        if (!S_ISDIR(st.st_mode))
            return "The data folder " + folder + " is not a folder";
        if (::access(folder.c_str(), W_OK | X_OK) != 0)
            return "The data folder " + folder + " is not writable (" + std::strerror(errno) + ")";
    }
    return "";
}

std::string Paths::documents()
{
    return home() + "/Documents";
}

std::string Paths::caches()
{
    return home() + "/Library/Caches";
}

std::string Paths::preferences()
{
    return home() + "/Library/Preferences";
}

std::string Paths::logs()
{
    return home() + "/Library/Logs";
}

std::string Paths::keychain()
{
    return home() + "/Library/Keychain";
}

std::string Paths::tmp()
{
    return home() + "/tmp/";
}

void Paths::setHomeForTesting(const std::string& path)
{
    std::lock_guard lock(gMutex);
    gOverride = path;
    // Makes the next home() create the folders again, even when the path is unchanged.
    gPrepared.clear();
}

}  // namespace fnd
