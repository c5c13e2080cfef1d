/*
 * Keeps two values side by side and orders them lexicographically using only == and < of the
 * members, so a pair can key an ordered container.
 */
#pragma once

#include <utility>

namespace Orvane::Foundation {

// An A followed by a B.
template <class A, class B>
struct Pair
{
    using first_type = A;
    using second_type = B;

    A first{};
    B second{};

    Pair() = default;
    Pair(const A& a, const B& b) : first(a), second(b) {}
    template <class U, class W>
    Pair(U&& a, W&& b) : first(std::forward<U>(a)), second(std::forward<W>(b))
    {
    }

    friend bool operator==(const Pair& x, const Pair& y) { return x.first == y.first && x.second == y.second; }
    friend bool operator<(const Pair& x, const Pair& y)
    {
        // With (1, 9) and (2, 0) first decides; with (1, 2) and (1, 3) neither first is less, so
        // second does.
        return x.first < y.first || (!(y.first < x.first) && x.second < y.second);
    }
};

template <class A, class B>
Pair<std::decay_t<A>, std::decay_t<B>> makePair(A&& a, B&& b)
{
    return {std::forward<A>(a), std::forward<B>(b)};
}

} // namespace Orvane::Foundation
