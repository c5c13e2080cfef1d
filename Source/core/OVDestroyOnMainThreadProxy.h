#pragma once
// Forwards to its delegate and, when it goes away, drops the delegate on the main run
// loop: the delegate is always freed on the main thread, after the proxy is gone.

#include "Platform/Foundation/RunLoop.h"

#include <memory>

template <class T>
class OVDestroyOnMainThreadProxy {
public:
    explicit OVDestroyOnMainThreadProxy(std::shared_ptr<T> delegate) : delegate_(std::move(delegate)) {}
    OVDestroyOnMainThreadProxy(const OVDestroyOnMainThreadProxy&) = delete;
    OVDestroyOnMainThreadProxy& operator=(const OVDestroyOnMainThreadProxy&) = delete;
    ~OVDestroyOnMainThreadProxy()
    {
        if (!delegate_) return;
        auto last = std::make_shared<std::shared_ptr<T>>(std::move(delegate_));
        fnd::RunLoop::main().perform([last] { last->reset(); }, {fnd::kCommonRunLoopModes});
    }

    T* operator->() const { return delegate_.get(); }
    T& operator*() const { return *delegate_; }
    const std::shared_ptr<T>& delegate() const { return delegate_; }

private:
    std::shared_ptr<T> delegate_;
};
