#pragma once
// The container as the source of a builder chain: its margins and size as the pass's state knows
// them. Each word sets the target property's value and gives the arithmetic words.

#include "Platform/Foundation/Object.h"

#include <memory>

class OVLayoutBuilderTargetProperty;
class OVLayoutBuilderValue;

class OVLayoutBuilderSourceContainer : public fnd::Object {
public:
    explicit OVLayoutBuilderSourceContainer(const std::shared_ptr<OVLayoutBuilderTargetProperty>& property);
    const char* className() const override { return "OVLayoutBuilderSourceContainer"; }

    std::shared_ptr<OVLayoutBuilderValue> left();     // left margin
    std::shared_ptr<OVLayoutBuilderValue> top();      // top margin
    std::shared_ptr<OVLayoutBuilderValue> right();    // width − right margin
    std::shared_ptr<OVLayoutBuilderValue> bottom();   // height − bottom margin
    std::shared_ptr<OVLayoutBuilderValue> centerX();  // middle between the margins
    std::shared_ptr<OVLayoutBuilderValue> centerY();
    std::shared_ptr<OVLayoutBuilderValue> width();    // the container's width, margins included
    std::shared_ptr<OVLayoutBuilderValue> height();

private:
    enum class Word { Left, Top, Right, Bottom, CenterX, CenterY, Width, Height };
    std::shared_ptr<OVLayoutBuilderValue> word(Word w);

    std::weak_ptr<OVLayoutBuilderTargetProperty> assignableProperty_;
};
