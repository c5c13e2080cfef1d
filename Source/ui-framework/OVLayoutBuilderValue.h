#pragma once
// The arithmetic words at the end of a builder chain. Each registers a modifier on the target
// property that changes its value unless the value is unset, and gives this object back so that
// the words chain.

#include "Platform/Foundation/Object.h"

#include <memory>

class OVLayoutBuilderTargetProperty;

class OVLayoutBuilderValue : public fnd::Object {
public:
    explicit OVLayoutBuilderValue(const std::shared_ptr<OVLayoutBuilderTargetProperty>& property);
    const char* className() const override { return "OVLayoutBuilderValue"; }

    std::shared_ptr<OVLayoutBuilderValue> plus(float n);
    std::shared_ptr<OVLayoutBuilderValue> minus(float n);
    std::shared_ptr<OVLayoutBuilderValue> times(float n);
    std::shared_ptr<OVLayoutBuilderValue> divideBy(float n);

private:
    template <class Op>
    std::shared_ptr<OVLayoutBuilderValue> apply(Op op);

    std::weak_ptr<OVLayoutBuilderTargetProperty> assignableProperty_;
};
