/*
 * Ties a block to a key path of another object for as long as the trampoline lives and is not
 * cancelled. The observed object is held weakly, and the registered callback holds the trampoline
 * weakly, so neither keeps the other alive. The destructor cancels too, so dropping the last
 * reference ends the observation.
 */
#include "Source/core/OVObserverTrampoline.h"

#include "Platform/Foundation/OperationQueue.h"

OVObserverTrampoline::OVObserverTrampoline(const std::shared_ptr<fnd::Object>& observee, std::string keyPath,
                                           std::shared_ptr<fnd::OperationQueue> queue, OVObservationBlock block)
    : observee_(observee), keyPath_(std::move(keyPath)), queue_(std::move(queue)), block_(std::move(block))
{
}

OVObserverTrampoline::~OVObserverTrampoline() { cancelObservation(); }

void OVObserverTrampoline::start()
{
    auto observee = observee_.lock();
    if (!observee) return;
    std::weak_ptr<OVObserverTrampoline> weakSelf = sharedAs<OVObserverTrampoline>();
    OVObservationBlock block = block_;
    registration_ = observee->addObserver(
        keyPath_,
        [weakSelf, block](fnd::Object* object, const fnd::Change& change) {
            auto self = weakSelf.lock();
            // Drops a report that arrives after cancelling, for instance one still waiting on the
            // queue.
            if (!self || self->cancelled_) return;
            block(object, change);
        },
        queue_);
}

void OVObserverTrampoline::cancelObservation()
{
    bool expected = false;
    // The exchange lets one caller through, even when threads race or the destructor follows an
    // explicit cancel.
    if (!cancelled_.compare_exchange_strong(expected, true)) return;
    if (auto observee = observee_.lock()) observee->removeObserver(registration_);
    observee_.reset();
}
