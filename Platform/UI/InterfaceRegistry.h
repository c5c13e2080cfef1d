#pragma once
// Interface descriptions without files: each interface name (a class name such as "OVVeil")
// maps to a builder function that makes the view tree in code and connects it to its owner
// (the owner's outlets and the controls' actions). Loading an interface runs its builder.

#include "Platform/Foundation/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class View;

class InterfaceRegistry {
public:
    // Makes the views, sets the owner's outlets, wires the actions and returns the top-level views.
    using Builder = std::function<std::vector<std::shared_ptr<View>>(fnd::Object& owner)>;

    // Registers (or replaces) the builder of a name.
    static void registerInterface(const std::string& name, Builder builder);
    static void unregisterInterface(const std::string& name);
    static bool hasInterface(const std::string& name);
    // The top-level views of the interface built for `owner`; none when the name is unknown.
    static std::vector<std::shared_ptr<View>> load(const std::string& name, fnd::Object& owner);
};

}  // namespace ui
