#pragma once
// The storage summary of the downloaded files ("%@ used, %@ free"). A stand-in until the item
// actions arrive: it holds the one label the summary is shown in, and nothing fills it yet.
// Main thread only.

#include "Platform/UI/View.h"

#include <memory>

namespace ui {
class Label;
}

class OVDownloadSummaryView : public ui::View {
public:
    static std::shared_ptr<OVDownloadSummaryView> make(const gfx::Rect& frame = {});
    struct Key {};
    OVDownloadSummaryView(Key, const gfx::Rect& frame);
    const char* className() const override { return "OVDownloadSummaryView"; }

    const std::shared_ptr<ui::Label>& label() const { return label_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<ui::Label> label_;
};
