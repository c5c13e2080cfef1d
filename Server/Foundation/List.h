/*
 * Adds list operations to WrapperBase by forwarding them to the std::list behind container_, so
 * the iterator rules are those of std::list: inserting leaves existing iterators valid, and
 * erasing an element invalidates only iterators to that element. Calls that read or pop an end
 * need a list with at least one element.
 */
#pragma once

#include "Server/Foundation/WrapperBase.h"

#include <initializer_list>
#include <list>

namespace Orvane::Foundation {

// A doubly linked list owned through a pointer.
template <class T>
class List : public WrapperBase<std::list<T>, List<T>>
{
    using Base = WrapperBase<std::list<T>, List<T>>;

public:
    using typename Base::const_iterator;
    using typename Base::iterator;

    using Base::Base;
    List() = default;
    List(std::initializer_list<T> items) : Base(std::list<T>(items)) {}

    // The base class depends on T, so container_ is found only when written with this->.
    T& front() { return this->container_->front(); }
    const T& front() const { return this->container_->front(); }
    T& back() { return this->container_->back(); }
    const T& back() const { return this->container_->back(); }

    void push_back(const T& value) { this->container_->push_back(value); }
    void push_back(T&& value) { this->container_->push_back(std::move(value)); }
    void push_front(const T& value) { this->container_->push_front(value); }
    void push_front(T&& value) { this->container_->push_front(std::move(value)); }
    template <class... Args>
    T& emplace_back(Args&&... args)
    {
        return this->container_->emplace_back(std::forward<Args>(args)...);
    }
    void pop_front() { this->container_->pop_front(); }
    void pop_back() { this->container_->pop_back(); }

    iterator insert(const_iterator pos, const T& value) { return this->container_->insert(pos, value); }
    iterator insert(const_iterator pos, T&& value) { return this->container_->insert(pos, std::move(value)); }

    // Removes every element equal to value.
    void remove(const T& value) { this->container_->remove(value); }
    template <class Pred>
    void remove_if(Pred pred)
    {
        this->container_->remove_if(pred);
    }
    // Sorting is stable and relinks nodes instead of moving values, so iterators stay with their
    // elements.
    void sort() { this->container_->sort(); }
    template <class Compare>
    void sort(Compare compare)
    {
        this->container_->sort(compare);
    }
    // Moves all nodes of other in front of pos without copying, leaving other empty. The two must
    // be different lists.
    void splice(const_iterator pos, List& other) { this->container_->splice(pos, *other.container_); }
};

} // namespace Orvane::Foundation
