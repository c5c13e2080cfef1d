/*
 * Adds the std::vector operations to WrapperBase, which owns the heap container and supplies
 * iteration, size, erase and comparison. Most constructors build a temporary std::vector and move
 * it into the base; element access and growth go straight through container_. References and
 * iterators therefore follow std::vector's rules: a reallocation, as in push_back or reserve,
 * invalidates them.
 */
#pragma once

#include "Server/Foundation/WrapperBase.h"

#include <initializer_list>
#include <vector>

namespace Orvane::Foundation {

// A vector owned through a pointer.
template <class T>
class Vector : public WrapperBase<std::vector<T>, Vector<T>>
{
    using Base = WrapperBase<std::vector<T>, Vector<T>>;

public:
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::size_type;

    using Base::Base;
    Vector() = default;
    // Explicit, so a bare number does not turn into a vector by conversion.
    explicit Vector(size_type count) : Base(std::vector<T>(count)) {}
    Vector(size_type count, const T& value) : Base(std::vector<T>(count, value)) {}
    Vector(std::initializer_list<T> items) : Base(std::vector<T>(items)) {}
    // Two arguments of one integer type also land here: Vector<int>(3, 5) takes It = int, and
    // std::vector then reads the pair as count and value, giving 5, 5, 5. Vector<int>{3, 5} takes
    // the initializer list and holds 3, 5.
    template <class It>
    Vector(It first, It last) : Base(std::vector<T>(first, last))
    {
    }

    // decltype(auto) passes on exactly what std::vector returns, including the proxy object of
    // std::vector<bool>. The index is not checked here; at() throws std::out_of_range.
    decltype(auto) operator[](size_type index) { return (*this->container_)[index]; }
    decltype(auto) operator[](size_type index) const { return (*this->container_)[index]; }
    decltype(auto) at(size_type index) { return this->container_->at(index); }
    decltype(auto) at(size_type index) const { return this->container_->at(index); }
    // front, back and pop_back need at least one element.
    decltype(auto) front() { return this->container_->front(); }
    decltype(auto) front() const { return this->container_->front(); }
    decltype(auto) back() { return this->container_->back(); }
    decltype(auto) back() const { return this->container_->back(); }
    auto data() noexcept { return this->container_->data(); }
    auto data() const noexcept { return this->container_->data(); }

    void push_back(const T& value) { this->container_->push_back(value); }
    void push_back(T&& value) { this->container_->push_back(std::move(value)); }
    template <class... Args>
    decltype(auto) emplace_back(Args&&... args)
    {
        return this->container_->emplace_back(std::forward<Args>(args)...);
    }
    void pop_back() { this->container_->pop_back(); }

    iterator insert(const_iterator pos, const T& value) { return this->container_->insert(pos, value); }
    iterator insert(const_iterator pos, T&& value) { return this->container_->insert(pos, std::move(value)); }
    template <class It>
    iterator insert(const_iterator pos, It first, It last)
    {
        // first and last must not point into this same vector.
        return this->container_->insert(pos, first, last);
    }

    void reserve(size_type capacity) { this->container_->reserve(capacity); }
    size_type capacity() const noexcept { return this->container_->capacity(); }
    // Added elements are value-initialized, so numbers start at 0; a smaller count drops elements
    // from the end.
    void resize(size_type count) { this->container_->resize(count); }
    void resize(size_type count, const T& value) { this->container_->resize(count, value); }
};

} // namespace Orvane::Foundation
