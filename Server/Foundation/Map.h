/*
 * Adds keyed access to WrapperBase by forwarding to the std::map behind container_. The lookups
 * differ in how they treat a missing key: operator[] inserts it, at throws, and find returns the
 * end iterator. Inserting leaves existing iterators valid, and erasing invalidates only those to
 * the erased entry.
 */
#pragma once

#include "Server/Foundation/WrapperBase.h"

#include <initializer_list>
#include <map>
#include <stdexcept>

namespace Orvane::Foundation {

// An ordered map (ascending by the key's less-than) owned through a pointer.
template <class K, class V>
class Map : public WrapperBase<std::map<K, V>, Map<K, V>>
{
    using Base = WrapperBase<std::map<K, V>, Map<K, V>>;

public:
    using key_type = K;
    using mapped_type = V;
    using typename Base::const_iterator;
    using typename Base::iterator;
    using typename Base::size_type;
    using typename Base::value_type;

    using Base::Base;
    Map() = default;
    // When items repeats a key, one entry is kept for it.
    Map(std::initializer_list<value_type> items) : Base(std::map<K, V>(items)) {}

    // Inserts a default value for a missing key.
    V& operator[](const K& key) { return (*this->container_)[key]; }
    V& operator[](K&& key) { return (*this->container_)[std::move(key)]; }

    // Throws std::out_of_range "Map index is out of range" for a missing key.
    V& at(const K& key)
    {
        // Looks the key up with find instead of std::map's own at, so that the exception carries
        // this class's message.
        auto it = this->container_->find(key);
        if (it == this->container_->end())
            throw std::out_of_range("Map index is out of range");
        return it->second;
    }
    const V& at(const K& key) const
    {
        auto it = this->container_->find(key);
        if (it == this->container_->end())
            throw std::out_of_range("Map index is out of range");
        return it->second;
    }

    iterator find(const K& key) { return this->container_->find(key); }
    const_iterator find(const K& key) const { return this->container_->find(key); }
    // Keys are unique, so the result is 0 or 1.
    size_type count(const K& key) const { return this->container_->count(key); }
    bool contains(const K& key) const { return this->container_->find(key) != this->container_->end(); }
    // With keys 10, 20 and 30, lower_bound(20) gives 20 and upper_bound(20) gives 30; for 25 both
    // give 30.
    iterator lower_bound(const K& key) { return this->container_->lower_bound(key); }
    const_iterator lower_bound(const K& key) const { return this->container_->lower_bound(key); }
    iterator upper_bound(const K& key) { return this->container_->upper_bound(key); }
    const_iterator upper_bound(const K& key) const { return this->container_->upper_bound(key); }

    // A key already present keeps its old value, and the returned bool is false. Use
    // insert_or_assign to overwrite.
    std::pair<iterator, bool> insert(const value_type& value) { return this->container_->insert(value); }
    std::pair<iterator, bool> insert(value_type&& value) { return this->container_->insert(std::move(value)); }
    template <class M>
    std::pair<iterator, bool> insert_or_assign(const K& key, M&& value)
    {
        return this->container_->insert_or_assign(key, std::forward<M>(value));
    }
    template <class... Args>
    std::pair<iterator, bool> emplace(Args&&... args)
    {
        return this->container_->emplace(std::forward<Args>(args)...);
    }

    using Base::erase;
    // Returns how many entries were removed, 0 or 1. The using line above keeps the base overloads
    // visible, which this one would otherwise hide.
    size_type erase(const K& key) { return this->container_->erase(key); }
};

} // namespace Orvane::Foundation
