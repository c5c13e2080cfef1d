#pragma once
// The role that receives the players' error reports: a message, the item it concerns, and a
// continuation (possibly empty) to run once the error has been dealt with.

#include <functional>
#include <memory>
#include <string>

class OVPlayerItem;

class OVPlayerErrorHandler {
public:
    virtual ~OVPlayerErrorHandler() = default;
    virtual void reportError(const std::string& message, const std::shared_ptr<OVPlayerItem>& item,
                             std::function<void()> continuation) = 0;
};
