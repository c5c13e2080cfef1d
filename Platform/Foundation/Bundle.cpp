/*
 * Finds the folder that holds the program's resources and answers questions about what lies in it.
 * The lookups work out that folder afresh through resourcesPath(), so a changed environment or
 * working directory takes effect on the next call. The info dictionary is the one thing cached: it
 * is stored with the path it was read from, both under mutex_, and is read again when that path
 * differs.
 */
#include "Platform/Foundation/Bundle.h"

#include <cstdlib>
#include <filesystem>

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/PropertyList.h"

namespace fs = std::filesystem;

namespace fnd {

Bundle& Bundle::main()
{
    static Bundle* bundle = new Bundle();  // never destroyed: used by code that runs at exit
    return *bundle;
}

std::string Bundle::executablePath() const
{
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

std::string Bundle::resourcesPath() const
{
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("VESPARO_BUNDLE"); env && *env) {
        std::error_code ec;
        fs::path p = fs::absolute(env, ec);
        return ec ? std::string(env) : p.lexically_normal().string();
    }
    std::string exe = executablePath();
    if (!exe.empty()) {
        fs::path dir = fs::path(exe).parent_path();
        // For /opt/app/bin/tool this tries /opt/app/bin/Resources first, then /opt/app/Resources.
        if (File::isDirectory((dir / "Resources").string()))
            return (dir / "Resources").string();
        if (File::isDirectory((dir.parent_path() / "Resources").string()))
            return (dir.parent_path() / "Resources").string();
    }
    std::error_code ec;
    fs::path p = fs::absolute("Resources", ec);
    return ec ? std::string("Resources") : p.string();
}

std::string Bundle::pathForResource(const std::string& name, const std::string& ext) const
{
    if (name.empty() || name.front() == '/')
        return "";
    std::string file = name;
    if (!ext.empty())
        file += ext.front() == '.' ? ext : "." + ext;
    // The check goes by path component: "a/../b" is refused, while a file called "a..b" passes.
    for (const auto& part : fs::path(file))
        if (part == "..")
            return "";
    std::string path = resourcesPath() + "/" + file;
    return File::exists(path) && !File::isDirectory(path) ? path : "";
}

Value Bundle::infoDictionary() const
{
    std::string path = resourcesPath() + "/Info.plist";
    std::lock_guard lock(mutex_);
    // infoPath_ starts empty and so never equals a real path, which makes the first call read. A
    // missing or unreadable file is cached too, as the defaults, and is not tried again while the
    // path stays the same.
    if (path != infoPath_) {
        Value info = Value::dictionary();
        if (auto bytes = File::read(path)) {
            std::string error;
            auto plist = PropertyList::read(*bytes, &error);
            if (plist && plist->isDictionary())
                info = std::move(*plist);
            else
                Console::log("Bundle: ignoring " + path + ": " + (plist ? "not a dictionary" : error));
        }
        for (const auto& [key, value] : {std::pair<const char*, const char*>{"CFBundleVersion", "1"},
                                         {"CFBundleShortVersionString", "1.0"},
                                         {"CFBundleIdentifier", "com.orvane.vesparo-hd"}})
            if (!info.contains(key))
                info[key] = value;
        info_ = std::move(info);
        infoPath_ = path;
    }
    return info_;
}

std::string Bundle::bundleIdentifier() const
{
    return infoDictionary()["CFBundleIdentifier"].asString();
}

std::string Bundle::localizedString(const std::string& key) const
{
    return key;
}

void Bundle::resetForTesting()
{
    Bundle& b = main();
    std::lock_guard lock(b.mutex_);
    // The empty path forces the next infoDictionary() to read the file again.
    b.infoPath_.clear();
    b.info_ = Value();
}

}  // namespace fnd
