#pragma once
// The one object a class's `instance()` hands out: made on first use under a lock, so that two
// threads asking at once get the same object, and dropped again by the class's reset for tests.
// A class keeps one of these as a file-level static beside its `instance()`. The lock is recursive:
// making an object under it may reach code on the same thread that asks again.

#include <memory>
#include <mutex>
#include <utility>

template <class T>
class OVSharedInstance {
public:
    // The object, made by `make` (under the lock) when there is none yet.
    template <class Make>
    std::shared_ptr<T> get(Make&& make)
    {
        std::lock_guard lock(mutex());
        if (!instance_) instance_ = std::forward<Make>(make)();
        return instance_;
    }

    std::shared_ptr<T> get()
    {
        return get([] { return std::make_shared<T>(); });
    }

    // As get(make), and then `setUp` on the object just made, outside the lock: setting up may reach
    // code that asks for the instance again. Only the caller that made the object sets it up.
    template <class Make, class SetUp>
    std::shared_ptr<T> getAndSetUp(Make&& make, SetUp&& setUp)
    {
        std::shared_ptr<T> made;
        {
            std::lock_guard lock(mutex());
            if (instance_) return instance_;
            instance_ = std::forward<Make>(make)();
            made = instance_;
        }
        std::forward<SetUp>(setUp)(made);
        return made;
    }

    // The object if one was made, without making one.
    std::shared_ptr<T> current() const
    {
        std::lock_guard lock(mutex());
        return instance_;
    }

    // Forgets the object and hands it back, so that the caller can take it down outside the lock.
    std::shared_ptr<T> take()
    {
        std::lock_guard lock(mutex());
        return std::exchange(instance_, nullptr);
    }

    // Runs `f` with the held object (possibly empty) under the lock.
    template <class F>
    decltype(auto) withLock(F&& f)
    {
        std::lock_guard lock(mutex());
        return std::forward<F>(f)(instance_);
    }

private:
    // Made on first use, so that an `instance()` called while other files' statics are being set up
    // finds its lock; one for each class.
    static std::recursive_mutex& mutex()
    {
        static std::recursive_mutex m;
        return m;
    }

    std::shared_ptr<T> instance_;
};
