#pragma once
// The kind of layer that shows moving pictures paced by a clock of its own (the player's video
// layer derives from it). Code that must leave such a layer running, such as an interactive
// animation pausing layer trees, recognises it by this type.

#include "Platform/UI/Layer.h"

namespace ui {

class VideoLayer : public Layer {
public:
    const char* className() const override { return "VideoLayer"; }
};

}  // namespace ui
