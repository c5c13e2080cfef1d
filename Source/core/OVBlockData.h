/*
 * Stores a block under the object's own lock, so that one thread can set it while another reads
 * it.
 */
#pragma once

#include "Platform/Foundation/Object.h"

#include <functional>
#include <mutex>

// Carries one block through calls that take a single object argument.
class OVBlockData : public fnd::Object {
public:
    const char* className() const override { return "OVBlockData"; }
    // Returns a copy, so the caller runs the block after the lock is released.
    std::function<void()> block() const
    {
        std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
        return block_;
    }
    void setBlock(std::function<void()> block)
    {
        std::lock_guard<std::recursive_mutex> lock(synchronizedMutex());
        block_ = std::move(block);
    }

private:
    std::function<void()> block_;
};
