#pragma once
// A setter's work for a property that observers follow by key: the new value stored, then the
// key's observers told, with the old value and the new one.

#include "Platform/Foundation/Object.h"

#include <string>
#include <utility>

template <class T, class V>
void ovSetObservedValue(fnd::Object& object, const std::string& key, T& member, V&& value)
{
    T old = std::exchange(member, std::forward<V>(value));
    object.didChangeValueForKey(key, old, member);
}
