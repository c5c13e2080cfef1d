// The application bundle: the folder Resources/ with the info dictionary and the resource files.
#pragma once

#include <mutex>
#include <string>

#include "Platform/Foundation/Value.h"

namespace fnd {

class Bundle {
public:
    static Bundle& main();

    // $VESPARO_BUNDLE, else the folder "Resources" beside the executable or one level up, else ./Resources
    // (made absolute). Read on every call.
    std::string resourcesPath() const;
    // resourcesPath()/name[.ext] when that file exists, else "". `ext` may be given with or without the dot;
    // `name` may name a subfolder ("logging-profiles/default") but never leave the bundle ("..", absolute names).
    std::string pathForResource(const std::string& name, const std::string& ext = "") const;
    // Info.plist of the resources folder when present; missing entries take the defaults: "CFBundleVersion" "1",
    // "CFBundleShortVersionString" "1.0", "CFBundleIdentifier" "com.orvane.vesparo-hd". Read once per resources
    // folder.
    Value infoDictionary() const;
    std::string bundleIdentifier() const;  // infoDictionary()["CFBundleIdentifier"]
    // The strings table: the key itself.
    std::string localizedString(const std::string& key) const;
    std::string executablePath() const;  // /proc/self/exe

    // Forgets the cached info dictionary.
    static void resetForTesting();

private:
    Bundle() = default;
    mutable std::mutex mutex_;
    mutable std::string infoPath_;
    mutable Value info_;
};

}  // namespace fnd
