#pragma once
// A map from names to values kept as one sorted vector: a lookup is a binary search, and the members of a map take
// one allocation together instead of one node each (with its allocator's overhead). It offers the part of
// std::map<std::string, V>'s interface that callers use, in the same key order (byte by byte). The names are
// fnd::Key, which holds a short name in place in 16 bytes and reads as a text or turns into a std::string.
//
// Unlike std::map's, its iterators, and pointers and references to its members, are invalidated by an insertion
// or an erasure: look a member up again after changing the map. Values that keep their contents behind a pointer
// (a nested dictionary, a text of its own) keep them where they are when the member moves.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Foundation/Value.h"

template <class V>
class OVFlatMap {
public:
    using key_type = fnd::Key;
    using mapped_type = V;
    using value_type = std::pair<fnd::Key, V>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = value_type&;
    using const_reference = const value_type&;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    OVFlatMap() = default;
    OVFlatMap(std::initializer_list<value_type> members) { insert(members); }
    template <class InputIt>
    OVFlatMap(InputIt first, InputIt last)
    {
        insert(first, last);
    }

    iterator begin() noexcept { return members_.begin(); }
    iterator end() noexcept { return members_.end(); }
    const_iterator begin() const noexcept { return members_.begin(); }
    const_iterator end() const noexcept { return members_.end(); }
    const_iterator cbegin() const noexcept { return members_.begin(); }
    const_iterator cend() const noexcept { return members_.end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    bool empty() const noexcept { return members_.empty(); }
    size_type size() const noexcept { return members_.size(); }
    void clear() noexcept { members_.clear(); }
    // Room for count members in all, for a reader that knows how many come.
    void reserve(size_type count) { members_.reserve(count); }
    // Gives back the room no member takes.
    void shrink_to_fit() { members_.shrink_to_fit(); }
    void swap(OVFlatMap& other) noexcept { members_.swap(other.members_); }

    iterator lower_bound(std::string_view key) { return begin() + lowerIndex(key); }
    const_iterator lower_bound(std::string_view key) const { return begin() + lowerIndex(key); }
    iterator upper_bound(std::string_view key)
    {
        iterator it = lower_bound(key);
        return it != end() && it->first.view() == key ? it + 1 : it;
    }
    const_iterator upper_bound(std::string_view key) const
    {
        const_iterator it = lower_bound(key);
        return it != end() && it->first.view() == key ? it + 1 : it;
    }
    iterator find(std::string_view key)
    {
        iterator it = lower_bound(key);
        return it != end() && it->first.view() == key ? it : end();
    }
    const_iterator find(std::string_view key) const
    {
        const_iterator it = lower_bound(key);
        return it != end() && it->first.view() == key ? it : end();
    }
    bool contains(std::string_view key) const { return find(key) != end(); }
    size_type count(std::string_view key) const { return contains(key) ? 1 : 0; }

    V& at(std::string_view key)
    {
        iterator it = find(key);
        if (it == end()) throw std::out_of_range("OVFlatMap::at: no such key");
        return it->second;
    }
    const V& at(std::string_view key) const
    {
        const_iterator it = find(key);
        if (it == end()) throw std::out_of_range("OVFlatMap::at: no such key");
        return it->second;
    }

    V& operator[](std::string_view key) { return try_emplace(key).first->second; }

    template <class K, class... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args)
    {
        const std::string_view k(key);
        iterator it = lower_bound(k);
        if (it != end() && it->first.view() == k) return {it, false};
        return {members_.emplace(it, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                                 std::forward_as_tuple(std::forward<Args>(args)...)),
                true};
    }
    template <class K, class... Args>
    iterator try_emplace(const_iterator hint, K&& key, Args&&... args)
    {
        const std::string_view k(key);
        const_iterator at = position(hint, k);
        if (at != cend() && at->first.view() == k) return begin() + (at - cbegin());
        return members_.emplace(at, std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                                std::forward_as_tuple(std::forward<Args>(args)...));
    }

    template <class K, class M>
    std::pair<iterator, bool> insert_or_assign(K&& key, M&& value)
    {
        auto [it, inserted] = try_emplace(std::forward<K>(key), std::forward<M>(value));
        if (!inserted) it->second = std::forward<M>(value);
        return {it, inserted};
    }
    template <class K, class M>
    iterator insert_or_assign(const_iterator hint, K&& key, M&& value)
    {
        const std::string_view k(key);
        const_iterator at = position(hint, k);
        if (at != cend() && at->first.view() == k) {
            iterator it = begin() + (at - cbegin());
            it->second = std::forward<M>(value);
            return it;
        }
        return members_.emplace(at, std::forward<K>(key), std::forward<M>(value));
    }

    // As std::map's: the value is made first, and dropped when its key is there already.
    template <class... Args>
    std::pair<iterator, bool> emplace(Args&&... args)
    {
        return insertValue(value_type(std::forward<Args>(args)...));
    }
    template <class... Args>
    iterator emplace_hint(const_iterator hint, Args&&... args)
    {
        value_type member(std::forward<Args>(args)...);
        const_iterator at = position(hint, member.first.view());
        if (at != cend() && at->first == member.first) return begin() + (at - cbegin());
        return members_.insert(at, std::move(member));
    }

    std::pair<iterator, bool> insert(const value_type& member) { return insertValue(value_type(member)); }
    std::pair<iterator, bool> insert(value_type&& member) { return insertValue(std::move(member)); }
    template <class P>
        requires std::is_constructible_v<value_type, P&&>
    std::pair<iterator, bool> insert(P&& member)
    {
        return insertValue(value_type(std::forward<P>(member)));
    }
    iterator insert(const_iterator hint, const value_type& member) { return emplace_hint(hint, member); }
    iterator insert(const_iterator hint, value_type&& member) { return emplace_hint(hint, std::move(member)); }
    template <class InputIt>
    void insert(InputIt first, InputIt last)
    {
        for (; first != last; ++first) emplace_hint(cend(), *first);
    }
    void insert(std::initializer_list<value_type> members) { insert(members.begin(), members.end()); }

    iterator erase(const_iterator position) { return members_.erase(position); }
    iterator erase(iterator position) { return members_.erase(position); }
    iterator erase(const_iterator first, const_iterator last) { return members_.erase(first, last); }
    size_type erase(std::string_view key)
    {
        const_iterator it = std::as_const(*this).find(key);
        if (it == cend()) return 0;
        members_.erase(it);
        return 1;
    }

    friend bool operator==(const OVFlatMap& a, const OVFlatMap& b) { return a.members_ == b.members_; }

private:
    size_type lowerIndex(std::string_view key) const
    {
        auto it = std::lower_bound(members_.begin(), members_.end(), key,
                                   [](const value_type& member, std::string_view k) { return member.first.view() < k; });
        return size_type(it - members_.begin());
    }
    // Where key goes: at hint when the order allows it (a reader giving members in order passes the end), else
    // where a search finds.
    const_iterator position(const_iterator hint, std::string_view key) const
    {
        const bool afterPrevious = hint == cbegin() || std::prev(hint)->first.view() < key;
        const bool beforeNext = hint == cend() || key <= hint->first.view();
        return afterPrevious && beforeNext ? hint : lower_bound(key);
    }
    std::pair<iterator, bool> insertValue(value_type&& member)
    {
        iterator it = lower_bound(member.first.view());
        if (it != end() && it->first == member.first) return {it, false};
        return {members_.insert(it, std::move(member)), true};
    }

    std::vector<value_type> members_;
};
