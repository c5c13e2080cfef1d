/*
 * Builds the menu row's subviews once and then feeds them texts, an icon and a progress value.
 * Both text updates end in update(), which drops the built layout and sets the detail line's
 * alpha. The layout rules read that alpha as well as the text, so the order in which the two
 * change decides where the title lands.
 */
#include "Source/browse/OVMainMenuCell.h"

#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/widgets/OVCellProgressGradientView.h"

OVMainMenuCell::OVMainMenuCell(Style style, std::string reuseIdentifier) : OVIconTextRowCell(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
    icon_ = std::make_shared<ui::ImageView>();
    title_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*title_, "name");
    details_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*details_, "detail");
    details_->setAlpha(0);
    progress_ = OVCellProgressGradientView::make();
    contentView()->addSubview(icon_);
    contentView()->addSubview(title_);
    contentView()->addSubview(details_);
    contentView()->addSubview(progress_);
}

void OVMainMenuCell::updateWithTitle(const std::string& title, const std::string& details,
                                     std::shared_ptr<const gfx::Image> icon, bool animated)
{
    title_->setText(title);
    icon_->setImage(std::move(icon));
    details_->setText(details);
    update(animated);
}

// Leaves the icon as it was, so a reused row keeps the picture of its former entry.
void OVMainMenuCell::updateWithTitle(const std::string& title, const std::string& details, bool animated)
{
    title_->setText(title);
    details_->setText(details);
    update(animated);
}

void OVMainMenuCell::update(bool animated)
{
    dropLayout();
    // An empty detail line stays in the view tree and is made transparent instead of being
    // removed, which lets it fade both ways.
    const double alpha = details_->text().empty() ? 0 : 1;
    if (!animated) {
        details_->setAlpha(alpha);
        return;
    }
    // Held weakly so that the animation does not keep the row alive.
    std::weak_ptr<OVMainMenuCell> weakSelf = sharedAs<OVMainMenuCell>();
    ui::View::animate(kUpdateDuration, [weakSelf, alpha] {
        auto self = weakSelf.lock();
        if (!self) return;
        // The alpha first: the layout then already knows whether the detail line stays, so the
        // title moves straight to where it ends.
        self->details_->setAlpha(alpha);
        // Laying out inside the animation block makes the title's move part of the same animation.
        self->layoutIfNeeded();
    });
}

float OVMainMenuCell::progress() const { return progress_->progress(); }
void OVMainMenuCell::setProgress(float progress) { progress_->setProgress(progress); }

void OVMainMenuCell::prepareForReuse()
{
    // Empties the band, so a reused row does not show the progress of the queue it last stood for.
    setProgress(0);
    OVTableViewCell::prepareForReuse();
}

void OVMainMenuCell::addRules(OVLayoutBuilder& b)
{
    addIconAndLinesRules(b, icon_, title_, details_);
    // The band lies behind the text, from the text's left edge to the right end.
    b.view(progress_)->left()->equals()->container()->left()->plus(float(textMarginLeft() + progressViewOffset_));
    b.view(progress_)->right()->equals()->container()->right();
    b.view(progress_)->stretchToContainerVertically();
    b.view(title_)->centerY()->equals()->view(icon_)->centerY();
    b.view(details_)->top()->equals()->view(title_)->bottom()->plus(float(verticalSpacing()));
    // With a detail line (or while one fades out) the two are centred on the icon together.
    if (!details_->text().empty() || details_->alpha() > 0) addLinesCentredOnIcon(b, icon_, title_, details_);
}
