#pragma once
// A map from names to values kept as one sorted array: a lookup is a binary search, and the members of a map take
// one allocation together instead of one node each (with its allocator's overhead). The map itself is one pointer
// to that block, which starts with the count and the room; an empty map allocates nothing. It offers the part of
// std::map<std::string, V>'s interface that callers use, in the same key order (byte by byte). The names are
// fnd::Key, which holds a short name in place in 16 bytes and reads as a text or turns into a std::string.
//
// Unlike std::map's, its iterators, and pointers and references to its members, are invalidated by an insertion
// or an erasure: look a member up again after changing the map. Values that keep their contents behind a pointer
// (a nested dictionary, a text of its own) keep them where they are when the member moves.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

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
    using iterator = value_type*;
    using const_iterator = const value_type*;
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
    iterator end() noexcept { return members_.begin() + members_.size(); }
    const_iterator begin() const noexcept { return members_.begin(); }
    const_iterator end() const noexcept { return members_.begin() + members_.size(); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }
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
        return members_.emplace(at, std::move(member));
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

    iterator erase(const_iterator position) { return members_.erase(position, position + 1); }
    iterator erase(iterator position) { return members_.erase(position, position + 1); }
    iterator erase(const_iterator first, const_iterator last) { return members_.erase(first, last); }
    size_type erase(std::string_view key)
    {
        const_iterator it = std::as_const(*this).find(key);
        if (it == cend()) return 0;
        members_.erase(it, it + 1);
        return 1;
    }

    friend bool operator==(const OVFlatMap& a, const OVFlatMap& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    size_type lowerIndex(std::string_view key) const
    {
        auto it = std::lower_bound(begin(), end(), key,
                                   [](const value_type& member, std::string_view k) { return member.first.view() < k; });
        return size_type(it - begin());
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
        return {members_.emplace(it, std::move(member)), true};
    }

    // The members' block: [count, room] then room places, the first count of them made.
    class Members {
    public:
        Members() noexcept = default;
        Members(const Members& other)
        {
            if (other.size() == 0) return;
            reserve(other.size());
            for (const value_type* m = other.begin(); m != other.begin() + other.size(); ++m) emplace(end(), *m);
        }
        Members(Members&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
        Members& operator=(const Members& other)
        {
            if (this != &other) {
                Members copy(other);
                swap(copy);
            }
            return *this;
        }
        Members& operator=(Members&& other) noexcept
        {
            if (this != &other) {
                Members moved(std::move(other));
                swap(moved);
            }
            return *this;
        }
        ~Members()
        {
            clear();
            ::operator delete(block_);
        }
        void swap(Members& other) noexcept { std::swap(block_, other.block_); }

        value_type* begin() noexcept { return block_ ? places() : nullptr; }
        const value_type* begin() const noexcept { return block_ ? places() : nullptr; }
        value_type* end() noexcept { return begin() + size(); }
        size_type size() const noexcept { return block_ ? block_->count : 0; }
        size_type room() const noexcept { return block_ ? block_->room : 0; }
        bool empty() const noexcept { return size() == 0; }

        void clear() noexcept
        {
            std::destroy(begin(), end());
            if (block_) block_->count = 0;
        }
        void reserve(size_type count)
        {
            if (count > room()) relocate(count);
        }
        void shrink_to_fit()
        {
            if (size() == 0) {
                ::operator delete(block_);
                block_ = nullptr;
            } else if (size() < room()) {
                relocate(size());
            }
        }

        // The member made from args, put before position.
        template <class... Args>
        value_type* emplace(const value_type* position, Args&&... args)
        {
            const size_type index = size_type(position - begin());
            value_type member(std::forward<Args>(args)...);
            if (size() == room()) relocate(size() ? size() * 2 : 1);
            value_type* first = places();
            const size_type count = block_->count;
            if (index == count) {
                new (first + count) value_type(std::move(member));
            } else {
                new (first + count) value_type(std::move(first[count - 1]));
                std::move_backward(first + index, first + count - 1, first + count);
                first[index] = std::move(member);
            }
            ++block_->count;
            return first + index;
        }
        value_type* erase(const value_type* from, const value_type* to)
        {
            value_type* first = begin() + (from - begin());
            value_type* last = begin() + (to - begin());
            if (first == last) return first;
            value_type* newEnd = std::move(last, end(), first);
            std::destroy(newEnd, end());
            block_->count -= uint32_t(last - first);
            return first;
        }

    private:
        struct Block {
            uint32_t count;
            uint32_t room;
        };
        static_assert(alignof(Block) == 4);

        value_type* places() const noexcept
        {
            return reinterpret_cast<value_type*>(reinterpret_cast<char*>(block_) + sizeof(Block));
        }
        // Into a block with room for room members (at least as many as there are).
        void relocate(size_type room)
        {
            static_assert(alignof(value_type) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__ && sizeof(Block) % alignof(value_type) == 0);
            static_assert(std::is_nothrow_move_constructible_v<value_type>);
            if (room > UINT32_MAX) throw std::length_error("OVFlatMap: too many members");
            auto* grown = static_cast<Block*>(::operator new(sizeof(Block) + room * sizeof(value_type)));
            grown->count = uint32_t(size());
            grown->room = uint32_t(room);
            auto* to = reinterpret_cast<value_type*>(reinterpret_cast<char*>(grown) + sizeof(Block));
            for (value_type *from = begin(), *last = end(); from != last; ++from, ++to) {
                new (to) value_type(std::move(*from));
                from->~value_type();
            }
            ::operator delete(block_);
            block_ = grown;
        }

        Block* block_ = nullptr;
    };

    Members members_;
};
