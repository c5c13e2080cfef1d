#pragma once

#include "Server/Foundation/AutoPtr.h"
#include "Server/Foundation/RefCountedObject.h"

#include <typeinfo>

namespace Orvane::Foundation {

// Marks "no argument" in callback signatures.
struct NullType
{
};

namespace Private {

// Questions about the target of a call.
class CallbackInfo
{
public:
    virtual ~CallbackInfo() = default;

    // True for handlers that call a member function of an object.
    virtual bool isMemberFunctionHandler() const = 0;
    // The type of the target object (typeid(void) when there is none).
    virtual const std::type_info& targetType() const = 0;
    // The target object, or null.
    virtual const void* targetObject() const = 0;
    // Whether the target can be called now.
    virtual bool isValid() const = 0;
    // Run after each call.
    virtual void afterCall() = 0;
};

template <class R>
class CallbackImplBase;

// The reference-counted callable behind a Callback.
template <>
class CallbackImplBase<void> : public RefCountedObject, public CallbackInfo
{
public:
    ~CallbackImplBase() override = default;
    virtual void invoke() = 0;
};

} // namespace Private

template <class R, class A = NullType>
class CallbackImpl;

template <>
class CallbackImpl<void, NullType> : public Private::CallbackImplBase<void>
{
};

// Neither keeps the target object alive nor watches it: the target must outlive
// every call.
template <class T>
struct DoNothingOwnershipPolicy
{
    static void adopt(T*) {}
    static bool isValid(const T*) { return true; }
    static void afterCall(T*) {}
};

template <class R, class A = NullType>
class Callback;

template <class CallbackType, class ObjectPointer, class Method, class OwnershipPolicy, class ValidityPolicy>
class MemberFunctionHandler;

// Calls a member function (virtual or not) of an object.
template <class T, class OwnershipPolicy, class ValidityPolicy>
class MemberFunctionHandler<Callback<void, NullType>, T*, void (T::*)(), OwnershipPolicy, ValidityPolicy>
    : public CallbackImpl<void, NullType>
{
public:
    using Method = void (T::*)();

    MemberFunctionHandler(T* object, Method method) : object_(object), method_(method)
    {
        OwnershipPolicy::adopt(object_);
    }

    void invoke() override { (object_->*method_)(); }

    bool isMemberFunctionHandler() const override { return true; }
    const std::type_info& targetType() const override { return typeid(T); }
    const void* targetObject() const override { return object_; }
    bool isValid() const override { return ValidityPolicy::isValid(object_); }
    void afterCall() override { OwnershipPolicy::afterCall(object_); }

protected:
    ~MemberFunctionHandler() override = default;

private:
    T* object_;
    Method method_;
};

// A handle on a callable; copies share the implementation. An empty callback
// answers false, typeid(void), null and false, and throws
// Poco::NullPointerException when invoked.
template <>
class Callback<void, NullType> : public Private::CallbackInfo
{
public:
    using Impl = CallbackImpl<void, NullType>;

    Callback() = default;
    // Adopts the reference of a freshly made implementation.
    explicit Callback(Impl* impl) : impl_(impl) {}
    explicit Callback(AutoPtr<Impl> impl) : impl_(std::move(impl)) {}
    Callback(const Callback& other) : impl_(other.impl_) {}
    Callback& operator=(const Callback& other)
    {
        impl_ = other.impl_;
        return *this;
    }
    Callback(Callback&&) noexcept = default;
    Callback& operator=(Callback&&) noexcept = default;
    ~Callback() override
    {
        if (runAfterCallOnDestroy_ && impl_)
            impl_->afterCall();
    }

    void invoke() const { impl_->invoke(); }
    void operator()() const { invoke(); }

    bool isEmpty() const noexcept { return impl_.isNull(); }
    const AutoPtr<Impl>& impl() const noexcept { return impl_; }

    bool isMemberFunctionHandler() const override { return impl_ && impl_->isMemberFunctionHandler(); }
    const std::type_info& targetType() const override { return impl_ ? impl_->targetType() : typeid(void); }
    const void* targetObject() const override { return impl_ ? impl_->targetObject() : nullptr; }
    bool isValid() const override { return impl_ && impl_->isValid(); }
    void afterCall() override
    {
        if (impl_)
            impl_->afterCall();
    }

private:
    AutoPtr<Impl> impl_;
    bool runAfterCallOnDestroy_ = false;
};

// A callback calling object->method() with the do-nothing ownership policy.
template <class T>
Callback<void> makeCallback(T* object, void (T::*method)())
{
    using Handler = MemberFunctionHandler<Callback<void, NullType>, T*, void (T::*)(), DoNothingOwnershipPolicy<T>,
                                          DoNothingOwnershipPolicy<T>>;
    return Callback<void>(new Handler(object, method));
}

} // namespace Orvane::Foundation
