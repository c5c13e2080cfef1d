#include "Source/player/OVSettingsPanePushes.h"

#include "Source/browse/OVSubtitlesEncodingController.h"
#include "Source/browse/OVVideoDetailSettingsController.h"
#include "Source/player/OVAudioSubtitleSyncController.h"
#include "Source/player/OVLanguageSettingsController.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Label.h"
#include "Source/core/OVExecution.h"
#include "Platform/UI/Styler.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

std::shared_ptr<OVVideoDetailSettingsController> ovMakeAudioSubtitleSyncPane(
    const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVVideoDetailSettingsControllerDelegate>& host)
{
    auto sync = OVViewController::controllerFromNib<OVAudioSubtitleSyncController>();
    sync->setItem(item);
    sync->setDelegate(host);
    return sync;
}

std::shared_ptr<OVVideoDetailSettingsController> ovMakeLanguageSettingsPane()
{
    return OVViewController::controllerFromNib<OVLanguageSettingsController>();
}

std::shared_ptr<OVVideoDetailSettingsController> ovMakeSubtitlesEncodingPane(
    const std::optional<std::string>& selectedEncoding,
    std::function<void(const std::optional<std::string>& code)> selectionChanged)
{
    auto list = OVViewController::controllerFromNib<OVSubtitlesEncodingController>();
    list->setShowDefaultValue(true);
    list->setSelectedEncoding(selectedEncoding);
    list->setSelectionChangedBlock(std::move(selectionChanged));
    return list;
}

void ovMarkChosenRow(OVSettingsTableViewCellWithLabel& cell, bool chosen)
{
    auto& title = *cell.titleLabel();
    cell.setAccessoryType(chosen ? ui::TableCell::AccessoryType::Checkmark : ui::TableCell::AccessoryType::None);
    // Stream titles carry "selected" or no class at all (a fresh cell's "title" goes too, so
    // that every stream row looks alike).
    const std::string wanted = chosen ? "selected" : "";
    if (ui::style::styleClass(title) == wanted) return;
    ui::style::setStyleClass(title, wanted);
    // Styled before with its old class: the title takes the stylesheet again before it shows.
    ui::style::Styler::defaultStyler().setNeedsUpdateStyling(title);
}

void ovStyleRowForDisplay(ui::TableCell& cell)
{
    auto& styler = ui::style::Styler::defaultStyler();
    // A row styles itself whole the first time it shows; later only the parts marked since.
    if (!styler.isStyled(cell)) styler.markTreeForRestyling(cell);
    styler.restyleTreeNow(cell);
}

void ovRunObservationOnMainThread(const char* what, std::function<void()> work)
{
    if (fnd::RunLoop::isMainThread()) {
        work();
        return;
    }
    fnd::Console::logf("%s arrived off the main thread; handled on the main thread", what);
    ovRunOnMainThread(std::move(work));
}

void ovSetTextIfChanged(ui::Label& label, const std::string& text)
{
    if (label.text() != text) label.setText(text);
}
