// How much a program may still write to a file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fnd::FileSystemSpace {

// The bytes an unprivileged program may still write to the file system that holds `path`; -1 when
// the file system cannot be asked. Under a capacity (below) no more than the capacity less what the
// files under the home take.
int64_t available(const std::string& path);

// Pretends the home lies on a file system of `bytes` of its own, as a small disk would: every file
// written under the home counts against it, so writes fill it up. nullopt: the real file systems.
void setHomeCapacityForTesting(std::optional<int64_t> bytes);

}  // namespace fnd::FileSystemSpace
