#pragma once

#include "Server/Foundation/Map.h"
#include "Server/Foundation/String.h"

#include <cstdint>

namespace Orvane::Brevant {

using Orvane::Foundation::Map;
using Orvane::Foundation::String;

// Where the service core's folders are. Folders come back as absolute POSIX
// paths ending in "/"; paths are computed anew on every call.
class PathManager
{
public:
    enum PathType : std::int32_t {
        Executable = 0,         // the running executable's file
        Resources = 1,          // the application bundle
        Home = 2,               // the application's sandbox home
        ApplicationSupport = 3, // home/Library/Application Support/VesparoHD/
        Logs = 4,               // home/Library/Logs/VesparoHD/
        Desktop = 5,            // home/Desktop/
    };

    // The process's path manager, made on first use. Throws
    // Poco::NotFoundException "Singleton has already been released!" once
    // the process-exit clean-up has run.
    static PathManager* instance();
    // The process-exit clean-up: takes the instance out of use and destroys it.
    static void releaseInstance();

    virtual ~PathManager();

    // Throws Poco::InvalidArgumentException "Unknown path type." for a type
    // outside 0 to 5.
    virtual String getPath(PathType type) const = 0;
    // The preset path of the type if there is one, else the computed one; with
    // create, the folder is made first (with its parents).
    String getPath(PathType type, bool create) const;
    // The relative POSIX path resolved against the type's folder; with create,
    // the folder (the path itself when it ends in "/", else its parent) is made.
    String getPath(PathType type, const String& relativePath, bool create) const;
    // A text is never a create flag: name the flag.
    String getPath(PathType type, const char* relativePath) const = delete;

protected:
    // Consulted before a path is computed.
    Map<PathType, String> presetPaths;
};

// The path manager of this platform. Home is $VESPARO_HOME, else
// $XDG_DATA_HOME/vesparo-hd, else ~/.local/share/vesparo-hd. The resources
// folder is the application bundle: $VESPARO_BUNDLE, else the folder
// "Resources" beside the executable, else the one a level above it.
class PathManagerOSX : public PathManager
{
public:
    using PathManager::getPath;
    String getPath(PathType type) const override;

    // Whether the bundle is named by the environment.
    static bool isBundle();
};

} // namespace Orvane::Brevant
