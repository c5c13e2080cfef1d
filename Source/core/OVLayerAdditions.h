#pragma once
// A traversal of the layer tree. Main thread only.

#include "Platform/UI/Layer.h"

#include <functional>

// "Continue" starts YES; clearing it skips the sublayers of the layer just visited.
using OVLayerTraversalBlock = std::function<void(ui::Layer& layer, bool& shouldContinue)>;

// Pre-order over every layer below `layer` (not `layer` itself).
void ovTraverseSublayers(ui::Layer& layer, const OVLayerTraversalBlock& block);
