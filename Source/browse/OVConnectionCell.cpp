/*
 * Shows one server record in a row and keeps it current. setConnection() swaps the observed record
 * and draws it at once; after that, a change of an observed key schedules update(), which reads
 * the record afresh and rewrites name, status, colour and icon. statusFor() decides the status
 * text, its colour kind and the icon's opacity. Observers are registered with the record, so they
 * are removed before the cell lets go of it.
 */
#include "Source/browse/OVConnectionCell.h"

#include "Platform/Foundation/Console.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Styler.h"
#include "Source/browse/OVBrowseCellStyles.h"
#include "Source/ui-framework/OVLayoutBuilder.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/core/OVExecution.h"
#include "Source/widgets/OVStyleKit.h"

#include <algorithm>

namespace {

// Changes of these keys redraw the row. setConnection() collects one token per key, so a further
// key only needs adding here.
constexpr const char* kObservedKeys[] = {"displayName", "bonjourStatus", "remoteStatus"};
}  // namespace

OVConnectionCell::OVConnectionCell(Style style, std::string reuseIdentifier)
    : OVIconTextRowCell(style, std::move(reuseIdentifier))
{
    ovRegisterBrowseCellStyles();
    systemIcon_ = std::make_shared<ui::ImageView>();
    nameLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*nameLabel_, "name");
    nameLabel_->setNumberOfLines(2);
    statusLabel_ = std::make_shared<ui::Label>(gfx::Rect{});
    ui::style::setStyleClass(*statusLabel_, "status");
    contentView()->addSubview(systemIcon_);
    contentView()->addSubview(nameLabel_);
    contentView()->addSubview(statusLabel_);
}

OVConnectionCell::~OVConnectionCell()
{
    stopObserving();
    connection_.reset();
    fnd::Console::debug("OVConnectionCell dealloc");
}

OVConnectionCell::Status OVConnectionCell::statusFor(const OVConnectionConfiguration& c)
{
    // A typed address is never probed, so its icon is shown at full strength (a reused row must
    // not keep the dimming of an unavailable server).
    if (c.connectionType() == OVConnectionConfiguration::kConnectionTypeCustom)
        return {"Manually configured", StatusColor::PossiblyAvailable, 1.0};
    // The local network wins over the remote state: bonjourStatus 1 with remoteStatus -1 still
    // reads as available at full strength. A remote value other than 1 or -1, such as 0, falls
    // through to the last line.
    if (c.bonjourStatus() == 1) return {"Available on local network", StatusColor::Available, 1.0};
    if (c.remoteStatus() == 1) return {"Available remotely", StatusColor::Available, 1.0};
    if (c.remoteStatus() == -1) return {"Not available", StatusColor::NotAvailable, 0.3};
    return {"Possibly available remotely", StatusColor::PossiblyAvailable, 1.0};
}

void OVConnectionCell::stopObserving()
{
    // Tokens go back to the record that issued them, so this has to run while connection_ is still
    // the old one.
    if (connection_)
        for (auto token : observations_) connection_->removeObserver(token);
    observations_.clear();
}

void OVConnectionCell::setConnection(std::shared_ptr<OVConnectionConfiguration> connection)
{
    if (connection == connection_) return;
    stopObserving();
    connection_ = std::move(connection);
    update();
    if (!connection_) return;
    std::weak_ptr<OVConnectionCell> weakSelf = sharedAs<OVConnectionCell>();
    for (const char* key : kObservedKeys) {
        observations_.push_back(connection_->addObserver(key, [weakSelf](fnd::Object*, const fnd::Change&) {
            // Records change on the main thread; the row follows on the next turn, once.
            ovPerformBlockOnMainThread([weakSelf] {
                auto self = weakSelf.lock();
                // If the name and both statuses change in one turn, the first block sets the flag
                // and the other two return, leaving a single update().
                if (!self || self->updateScheduled_) return;
                self->updateScheduled_ = true;
                ovPerformBlockAfterDelay(
                    [weakSelf] {
                        if (auto cell = weakSelf.lock()) {
                            // Cleared before drawing, so that a later change is scheduled again.
                            // The update draws whichever record the cell holds by then, even if
                            // the row has been reused meanwhile.
                            cell->updateScheduled_ = false;
                            cell->update();
                        }
                    },
                    0);
            });
        }));
    }
}

void OVConnectionCell::update()
{
    if (!connection_) {
        nameLabel_->setText(" ");
        statusLabel_->setText("");
        systemIcon_->setImage(nullptr);
        setNeedsLayout();
        return;
    }
    const auto name = connection_->displayName();
    // A missing name and an empty one are treated alike, as a single space.
    nameLabel_->setText(name && !name->empty() ? *name : " ");
    const Status status = statusFor(*connection_);
    statusLabel_->setText(status.text);
    statusLabel_->setTextColor(status.color == StatusColor::Available      ? colorAvailable_
                               : status.color == StatusColor::NotAvailable ? colorNotAvailable_
                                                                           : colorPossiblyAvailable_);
    systemIcon_->setAlpha(status.iconOpacity);
    switch (connection_->operatingSystem()) {
    case 1: systemIcon_->setImage(OVStyleKit::imageOfIconMac()); break;
    case 2: systemIcon_->setImage(OVStyleKit::imageOfIconPC()); break;
    case 3: systemIcon_->setImage(OVStyleKit::imageOfIconLinux()); break;
    default: systemIcon_->setImage(OVStyleKit::imageOfIconUknownSystem()); break;
    }
    setNeedsLayout();
}

void OVConnectionCell::prepareForReuse()
{
    // Blanks the row and ends the observation of the old record, so its later changes no longer
    // reach this cell.
    setConnection(nullptr);
    OVTableViewCell::prepareForReuse();
}

void OVConnectionCell::addRules(OVLayoutBuilder& b)
{
    addIconAndLinesRules(b, systemIcon_, nameLabel_, statusLabel_);
    b.view(nameLabel_)->top()->equals()->container()->top();
    // Tied to the name's bottom, so a name that wraps to its second line takes the status down
    // with it.
    b.view(statusLabel_)->top()->equals()->view(nameLabel_)->bottom()->plus(float(verticalSpacing()));
    // Name and status are always centred on the icon as one group.
    addLinesCentredOnIcon(b, systemIcon_, nameLabel_, statusLabel_);
}
