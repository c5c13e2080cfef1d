// Random identifiers.
#pragma once

#include <string>

namespace fnd::Uuid {

// A random (version 4) UUID in upper-case canonical form: "XXXXXXXX-XXXX-4XXX-YXXX-XXXXXXXXXXXX", 36 characters.
std::string make();

}  // namespace fnd::Uuid
