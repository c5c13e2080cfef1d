#pragma once
// Sorting views by tag or position, and moving an element within an array.
// The sorts take any pointer-like elements (shared_ptr, raw pointer) to objects with
// `tag()` or `frame()`; they are stable, so equal keys keep their order. A null element
// sorts with key 0.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ov_detail {
template <class T, class Key>
std::vector<T> sortedBy(std::vector<T> items, Key key)
{
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return items;
}
}  // namespace ov_detail

template <class T>
std::vector<T> ovSortByObjectTag(std::vector<T> views)
{
    return ov_detail::sortedBy(std::move(views), [](const T& v) { return v ? v->tag() : decltype(v->tag())(0); });
}

template <class T>
std::vector<T> ovSortByUIViewOriginX(std::vector<T> views)
{
    return ov_detail::sortedBy(std::move(views), [](const T& v) { return v ? double(v->frame().origin.x) : 0.0; });
}

template <class T>
std::vector<T> ovSortByUIViewOriginY(std::vector<T> views)
{
    return ov_detail::sortedBy(std::move(views), [](const T& v) { return v ? double(v->frame().origin.y) : 0.0; });
}

// Nothing when the indexes are equal or `from` is outside the array. Otherwise the element
// at `from` is taken out and inserted at `to`, counted in the array without it; a `to` at
// or past the end of that shorter array appends the element.
template <class T>
void ovMoveObjectFromIndex(std::vector<T>& array, size_t from, size_t to)
{
    if (from == to || from >= array.size()) return;
    T element = std::move(array[from]);
    array.erase(array.begin() + static_cast<std::ptrdiff_t>(from));
    size_t at = std::min(to, array.size());
    array.insert(array.begin() + static_cast<std::ptrdiff_t>(at), std::move(element));
}
