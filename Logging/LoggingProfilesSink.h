#pragma once

#include "Logging/Category.h"
#include "Logging/LoggingProfile.h"
#include "Server/Foundation/AutoPtr.h"
#include "Server/Foundation/SpinLock.h"
#include "Server/Foundation/Vector.h"

namespace Orvane::Brevant::Logging {

using Orvane::Foundation::AutoPtr;

// The sink that holds the logging profiles and hands each message to every
// profile whose filters it passes.
//
// Profiles are read from a folder of property files, one profile a file, named
// without extension. Keys: "name" (default: the file name), "description",
// "slow", "enabled", "simple" (booleans), "allowedTags" and "forbiddenTags"
// (comma-separated lists), "threshold" (the default threshold, 0 when missing)
// and "threshold.<category>" (the threshold of a category and the categories
// below it that have none of their own). Of the console profiles only one is
// read: "console.<user>" for the user named by $USER (lower-cased), else "console".
class LoggingProfilesSink : public Sink
{
public:
    LoggingProfilesSink();

    void log(const Category* category, Message& message) override;
    // The most verbose threshold of the profiles for the category.
    Message::Priority mostVerbosePriority(const Category* category) const override;

    // Reads the profiles of the folder (empty: the resources folder's
    // "logging-profiles/") and replaces the current ones with them. A file that
    // fails to read is reported on standard error and left out; the others load.
    // With consoleOnly, only the console profile is read.
    void loadProfiles(const String& folderPath, bool consoleOnly);

    // A new profile for a profile file.
    virtual AutoPtr<LoggingProfile> createProfile(const String& name, const String& fileName) = 0;

    Vector<AutoPtr<LoggingProfile>> profiles() const;

    // A profile name that could lead a log file out of the logs folder.
    static bool isSafeProfileName(const String& name);

protected:
    ~LoggingProfilesSink() override;

private:
    // An immutable list of profiles: dispatch takes a reference to the current
    // one and walks it outside the lock.
    class ProfileList : public Orvane::Foundation::RefCountedObject
    {
    public:
        Vector<AutoPtr<LoggingProfile>> profiles;

    protected:
        ~ProfileList() override;
    };

    AutoPtr<LoggingProfile> readProfile(const String& path, const String& fileName);

    AutoPtr<ProfileList> profiles_;
    mutable Orvane::Foundation::SpinLock lock_;
};

// Makes memory profiles for files whose names begin with "memory.", console or
// log-file profiles for the others.
class PocoLoggingProfilesSink : public LoggingProfilesSink
{
public:
    AutoPtr<LoggingProfile> createProfile(const String& name, const String& fileName) override;

    // Capacity of the memory profiles this sink makes.
    static constexpr std::int32_t memoryLogCapacity = 1000;

protected:
    ~PocoLoggingProfilesSink() override;
};

// Sets up the service core's logging once per process: a PocoLoggingProfilesSink
// added to the manager and loaded from the application bundle's profiles. Later
// calls return at once. A Poco exception is reported on standard error.
void setUpLogging();

} // namespace Orvane::Brevant::Logging
