#pragma once
// The stylesheet properties a class takes through one of its setters: a number, a colour or
// insets read from the stylesheet's value and handed to the setter of every item of the class
// being styled. A value of another kind leaves the item as it is. Main thread only.

#include "Platform/UI/Styler.h"

#include <cmath>
#include <type_traits>

// A number, converted to the setter's parameter type; with `nonNegative`, a negative number is ignored.
template <class T, class R, class A>
void ovRegisterNumberStyle(const char* className, const char* property, R (T::*setter)(A), bool nonNegative = false)
{
    ui::style::registerTypedProperty<T>(
        className, property,
        [setter, nonNegative](T& item, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
            if (auto n = v.number(); n && (!nonNegative || *n >= 0)) (item.*setter)(static_cast<std::decay_t<A>>(*n));
        });
}

// A length: a finite number, not below 0.
template <class T, class R, class A>
void ovRegisterLengthStyle(const char* className, const char* property, R (T::*setter)(A))
{
    ui::style::registerTypedProperty<T>(
        className, property, [setter](T& item, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
            if (auto n = v.number(); n && std::isfinite(*n) && *n >= 0) (item.*setter)(static_cast<std::decay_t<A>>(*n));
        });
}

template <class T, class R, class A>
void ovRegisterColorStyle(const char* className, const char* property, R (T::*setter)(A))
{
    ui::style::registerTypedProperty<T>(
        className, property, [setter](T& item, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
            if (auto c = v.color()) (item.*setter)(*c);
        });
}

template <class T, class R, class A>
void ovRegisterInsetsStyle(const char* className, const char* property, R (T::*setter)(A))
{
    ui::style::registerTypedProperty<T>(
        className, property, [setter](T& item, const ui::style::PropertyValue& v, const ui::style::SetterArguments&) {
            if (auto i = v.insets()) (item.*setter)(*i);
        });
}
