#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

namespace Orvane::Foundation {

namespace Private {
// Kept out of line so that this header stays light.
[[noreturn]] void throwNullAutoPtr();
void reportFailedRetain();
} // namespace Private

// Smart pointer over a RefCountedObject descendant; owns one reference while
// not null. Made from a raw pointer it adopts the reference that pointer
// carries (use it right after new); copies add a reference, and a copy of an
// object that is being destroyed comes out null.
template <class T>
class AutoPtr
{
public:
    using element_type = T;

    AutoPtr() noexcept = default;
    AutoPtr(std::nullptr_t) noexcept {}
    AutoPtr(T* ptr) noexcept : ptr_(ptr) {}
    // shared: the caller keeps its reference, so this pointer takes a new one.
    AutoPtr(T* ptr, bool shared)
    {
        if (shared)
            tryRetain(ptr);
        else
            ptr_ = ptr;
    }

    AutoPtr(const AutoPtr& other) { tryRetain(other.ptr_); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    AutoPtr(const AutoPtr<U>& other)
    {
        tryRetain(other.get());
    }
    AutoPtr(AutoPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    AutoPtr(AutoPtr<U>&& other) noexcept : ptr_(other.detach())
    {
    }

    ~AutoPtr()
    {
        if (ptr_)
            ptr_->release();
    }

    AutoPtr& operator=(const AutoPtr& other) { return assignShared(other.ptr_); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    AutoPtr& operator=(const AutoPtr<U>& other)
    {
        return assignShared(other.get());
    }
    AutoPtr& operator=(AutoPtr&& other) noexcept
    {
        if (this != &other)
            reset(other.detach());
        return *this;
    }
    // Adopts the reference the raw pointer carries.
    AutoPtr& operator=(T* ptr) noexcept
    {
        if (ptr != ptr_)
            reset(ptr);
        return *this;
    }
    AutoPtr& operator=(std::nullptr_t) noexcept
    {
        reset(nullptr);
        return *this;
    }

    // Null when the object is not a U (or could not be retained).
    template <class U>
    AutoPtr<U> cast() const
    {
        return AutoPtr<U>(dynamic_cast<U*>(ptr_), true);
    }

    T* operator->() const
    {
        if (!ptr_)
            Private::throwNullAutoPtr();
        return ptr_;
    }
    T& operator*() const
    {
        if (!ptr_)
            Private::throwNullAutoPtr();
        return *ptr_;
    }

    T* get() const noexcept { return ptr_; }
    bool isNull() const noexcept { return ptr_ == nullptr; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    // Gives up ownership without releasing; the caller now owns the reference.
    T* detach() noexcept { return std::exchange(ptr_, nullptr); }

    void reset(T* ptr = nullptr) noexcept
    {
        T* old = std::exchange(ptr_, ptr);
        if (old)
            old->release();
    }

    void swap(AutoPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

    friend bool operator==(const AutoPtr& a, const AutoPtr& b) noexcept { return a.ptr_ == b.ptr_; }
    friend bool operator==(const AutoPtr& a, const T* b) noexcept { return a.ptr_ == b; }
    friend bool operator==(const AutoPtr& a, std::nullptr_t) noexcept { return a.ptr_ == nullptr; }

private:
    // Takes a new reference; a failed retain (object being destroyed) leaves
    // this pointer null and is reported on standard error.
    void tryRetain(T* ptr)
    {
        ptr_ = nullptr;
        if (!ptr)
            return;
        if (ptr->retain())
            ptr_ = ptr;
        else
            Private::reportFailedRetain();
    }

    AutoPtr& assignShared(T* ptr)
    {
        if (ptr == ptr_)
            return *this;
        // Take the new reference before giving up the old one: releasing the old
        // object first could destroy the new one when the old one owns it.
        T* old = ptr_;
        tryRetain(ptr);
        if (old)
            old->release();
        return *this;
    }

    T* ptr_ = nullptr;
};

} // namespace Orvane::Foundation
