#pragma once
// Alerts with blocks. The dismiss block gets the position of the tapped button among the
// other buttons; the cancel block runs for the cancel button.

#include "Platform/UI/Alert.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using OVAlertDismissBlock = std::function<void(int64_t buttonPosition)>;
using OVAlertCancelBlock = std::function<void()>;

// A new alert, not yet shown: the cancel button (when given) first, then one button per
// other title in order. Empty blocks are replaced by ones that do nothing.
std::shared_ptr<ui::Alert> ovAlertViewWithTitle(std::optional<std::string> title, const std::string& message,
                                                std::optional<std::string> cancelButtonTitle,
                                                const std::vector<std::string>& otherButtonTitles,
                                                OVAlertDismissBlock onDismiss, OVAlertCancelBlock onCancel);
// A plain alert with only a cancel button and no blocks.
std::shared_ptr<ui::Alert> ovAlertViewWithTitle(std::optional<std::string> title, const std::string& message,
                                                std::optional<std::string> cancelButtonTitle);
// The same with the cancel title "Dismiss" (from the bundle's strings table).
std::shared_ptr<ui::Alert> ovAlertViewWithTitle(std::optional<std::string> title, const std::string& message);

// The alerts' dismissal: the cancel index runs the cancel block; any other index runs the
// dismiss block with the index less one (0 for the first other button when there is a
// cancel button; -1 for the first button of an alert without one).
void ovAlertViewDidDismissWithButtonIndex(ui::Alert& alert, int64_t buttonIndex);

OVAlertDismissBlock ovDismissBlock(const ui::Alert& alert);
void ovSetDismissBlock(ui::Alert& alert, OVAlertDismissBlock block);
OVAlertCancelBlock ovCancelBlock(const ui::Alert& alert);
void ovSetCancelBlock(ui::Alert& alert, OVAlertCancelBlock block);
