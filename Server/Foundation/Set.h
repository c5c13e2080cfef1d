/*
 * Forwards set operations to a std::set reached through container_, so lookups and insertions take
 * logarithmic time and two elements count as equal when neither is less than the other.
 */
#pragma once

#include "Server/Foundation/WrapperBase.h"

#include <initializer_list>
#include <set>

namespace Orvane::Foundation {

// An ordered set (ascending, unique) owned through a pointer. Inserting an
// element equal to one already present keeps the first.
template <class T>
class Set : public WrapperBase<std::set<T>, Set<T>>
{
    using Base = WrapperBase<std::set<T>, Set<T>>;

public:
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::size_type;

    using Base::Base;
    Set() = default;
    Set(std::initializer_list<T> items) : Base(std::set<T>(items)) {}

    // The bool is false when an equal element is present, and the iterator then points to that
    // one.
    std::pair<iterator, bool> insert(const T& value) { return this->container_->insert(value); }
    std::pair<iterator, bool> insert(T&& value) { return this->container_->insert(std::move(value)); }
    template <class... Args>
    std::pair<iterator, bool> emplace(Args&&... args)
    {
        return this->container_->emplace(std::forward<Args>(args)...);
    }

    iterator find(const T& value) { return this->container_->find(value); }
    const_iterator find(const T& value) const { return this->container_->find(value); }
    size_type count(const T& value) const { return this->container_->count(value); }
    bool contains(const T& value) const { return this->container_->find(value) != this->container_->end(); }

    using Base::erase;
    // Needs the using above, since this overload would otherwise hide the erase overloads of Base.
    // Returns 1 or 0.
    size_type erase(const T& value) { return this->container_->erase(value); }
};

} // namespace Orvane::Foundation
