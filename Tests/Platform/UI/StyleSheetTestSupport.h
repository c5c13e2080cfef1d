#pragma once
// Helpers the stylesheet suites share: parsing against the platform's known classes, and sheet files
// written into a test folder.

#include "Platform/UI/Styler.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace stylesheet_test {

inline ui::style::ParseOptions knownPlatformClasses()
{
    ui::style::ParseOptions o;
    o.classExists = ui::style::classExists;
    return o;
}

inline ui::style::ParseResult parse(const std::string& text)
{
    return ui::style::parseText(text, knownPlatformClasses());
}

inline std::string writeFile(const std::string& folder, const std::string& name, const std::string& text)
{
    std::filesystem::create_directories(folder);
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

}  // namespace stylesheet_test
