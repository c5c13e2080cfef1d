/*
 * Computes the padded content height and adjusts the view's scroll indicators on the way.
 */
#include "Source/ui-framework/OVMinimalScrollableAmount.h"

#include "Platform/UI/ScrollView.h"

gfx::Size ovPaddedContentSize(ui::ScrollView& view, gfx::Size size, const gfx::EdgeInsets& inset, double amount)
{
    view.setShowsHorizontalScrollIndicator(true);
    // Insets extend the scroll range, so they are subtracted: height 600, amount 44, insets 20 and
    // 10 give 614.
    const double padded = view.bounds().size.height + amount - inset.top - inset.bottom;
    const bool shortContent = size.height < padded;
    view.setShowsVerticalScrollIndicator(!shortContent);
    return {size.width, shortContent ? padded : size.height};
}
