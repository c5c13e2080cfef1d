// Controllers as items of the stylesheet engine: their style classes live in the engine's
// per-item store, their root view names them as its alternative style parent (see setController),
// and they are styled when their view has loaded, before the rest of a screen's viewDidLoad.

#include "Platform/UI/Styler.h"
#include "Platform/UI/View.h"
#include "Source/core/OVStyleClasses.h"
#include "Source/ui-framework/OVViewController.h"

std::string OVViewController::styleClass() const { return ui::style::styleClass(*this); }

void OVViewController::setStyleClass(const std::string& styleClass)
{
    ui::style::setStyleClass(*this, styleClass);
    restyleAfterClassChange();
}

void OVViewController::addStyleClass(const std::string& styleClass)
{
    ui::style::addStyleClass(*this, styleClass);
    restyleAfterClassChange();
}

void OVViewController::removeStyleClass(const std::string& styleClass)
{
    ui::style::removeStyleClass(*this, styleClass);
    restyleAfterClassChange();
}

bool OVViewController::hasStyleClass(const std::string& styleClass) const
{
    return ui::style::hasStyleClass(*this, styleClass);
}

void OVViewController::restyleAfterClassChange()
{
    setNeedsUpdateStyling();
    // Loads the view (and so styles the controller and runs viewDidLoad) when it is not loaded yet.
    if (auto root = view()) ui::style::Styler::defaultStyler().markTreeForRestyling(*root);
}

std::shared_ptr<fnd::Object> OVViewController::styleParent()
{
    return isViewLoaded() ? std::static_pointer_cast<fnd::Object>(view_->superview()) : nullptr;
}

std::shared_ptr<fnd::Object> OVViewController::alternativeStyleParent() { return parent(); }

void OVViewController::updateStylingIfNeeded()
{
    if (needsUpdateStyling()) updateStyling();
}

void OVViewController::updateStyling()
{
    // The application's classes are known before the stylesheet is first read: a sheet naming
    // one the engine does not know is refused whole.
    ovRegisterStyleClasses();
    auto& styler = ui::style::Styler::defaultStyler();
    // styleItem marks the controller styled and drops any update the styler had scheduled.
    styler.styleItem(*this);
    styler.cancelUpdateStyling(*this);
}

bool OVViewController::needsUpdateStyling() const
{
    // Styled means: styled at least once and no restyling asked for since.
    const auto& styler = ui::style::Styler::defaultStyler();
    return !styler.isStyled(*this) || styler.needsUpdateStyling(*this);
}

void OVViewController::setNeedsUpdateStyling() { ui::style::Styler::defaultStyler().setNeedsUpdateStyling(*this); }
