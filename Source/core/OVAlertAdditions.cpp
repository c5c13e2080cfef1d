/*
 * Adds block callbacks to ui::Alert by storing them with the alert under two keys. The factory
 * that takes blocks installs a dismiss handler, which sends the button index to
 * ovAlertViewDidDismissWithButtonIndex; that function looks up the matching block and runs it. The
 * two shorter factories install neither blocks nor a handler.
 */
#include "Source/core/OVAlertAdditions.h"

#include "Platform/Foundation/Bundle.h"

namespace {

constexpr const char* kDismissBlockKey = "ovDismissBlock";
constexpr const char* kCancelBlockKey = "ovCancelBlock";

// The block kept with the alert under the key; empty when there is none.
template <class Block>
Block storedBlock(const ui::Alert& alert, const char* key)
{
    // The pointer form of any_cast gives nullptr for an empty value or another type, so a missing
    // block becomes an empty function instead of an exception. Setter and getter must use the same
    // block type, or the lookup finds nothing.
    auto value = alert.associatedValue(key);
    if (auto* block = std::any_cast<Block>(&value)) return *block;
    return {};
}

}  // namespace

OVAlertDismissBlock ovDismissBlock(const ui::Alert& alert)
{
    return storedBlock<OVAlertDismissBlock>(alert, kDismissBlockKey);
}

void ovSetDismissBlock(ui::Alert& alert, OVAlertDismissBlock block)
{
    alert.setAssociatedValue(kDismissBlockKey, std::move(block));
}

OVAlertCancelBlock ovCancelBlock(const ui::Alert& alert)
{
    return storedBlock<OVAlertCancelBlock>(alert, kCancelBlockKey);
}

void ovSetCancelBlock(ui::Alert& alert, OVAlertCancelBlock block)
{
    alert.setAssociatedValue(kCancelBlockKey, std::move(block));
}

std::shared_ptr<ui::Alert> ovAlertViewWithTitle(std::optional<std::string> title, const std::string& message,
                                                std::optional<std::string> cancelButtonTitle,
                                                const std::vector<std::string>& otherButtonTitles,
                                                OVAlertDismissBlock onDismiss, OVAlertCancelBlock onCancel)
{
    auto alert = std::make_shared<ui::Alert>(std::move(title), message, std::move(cancelButtonTitle), otherButtonTitles);
    if (!onDismiss) onDismiss = [](int64_t) {};
    if (!onCancel) onCancel = [] {};
    ovSetDismissBlock(*alert, std::move(onDismiss));
    ovSetCancelBlock(*alert, std::move(onCancel));
    // The handler receives the alert as an argument and captures nothing, so the alert does not
    // keep itself alive through it.
    alert->setDismissHandler(
        [](ui::Alert& a, int64_t buttonIndex) { ovAlertViewDidDismissWithButtonIndex(a, buttonIndex); });
    return alert;
}

std::shared_ptr<ui::Alert> ovAlertViewWithTitle(std::optional<std::string> title, const std::string& message,
                                                std::optional<std::string> cancelButtonTitle)
{
    return std::make_shared<ui::Alert>(std::move(title), message, std::move(cancelButtonTitle),
                                       std::vector<std::string>{});
}

std::shared_ptr<ui::Alert> ovAlertViewWithTitle(std::optional<std::string> title, const std::string& message)
{
    return ovAlertViewWithTitle(std::move(title), message, fnd::Bundle::main().localizedString("Dismiss"));
}

void ovAlertViewDidDismissWithButtonIndex(ui::Alert& alert, int64_t buttonIndex)
{
    // A negative cancel index matches no button, so every dismissal then goes to the dismiss
    // block.
    if (alert.cancelButtonIndex() >= 0 && buttonIndex == alert.cancelButtonIndex()) {
        if (auto block = ovCancelBlock(alert)) block();
        return;
    }
    // With the cancel button at index 0 and two others at 1 and 2, tapping the last passes 1, its
    // position in otherButtonTitles.
    if (auto block = ovDismissBlock(alert)) block(buttonIndex - 1);
}
