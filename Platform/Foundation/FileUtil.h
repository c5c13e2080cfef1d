// Whole-file reads and writes and the few file-system operations the application needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "Platform/Foundation/Value.h"

namespace fnd::File {

// Writes a temporary file in the same folder, syncs it, then renames it over `path`: a reader sees the old
// contents or the new, never a torn file. The file gets `mode` (0600 for secrets).
bool writeAtomically(const std::string& path, const Data& data, mode_t mode = 0644, std::string* error = nullptr);
bool writeAtomically(const std::string& path, std::string_view data, mode_t mode = 0644,
                     std::string* error = nullptr);
// The same without waiting for the disk: a process that ends finds the old contents or the new,
// a machine that loses power may find the old. For records rewritten often whose loss costs
// nothing but a later, better record.
bool writeAtomicallyUnsynced(const std::string& path, std::string_view data, mode_t mode = 0644,
                             std::string* error = nullptr);

std::optional<Data> read(const std::string& path);  // nullopt when missing or unreadable
std::optional<std::string> readString(const std::string& path);

bool exists(const std::string& path);  // follows symbolic links
bool isDirectory(const std::string& path);
bool createDirectories(const std::string& path, std::string* error = nullptr);  // true when it already exists
// A file, or a folder with everything in it. False when nothing was there or it could not be removed.
bool remove(const std::string& path, std::string* error = nullptr);
// Fails when the destination exists (it is never replaced).
bool move(const std::string& from, const std::string& to, std::string* error = nullptr);
// Renames a file over `to` in one step (both in the same file system): a reader finds the old
// file or the new one, never neither.
bool replace(const std::string& from, const std::string& to, std::string* error = nullptr);
// Marks a file or folder to be left out of backups (a "user." extended attribute); false where
// the file system keeps no such attributes.
bool setExcludedFromBackup(const std::string& path);
// A file or a folder with its contents; fails when the destination exists.
bool copy(const std::string& from, const std::string& to, std::string* error = nullptr);
std::optional<uint64_t> size(const std::string& path);
std::optional<Date> modificationDate(const std::string& path);
std::vector<std::string> list(const std::string& folder);
// `text` as one path component that stays inside its folder: bytes other than letters, digits,
// "-", "_" and "." become "%XX" (so "/" and control characters never pass), "%" itself included,
// and a leading "." is encoded too (so the result is never "." or ".." nor a hidden name). Text
// of those safe bytes alone comes back unchanged; different texts give different names.
std::string safeName(std::string_view text);  // entry names, sorted; empty when unreadable

}  // namespace fnd::File
