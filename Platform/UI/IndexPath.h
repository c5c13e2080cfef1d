#pragma once
// A position in a sectioned list: a section and a row (an item, in a collection view).

#include <compare>
#include <cstdint>
#include <string>

namespace ui {

struct IndexPath {
    int64_t section = 0;
    int64_t row = 0;

    static IndexPath forItem(int64_t item, int64_t section) { return {section, item}; }
    int64_t item() const { return row; }
    auto operator<=>(const IndexPath&) const = default;
    bool operator==(const IndexPath&) const = default;
    std::string description() const { return "{" + std::to_string(section) + ", " + std::to_string(row) + "}"; }
};

}  // namespace ui
