#include "Source/core/OVLayerAdditions.h"

void ovTraverseSublayers(ui::Layer& layer, const OVLayerTraversalBlock& block)
{
    // A copy: the block may change the tree.
    auto sublayers = layer.sublayers();
    for (auto& sub : sublayers) {
        bool shouldContinue = true;
        if (block) block(*sub, shouldContinue);
        if (shouldContinue) ovTraverseSublayers(*sub, block);
    }
}
