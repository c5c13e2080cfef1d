#pragma once
// The recorder behind View::animate and its variants: while an animation block runs, changes
// to layers that views own are collected; when it ends they become layer animations with one
// completion tracker. Internal to the UI library; the public calls are View's.

#include "Platform/UI/Animation.h"

#include <string>

namespace ui {

class Layer;

namespace detail {

// Called for a model change of an animatable key on a layer a view owns. Returns true when a
// view animation block (or perform-without-animation) took it.
bool recordViewAnimationChange(Layer& layer, const std::string& key, const AnimationValue& oldValue,
                               const AnimationValue& newValue);
void resetViewAnimationState();

}  // namespace detail
}  // namespace ui
