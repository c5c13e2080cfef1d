#include "Source/browse/OVConversionSettingsPanes.h"

#include "Platform/UI/Label.h"
#include "Platform/UI/TableCell.h"
#include "Platform/UI/TableView.h"
#include "Platform/UI/View.h"
#include "Source/browse/OVSettingsPaneStyling.h"
#include "Source/ui-framework/OVActionSheet.h"
#include "Source/ui-framework/OVTableView.h"
#include "Source/ui-framework/OVTableViewWrapper.h"
#include "Source/widgets/OVSettingsTableViewCell.h"

#include <algorithm>

namespace {
constexpr double kEstimatedRowHeight = 44;

// A label row whose value keeps its whole text while the title keeps a little room: a longer
// title wraps instead ("MPEG Audio" beside "Keep for Direct Streaming" on a phone), so neither is
// cut short. It is the same kind of row for the stylesheet.
class ConversionPaneRow : public OVSelectableSettingsTableViewCellWithLabel {
public:
    static constexpr float kMinTitleWidth = 60;
    using OVSelectableSettingsTableViewCellWithLabel::OVSelectableSettingsTableViewCellWithLabel;
    float minDetailWidthForContainerSize(gfx::Size size) const override
    {
        const auto insets = contentInsetsForContainerSize(size);
        const double room = size.width - insets.left - insets.right - minDetailSpacingForContainerSize(size) - kMinTitleWidth;
        const double value = std::max(0.0, double(label()->intrinsicContentSize().width));
        return float(std::max(0.0, std::min(value, room)));
    }
    float maxDetailWidthForContainerSize(gfx::Size size) const override
    {
        return std::max(OVSettingsTableViewCellWithLabel::maxDetailWidthForContainerSize(size),
                        minDetailWidthForContainerSize(size));
    }
};
}  // namespace

std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> ovConversionPaneRow(const std::string& title,
                                                                                const std::string& value)
{
    auto cell = OVSettingsTableViewCellWithLabel::cellWithTitle<ConversionPaneRow>("");
    // Names from the tables (and any a rule carries) are set as text, never as a format or markup.
    cell->titleLabel()->setText(title);
    cell->label()->setText(value);
    // The value keeps to the row's right edge also when the title wraps beside it.
    cell->label()->setTextAlignment(ui::TextAlignment::Right);
    return cell;
}

void ovSetTitleStyleClass(OVSelectableSettingsTableViewCellWithLabel& cell, const char* styleClass, bool on)
{
    auto& title = *cell.titleLabel();
    if (on)
        ui::style::addStyleClass(title, styleClass);
    else
        ui::style::removeStyleClass(title, styleClass);
}

void ovPrepareConversionPaneRow(ui::TableCell& cell, const std::optional<gfx::Color>& background)
{
    ovStyleSettingsPaneTree(cell);
    ui::View::performWithoutAnimation([&] { cell.setBackgroundColor(background); });
}

void ovPrepareConversionPaneSectionTitle(ui::View& view)
{
    view.setBackgroundColor(gfx::Color::clear());
    ui::style::addStyleClass(view, "header");
    ovStyleSettingsPaneTree(view);
}

double ovConversionPaneRowHeight(ui::TableView& table, const std::shared_ptr<ui::TableCell>& cell)
{
    auto settings = std::dynamic_pointer_cast<OVSettingsTableViewCell>(cell);
    if (!settings) return kEstimatedRowHeight;
    // Styled first: the row's height follows from the stylesheet's fonts.
    ovStyleSettingsPaneTree(*settings);
    return settings->heightForTableView(table);
}

void ovDeselectAfterTap(OVTableView* table)
{
    if (table) table->deselectCurrentlySelectedCell();
}

void ovConfirmReset(const std::shared_ptr<OVTableViewWrapper>& wrapper, const std::shared_ptr<ui::View>& fallbackView,
                    int64_t section, const std::string& question, const std::string& resetButton,
                    std::function<void()> reset)
{
    const ui::IndexPath row{section, 0};
    auto cell = wrapper ? wrapper->cellForRowAtIndexPath(row) : nullptr;
    std::weak_ptr<OVTableViewWrapper> weak = wrapper;
    auto settle = [weak, row] {
        auto table = weak.lock();
        if (table && table->indexPathForSelectedRow() == row) table->deselectRowAtIndexPath(row, true);
    };
    auto sheet = std::make_shared<OVActionSheet>(question);
    const int64_t destructive = sheet->addButtonWithTitle(resetButton, [weak, reset, settle] {
        if (reset) reset();
        if (auto table = weak.lock()) table->tableView()->reloadData();
        settle();
    });
    sheet->setDestructiveButtonIndex(destructive);
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle("Cancel", settle));
    if (cell)
        sheet->showFromRect(cell->bounds(), cell, true);
    else if (fallbackView)
        sheet->showInView(fallbackView);
}
