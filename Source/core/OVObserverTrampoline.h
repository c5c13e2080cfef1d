#pragma once
// One block observation of one key path of one object.

#include "Platform/Foundation/Object.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace fnd {
class OperationQueue;
}

using OVObservationBlock = std::function<void(fnd::Object* object, const fnd::Change& change)>;

class OVObserverTrampoline : public fnd::Object {
public:
    OVObserverTrampoline(const std::shared_ptr<fnd::Object>& observee, std::string keyPath,
                         std::shared_ptr<fnd::OperationQueue> queue, OVObservationBlock block);
    ~OVObserverTrampoline() override;
    const char* className() const override { return "OVObserverTrampoline"; }

    // Registers with the observed object; separate from construction because the
    // registration refers back to this trampoline weakly.
    void start();
    // Unregisters, at most once.
    void cancelObservation();

    const std::string& keyPath() const { return keyPath_; }

private:
    std::weak_ptr<fnd::Object> observee_;
    std::string keyPath_;
    std::shared_ptr<fnd::OperationQueue> queue_;
    OVObservationBlock block_;
    std::atomic<bool> cancelled_{false};
    fnd::Object::ObservationToken registration_ = 0;
};
