#pragma once
// The peers' control setters and getters: a test thread sets and reads what the peer's handler
// threads use, under the peer's mutex.

#include <mutex>
#include <utility>

namespace peers {

template <class Mutex, class Field, class Value>
void setLocked(Mutex& mutex, Field& field, Value&& value)
{
    std::lock_guard lock(mutex);
    field = std::forward<Value>(value);
}

// A copy of `field` taken under `mutex`.
template <class Mutex, class Field>
Field lockedCopy(Mutex& mutex, const Field& field)
{
    std::lock_guard lock(mutex);
    return field;
}

}  // namespace peers
