/*
 * Passes pull-to-refresh calls on to the shared tracker and stands between callers and the
 * platform view for content sizes and insets. A requested size is remembered as given, padded if a
 * minimal scrollable amount is set, and written to the platform only when it differs. The padding
 * uses the client's inset, so the header's extra inset does not change it.
 */
#include "Source/ui-framework/OVRefreshableScrollView.h"

#include "Platform/UI/CollectionView.h"
#include "Platform/UI/TableView.h"

template <class PlatformView>
OVRefreshableScrollView<PlatformView>::~OVRefreshableScrollView()
{
    // The tracker is shared through refreshHelper() and may outlive this view, so it must let go
    // of it here.
    refreshHelper_->detachScrollView();
}

template <class PlatformView>
void OVRefreshableScrollView<PlatformView>::setRefreshView(std::shared_ptr<OVRefreshView> view)
{
    refreshHelper_->setRefreshView(std::move(view));
}

template <class PlatformView>
std::shared_ptr<OVRefreshView> OVRefreshableScrollView<PlatformView>::refreshView() const
{
    return refreshHelper_->refreshView();
}

template <class PlatformView>
void OVRefreshableScrollView<PlatformView>::beginReloading()
{
    refreshHelper_->setReloading(true, true);
}

template <class PlatformView>
void OVRefreshableScrollView<PlatformView>::layoutSubviews()
{
    inLayoutSubviews_ = true;
    PlatformView::layoutSubviews();
    inLayoutSubviews_ = false;
    refreshHelper_->layoutSubviews();
}

template <class PlatformView>
void OVRefreshableScrollView<PlatformView>::setContentInset(const gfx::EdgeInsets& inset)
{
    normalContentInset_ = inset;
    updateContentInset();
}

template <class PlatformView>
void OVRefreshableScrollView<PlatformView>::setContentSize(gfx::Size size)
{
    setContentSizeWithContentInset(size, normalContentInset_);
}

template <class PlatformView>
void OVRefreshableScrollView<PlatformView>::setContentSizeWithContentInset(gfx::Size size, const gfx::EdgeInsets& inset)
{
    // The size is kept unpadded, so a new amount pads the original and an amount of 0 brings it
    // back.
    lastContentSize_ = size;
    if (minimalScrollableAmount_ == 0) {
        if (this->contentSize() != size) PlatformView::setContentSize(size);
        return;
    }
    const gfx::Size used = ovPaddedContentSize(*this, size, inset, minimalScrollableAmount_);
    if (this->contentSize() == used) return;
    ui::View::performWithoutAnimation([this, used] {
        // The offset is read before the size change and written back after it, so a shift caused
        // by the change does not stay.
        const gfx::Point offset = this->contentOffset();
        PlatformView::setContentSize(used);
        this->setContentOffset(offset);
    });
}

template <class PlatformView>
void OVRefreshableScrollView<PlatformView>::setMinimalScrollableAmount(float amount)
{
    minimalScrollableAmount_ = amount;
    setContentSize(lastContentSize_);
}

// The system's table and its grid.
template class OVRefreshableScrollView<ui::TableView>;
// The member bodies are in this .cpp, so a further platform view needs its own instantiation line
// here.
template class OVRefreshableScrollView<ui::CollectionView>;
