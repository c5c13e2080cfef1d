#pragma once
// The sizes the server's own answers give for the files of a manager's active items, read by the
// transfer service on its load threads to bound each transfer's file: a server whose answer claims
// more, or whose body runs on, cannot fill the disk with it.

#include "Platform/Network/Response.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

class OVDownloadManagerFileBounds {
public:
    // Room over the known size for what the server may add.
    static constexpr int64_t kMargin = int64_t(1) << 20;

    // Item id to known size in bytes (sizes of 0 or less are left out). Main thread.
    void setKnownSizes(std::map<std::string, int64_t> sizes);
    // The most bytes the file of an answer may hold: the known size of the item its "X-DTR-ItemId"
    // names, plus the duplicate bytes its "X-DTR-Duplicate-Bytes" announces (at most the size
    // again), plus the margin; -1 when the answer names no item of known size. Any thread.
    int64_t maximumFileLength(const net::Response& response) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, int64_t> sizes_;
};
