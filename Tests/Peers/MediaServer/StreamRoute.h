#pragma once
// What the controls of the server's endless streams share: the route answered while the control
// lives, the streams open now (each one's handler stays on a server thread until its stream ends),
// and an end that waits for every handler to leave while what the handlers use still stands.

#include "Tests/Peers/MediaServer/MediaServer.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace peers {

template <class Stream>
class StreamRoute {
public:
    StreamRoute(const StreamRoute&) = delete;
    StreamRoute& operator=(const StreamRoute&) = delete;

    size_t openCount() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_.size();
    }

    // Waits (real time) until the count of open streams is `count`.
    bool waitForOpenCount(size_t count, double seconds) const
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return open_.size() == count; });
    }

protected:
    explicit StreamRoute(MediaServer& server) : server_(server) {}
    ~StreamRoute() = default;

    // Starts answering GET `path`: called once the control's own members stand.
    void routeTo(std::string path, Endpoint serve)
    {
        path_ = std::move(path);
        server_.route("GET", path_, std::move(serve));
    }

    // Answers the path with 404 from now on, wakes every open stream and waits until each handler
    // has left: the first thing the control's destructor does.
    void endRoute()
    {
        server_.route("GET", path_, [](Exchange& e) { e.send(404, "text/plain", "Not Found"); });
        std::unique_lock<std::mutex> lock(mutex_);
        stopping_ = true;
        if constexpr (requires(Stream& s) { s.wake.notify_all(); })
            for (auto& stream : open_) stream->wake.notify_all();
        changed_.wait(lock, [this] { return activeHandlers_ == 0; });
    }

    // With mutex_ held, and the route not ending (a handler that finds stopping_ set closes its
    // connection without serving): counts the calling handler's stream as open.
    void admitLocked(const std::shared_ptr<Stream>& stream)
    {
        open_.push_back(stream);
        ++activeHandlers_;
        changed_.notify_all();
    }

    // The handler's stream has ended and the handler leaves.
    void leave(const std::shared_ptr<Stream>& stream)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase(open_, stream);
        --activeHandlers_;
        changed_.notify_all();
    }

    bool ending() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stopping_;
    }

    MediaServer& server_;
    // Guards the open streams and every member of the control its handlers share.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::shared_ptr<Stream>> open_;
    bool stopping_ = false;

private:
    std::string path_;
    int activeHandlers_ = 0;
};

}  // namespace peers
