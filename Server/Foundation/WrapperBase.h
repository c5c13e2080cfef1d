/*
 * Keeps the ownership rule for the heap containers behind the derived wrappers: container_ points
 * to one container that belongs to this wrapper alone. Copies allocate a container of their own,
 * while moves and swaps exchange pointers, so the elements stay where they are in memory and
 * iterators follow them to the other wrapper. The forwarding methods use container_ without a null
 * check and rely on that rule.
 */
#pragma once

#include <utility>

namespace Orvane::Foundation {

// Owns one standard container on the heap. A wrapper is two words (the table of
// virtual operations and the pointer), and a container can change hands by
// moving the wrapper. Copying a wrapper copies the container.
template <class C, class D>
class WrapperBase
{
public:
    using container_type = C;
    using value_type = typename C::value_type;
    using size_type = typename C::size_type;
    using difference_type = typename C::difference_type;
    using reference = typename C::reference;
    using const_reference = typename C::const_reference;
    using iterator = typename C::iterator;
    using const_iterator = typename C::const_iterator;
    using reverse_iterator = typename C::reverse_iterator;
    using const_reverse_iterator = typename C::const_reverse_iterator;

    WrapperBase() : container_(new C()) {}
    explicit WrapperBase(const C& container) : container_(new C(container)) {}
    explicit WrapperBase(C&& container) : container_(new C(std::move(container))) {}
    WrapperBase(const WrapperBase& other) : container_(new C(*other.container_)) {}
    // The moved-from wrapper is left empty, never without a container.
    WrapperBase(WrapperBase&& other) : container_(new C()) { std::swap(container_, other.container_); }
    // Virtual, so a derived wrapper can be deleted through a base pointer.
    virtual ~WrapperBase() { delete container_; }

    WrapperBase& operator=(const WrapperBase& other)
    {
        if (this != &other) {
            // The copy is made before the old container is deleted: if the allocation or an
            // element's copy throws, this wrapper still holds its former elements.
            C* copy = new C(*other.container_);
            delete container_;
            container_ = copy;
        }
        return *this;
    }
    // Unlike the move constructor, this allocates nothing and does not leave other empty: other
    // receives this wrapper's former elements.
    WrapperBase& operator=(WrapperBase&& other) noexcept
    {
        std::swap(container_, other.container_);
        return *this;
    }

    C& container() noexcept { return *container_; }
    const C& container() const noexcept { return *container_; }

    iterator begin() noexcept { return container_->begin(); }
    iterator end() noexcept { return container_->end(); }
    const_iterator begin() const noexcept { return container_->cbegin(); }
    const_iterator end() const noexcept { return container_->cend(); }
    const_iterator cbegin() const noexcept { return container_->cbegin(); }
    const_iterator cend() const noexcept { return container_->cend(); }
    reverse_iterator rbegin() noexcept { return container_->rbegin(); }
    reverse_iterator rend() noexcept { return container_->rend(); }
    const_reverse_iterator rbegin() const noexcept { return container_->crbegin(); }
    const_reverse_iterator rend() const noexcept { return container_->crend(); }

    size_type size() const noexcept { return container_->size(); }
    bool empty() const noexcept { return container_->empty(); }
    void clear() noexcept { container_->clear(); }
    // Takes the derived type, so two different wrapper classes over the same container type cannot
    // be swapped.
    void swap(D& other) noexcept { std::swap(container_, other.container_); }

    // Returns the position after the removed element, from which an erasing loop goes on. pos must
    // not be end().
    iterator erase(const_iterator pos) { return container_->erase(pos); }
    iterator erase(const_iterator first, const_iterator last) { return container_->erase(first, last); }

    // Compares contents, not pointers: separate containers with equal elements are equal.
    friend bool operator==(const D& a, const D& b) { return a.container() == b.container(); }

protected:
    C* container_;
};

} // namespace Orvane::Foundation
