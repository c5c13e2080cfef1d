/*
 * Works out where the program's folders are from the environment and the running executable, and
 * hands out one process-wide object that answers such questions. The overloads with a create flag
 * look at the preset paths first, then ask the platform's virtual getPath, and they alone make
 * folders. The shared object sits in a holder that is never destroyed; once the exit handler has
 * released the object, no new one can be made.
 */
#include "Logging/PathManager.h"

#include "Server/Foundation/SpinLock.h"

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <cstdlib>
#include <initializer_list>
#include <unistd.h>
#include <vector>

namespace Orvane::Brevant {

namespace {

struct SingletonHolder
{
    PathManager* instance = nullptr;
    Orvane::Foundation::SpinLock lock;
    // Stays true once set, so a late instance() throws instead of making an object that the exit
    // handler would no longer delete.
    bool released = false;
};

SingletonHolder& holder()
{
    // Never destroyed, so the exit handler can always reach it.
    static SingletonHolder* theHolder = new SingletonHolder;
    return *theHolder;
}

void releaseAtExit()
{
    PathManager::releaseInstance();
}

// Made before the program entry runs; registers the exit handler.
const bool holderMade = [] {
    holder();
    std::atexit(releaseAtExit);
    return true;
}();

// An unset variable and one set to an empty text give the same result, so callers treat both as
// absent.
std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

String folder(const Poco::Path& path)
{
    Poco::Path result(path);
    result.makeDirectory();
    return String(result.toString(Poco::Path::PATH_UNIX));
}

// A relative path is taken from the current working directory at the time of the call: "data" in
// /srv gives /srv/data/.
Poco::Path absoluteFolder(const std::string& path)
{
    Poco::Path result(path, Poco::Path::PATH_UNIX);
    result.makeDirectory();
    result.makeAbsolute();
    return result;
}

std::string executablePath()
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            throw Poco::SystemException("Cannot find the executable's path");
        // readlink cuts a long path without reporting an error and adds no closing zero, so a
        // result that fills the buffer may be incomplete. It is then read again with twice the
        // room: a path of 300 bytes fills 256, then fits in 512.
        if (static_cast<std::size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

Poco::Path below(Poco::Path path, std::initializer_list<const char*> folders)
{
    for (const char* name : folders)
        path.pushDirectory(name);
    return path;
}

bool isFolder(const Poco::Path& path)
{
    Poco::File file(path);
    return file.exists() && file.isDirectory();
}

Poco::Path homeFolder()
{
    const std::string home = environment("VESPARO_HOME");
    if (!home.empty())
        return absoluteFolder(home);
    const std::string data = environment("XDG_DATA_HOME");
    if (!data.empty())
        return below(absoluteFolder(data), {"vesparo-hd"});
    return below(absoluteFolder(Poco::Path::home()), {".local", "share", "vesparo-hd"});
}

// Makes the folder of a path: the path itself when it names a folder, else its parent.
void createFolderOf(const String& path)
{
    Poco::Path folder(path.str());
    // Without the file name only the directories remain: /a/b/x.log makes /a/b/, and /a/b/ stays
    // as it is.
    folder.setFileName("");
    Poco::File(folder).createDirectories();
}

} // namespace

PathManager* PathManager::instance()
{
    SingletonHolder& h = holder();
    Orvane::Foundation::ScopedSpinLock guard(h.lock);
    if (h.released)
        throw Poco::NotFoundException("Singleton has already been released!");
    if (!h.instance)
        h.instance = new PathManagerOSX;
    return h.instance;
}

void PathManager::releaseInstance()
{
    SingletonHolder& h = holder();
    PathManager* instance = nullptr;
    {
        // The pointer is taken out under the lock but deleted after it, so the destructor does not
        // run while the spin lock is held. A second call finds null and deletes nothing.
        Orvane::Foundation::ScopedSpinLock guard(h.lock);
        instance = h.instance;
        h.instance = nullptr;
        h.released = true;
    }
    delete instance;
}

PathManager::~PathManager() = default;

String PathManager::getPath(PathType type, bool create) const
{
    auto preset = presetPaths.find(type);
    String path = preset != presetPaths.end() ? preset->second : getPath(type);
    if (create)
        createFolderOf(path);
    return path;
}

String PathManager::getPath(PathType type, const String& relativePath, bool create) const
{
    // Asking through the overload with the flag lets a preset folder count here too. The flag is
    // false because only the folder of the resolved path is to be made.
    Poco::Path path(getPath(type, false).str());
    // A relativePath that is itself absolute replaces the type's folder.
    path.resolve(Poco::Path(relativePath.str(), Poco::Path::PATH_UNIX));
    String result(path.toString());
    if (create)
        createFolderOf(result);
    return result;
}

bool PathManagerOSX::isBundle()
{
    return !environment("VESPARO_BUNDLE").empty();
}

String PathManagerOSX::getPath(PathType type) const
{
    switch (type) {
    case Executable: {
        Poco::Path path(executablePath());
        path.makeAbsolute();
        return String(path.toString());
    }
    case Resources: {
        if (isBundle())
            return folder(absoluteFolder(environment("VESPARO_BUNDLE")));
        const Poco::Path executableFolder = Poco::Path(executablePath()).parent();
        Poco::Path beside(executableFolder);
        beside.pushDirectory("Resources");
        // For /opt/app/bin/server this tries /opt/app/bin/Resources/, then /opt/app/Resources/.
        // When neither exists the first is returned, so the result need not be an existing folder.
        if (!isFolder(beside)) {
            Poco::Path above(executableFolder);
            // An executable directly under the root has no directory left to pop.
            if (above.depth() > 0) {
                above.popDirectory();
                above.pushDirectory("Resources");
                if (isFolder(above))
                    return folder(above);
            }
        }
        return folder(beside);
    }
    case Home:
        return folder(homeFolder());
    case ApplicationSupport:
        return folder(below(homeFolder(), {"Library", "Application Support", "VesparoHD"}));
    case Logs:
        return folder(below(homeFolder(), {"Library", "Logs", "VesparoHD"}));
    case Desktop:
        return folder(below(homeFolder(), {"Desktop"}));
    }
    throw Poco::InvalidArgumentException("Unknown path type.");
}

} // namespace Orvane::Brevant
