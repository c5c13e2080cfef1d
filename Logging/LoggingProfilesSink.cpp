/*
 * Loads logging profiles from a folder of property files and passes messages to the profiles that
 * accept them. loadProfiles() picks the files, readProfile() turns each into a profile through the
 * subclass's createProfile(), and the finished list replaces the current one in a single swap.
 * Readers take a counted reference to the list under lock_ and walk it after releasing the lock,
 * so a published list must not be changed. setUpLogging() ties this together by adding a sink to
 * the manager and loading it.
 */
#include "Logging/LoggingProfilesSink.h"

#include "Logging/MemoryLoggingProfile.h"
#include "Logging/PathManager.h"
#include "Logging/PocoLoggingProfile.h"

#include <Poco/AutoPtr.h>
#include <Poco/File.h>
#include <Poco/Path.h>
#include <Poco/Util/PropertyFileConfiguration.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <limits>
#include <set>

namespace Orvane::Brevant::Logging {

using Orvane::Foundation::ScopedSpinLock;

namespace {

// Every key below "threshold", with the shorter prefixes of longer keys as
// keys of their own ("core.trackerService" gives "core" and "core.trackerService").
void collectThresholdKeys(const Poco::Util::AbstractConfiguration& config, const std::string& prefix,
                          std::set<std::string>& keys)
{
    // keys() gives only the names one level down, hence the recursion; a key without children ends
    // it.
    Poco::Util::AbstractConfiguration::Keys children;
    config.keys("threshold" + (prefix.empty() ? std::string() : "." + prefix), children);
    for (const std::string& child : children) {
        const std::string key = prefix.empty() ? child : prefix + "." + child;
        keys.insert(key);
        collectThresholdKeys(config, key, keys);
    }
}

String fileNameOf(const std::string& path)
{
    return String(Poco::Path(path).getFileName());
}

// The file name without the part from its last "." on.
String baseNameOf(const String& fileName)
{
    // "console.dev" gives "console", and "console.dev.bak" gives "console.dev".
    const std::size_t dot = fileName.str().rfind('.');
    return dot == std::string::npos ? fileName : String(fileName, 0, dot);
}

bool beginsWith(const String& text, const char* prefix)
{
    // Searching backwards from position 0 can match only at the start, so the rest of the text
    // isn't scanned.
    return text.str().rfind(prefix, 0) == 0;
}

std::string demangled(const char* name)
{
    int status = 0;
    // __cxa_demangle() allocates with malloc(), so the text must go back through free(). A name it
    // can't decode is returned as it came.
    std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && text ? std::string(text.get()) : std::string(name);
}

} // namespace

LoggingProfilesSink::ProfileList::~ProfileList() = default;

LoggingProfilesSink::LoggingProfilesSink() : profiles_(new ProfileList)
{
}

LoggingProfilesSink::~LoggingProfilesSink() = default;

bool LoggingProfilesSink::isSafeProfileName(const String& name)
{
    // "core.net" passes, while "a/b" and "a..b" don't.
    return name.find('/') == String::npos && name.find("..") == String::npos;
}

Vector<AutoPtr<LoggingProfile>> LoggingProfilesSink::profiles() const
{
    AutoPtr<ProfileList> list;
    {
        ScopedSpinLock guard(lock_);
        list = profiles_;
    }
    return list->profiles;
}

void LoggingProfilesSink::log(const Category* category, Message& message)
{
    // The reference keeps the list and its profiles alive if loadProfiles() swaps in another
    // meanwhile. The spin lock covers only the pointer copy, because a profile may take long to
    // write and other threads would spin all that time.
    AutoPtr<ProfileList> list;
    {
        ScopedSpinLock guard(lock_);
        list = profiles_;
    }
    for (const AutoPtr<LoggingProfile>& profile : list->profiles)
        if (profile->accepts(category, message))
            profile->log(category, message);
}

Message::Priority LoggingProfilesSink::mostVerbosePriority(const Category* category) const
{
    AutoPtr<ProfileList> list;
    {
        ScopedSpinLock guard(lock_);
        list = profiles_;
    }
    // With no profiles this lowest value is the result. Tag filters aren't consulted, so a message
    // within the returned priority may still be refused by accepts().
    Message::Priority most = std::numeric_limits<Message::Priority>::min();
    for (const AutoPtr<LoggingProfile>& profile : list->profiles)
        most = std::max(most, profile->thresholdFor(category));
    return most;
}

void LoggingProfilesSink::loadProfiles(const String& folderPath, bool consoleOnly)
{
    // Filled apart from the current list, which goes on serving messages until the swap below.
    AutoPtr<ProfileList> loaded(new ProfileList);

    String folder = folderPath;
    if (folder.empty())
        folder = PathManager::instance()->getPath(PathManager::Resources, "logging-profiles/", false);

    Poco::Path folderAsPath(folder.str());
    folderAsPath.makeDirectory();
    Poco::File directory(folderAsPath);
    if (directory.exists() && directory.isDirectory()) {
        std::vector<std::string> names;
        directory.list(names);
        std::vector<std::string> paths;
        for (const std::string& name : names)
            paths.push_back(Poco::Path(folderAsPath, name).toString());
        // A directory lists its files in no fixed order; sorting fixes the order in which profiles
        // receive a message and which of several matching console files is found first.
        std::sort(paths.begin(), paths.end());

        const char* userVariable = std::getenv("USER");
        // Without $USER the personal name becomes "console.", so normally the shared profile is
        // used.
        const String user = String(userVariable ? userVariable : "").toLowerUTF8();
        const String personalConsole = "console." + user.str();

        // A personal console profile replaces the shared one.
        std::string consolePath;
        for (const std::string& path : paths)
            if (fileNameOf(path).toLowerUTF8() == personalConsole) {
                consolePath = path;
                break;
            }
        if (consolePath.empty())
            for (const std::string& path : paths)
                if (fileNameOf(path).toLowerUTF8() == "console") {
                    consolePath = path;
                    break;
                }

        for (const std::string& path : paths) {
            const String fileName = fileNameOf(path);
            // The chosen console file is always taken. Of the others, those whose base is
            // "console" or begins with "console." are left out: for the user "dev", "console.ops"
            // and "console.dev.bak" are skipped, while "server.conf" is read unless consoleOnly is
            // set.
            bool taken = path == consolePath;
            if (!taken && !consoleOnly) {
                const String base = baseNameOf(fileName).toLowerUTF8();
                taken = !(base == "console") && !beginsWith(base, "console.");
            }
            if (!taken)
                continue;
            Poco::File file(path);
            if (!file.exists() || !file.isFile())
                continue;
            // The try is inside the loop so that a bad name, or a value such as "slow = maybe",
            // costs only this file.
            try {
                AutoPtr<LoggingProfile> profile = readProfile(String(path), fileName);
                if (profile)
                    loaded->profiles.push_back(profile);
            } catch (const Poco::Exception& e) {
                std::fprintf(stderr, "Error reading logging profile: %s\n", e.displayText().c_str());
            }
        }
    }

    {
        ScopedSpinLock guard(lock_);
        // The old list moves into loaded, which lives until the function returns, so its profiles
        // are never destroyed under the spin lock.
        profiles_.swap(loaded);
    }
    // Called after the lock is released, so that a call back to mostVerbosePriority() can take it
    // and sees the new profiles.
    changedFilters();
}

AutoPtr<LoggingProfile> LoggingProfilesSink::readProfile(const String& path, const String& fileName)
{
    Poco::AutoPtr<Poco::Util::PropertyFileConfiguration> config(
        new Poco::Util::PropertyFileConfiguration(path.str()));

    const String name(config->getString("name", fileName.str()));
    // The name becomes the log file's name.
    if (!isSafeProfileName(name))
        throw Poco::InvalidArgumentException("Profile name must not contain \"/\" or \"..\"", name.str());

    // A null profile means that this file is to be skipped; loadProfiles() leaves it out without a
    // report.
    AutoPtr<LoggingProfile> profile = createProfile(name, fileName);
    if (!profile)
        return profile;
    profile->setDescription(String(config->getString("description", "")));
    profile->setSlow(config->getBool("slow", false));
    profile->setEnabled(config->getBool("enabled", false));
    profile->setSimple(config->getBool("simple", false));
    const unsigned listOptions = String::SplitTrim | String::SplitRemoveEmpty;
    profile->setAllowedTags(String::split(String(config->getString("allowedTags", "")), ',', -1, listOptions));
    profile->setForbiddenTags(String::split(String(config->getString("forbiddenTags", "")), ',', -1, listOptions));
    profile->setDefaultThreshold(config->getInt("threshold", 0));

    // The set is sorted and setThreshold() lower-cases the names, so if both "Core" and "core"
    // have values, "core" comes later and wins.
    std::set<std::string> keys;
    collectThresholdKeys(*config, std::string(), keys);
    for (const std::string& key : keys) {
        // Only keys that carry a value: "threshold.core.trackerService" alone
        // sets that category and leaves "core" to the default.
        const std::string fullKey = "threshold." + key;
        if (config->has(fullKey))
            profile->setThreshold(String(key), config->getInt(fullKey));
    }
    return profile;
}

PocoLoggingProfilesSink::~PocoLoggingProfilesSink() = default;

AutoPtr<LoggingProfile> PocoLoggingProfilesSink::createProfile(const String& name, const String& fileName)
{
    // The file's name decides the kind, not the "name" key inside it.
    if (beginsWith(fileName, "memory."))
        return AutoPtr<LoggingProfile>(new MemoryLoggingProfile(name, memoryLogCapacity));
    return AutoPtr<LoggingProfile>(new PocoLoggingProfile(name));
}

void setUpLogging()
{
    static std::atomic<bool> done{false};
    // exchange() returns false to just one caller, even when several threads arrive together. The
    // others return at once, perhaps before loading has finished, and a failed set-up isn't tried
    // again.
    if (done.exchange(true))
        return;
    try {
        AutoPtr<PocoLoggingProfilesSink> sink(new PocoLoggingProfilesSink);
        // The sink starts with an empty list, so messages reaching it before loading ends go to no
        // profile.
        Manager::instance().addSink(sink.get());
        sink->loadProfiles(String(), false);
    } catch (const Poco::Exception& e) {
        // className() gives the compiler's encoded type name, hence the decoding.
        std::fprintf(stderr, "Got Exception %s\n%s\n", demangled(e.className()).c_str(), e.message().c_str());
    }
}

} // namespace Orvane::Brevant::Logging
