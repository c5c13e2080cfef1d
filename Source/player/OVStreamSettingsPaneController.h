#pragma once
// What the sound and subtitles panes share: a "Language" section listing the item's streams of one
// type (the chosen one marked) with a last row that chooses none, then an "Options" section whose
// first row opens the sync pane (where the server offers it) and whose last opens the preferred
// languages. Choosing another stream saves it at once and asks for a restart through the pane's
// own hook; one option row carries an info button. The item's settings are read afresh on every
// refresh. Table positions are model positions: hidden rows are counted in. Main thread only.

#include "Source/player/OVSettingsPaneController.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVItemSettings;
class OVItemStreamSettings;
class OVMediaInfo;
class OVMediaInfoStream;
class OVSelectableSettingsTableViewCellWithLabel;

class OVStreamSettingsPaneController : public OVSettingsPaneController {
public:
    ~OVStreamSettingsPaneController() override;

    // --- kept cells and settings ---
    const std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel>& preferredLanguagesCell() const
    {
        return preferredLanguagesCell_;
    }
    const std::shared_ptr<OVItemSettings>& itemSettings() const { return itemSettings_; }
    const std::shared_ptr<OVItemStreamSettings>& streamSettings() const { return streamSettings_; }

    // --- life cycle ---
    // Registers the label rows and makes the preferred languages row; the pane adds its options.
    void viewDidLoad() override;
    // Row visibility, control states and value texts from the current settings (the next reload
    // shows hidden rows).
    virtual void updateUI() = 0;

    // --- table ---
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> estimatedHeightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void didSelectRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    // The info row's button: "Info" with the list's text.
    void accessoryButtonTapped(ui::TableView& table, const ui::IndexPath& indexPath) override;

protected:
    using StreamTitle = std::string (*)(const OVMediaInfoStream& stream);
    // What one pane's stream list is.
    struct StreamList {
        int32_t type;           // the streams' type in the item's media information
        StreamTitle title;      // a stream row's title
        const char* noneTitle;  // the row after the streams
        int64_t optionRows;     // the option section's rows (the sync row first, the languages row last)
        const char* infoText;   // the info button's alert text
        // The chosen stream in the item's stream settings, its name, and a new name.
        std::shared_ptr<OVMediaInfoStream> (OVItemStreamSettings::*chosen)() const;
        const std::optional<std::string>& (OVItemStreamSettings::*chosenName)() const;
        void (OVItemStreamSettings::*setChosenName)(std::optional<std::string> name);
    };
    explicit OVStreamSettingsPaneController(const StreamList& list);

    // The option section's cell of a row, made ready to show (none past the last).
    virtual std::shared_ptr<ui::TableCell> optionCell(int64_t row) = 0;
    // The option row that carries the info button.
    virtual std::shared_ptr<ui::TableCell> infoCell() const = 0;
    // A tapped option row other than the sync and preferred languages rows.
    virtual void optionSelected(int64_t /*row*/) {}
    // Another stream was chosen and saved, and the table shows it: the pane restarts playback.
    virtual void streamChanged() = 0;

    // Reads the item's settings again and shows them.
    void refresh() override;
    // The text of a sync delay in seconds: empty for none, "-0.25s" (the number's own sign) or "+0.25s".
    static std::string offsetText(double seconds);

    std::shared_ptr<OVSelectableSettingsTableViewCellWithLabel> preferredLanguagesCell_;
    std::shared_ptr<OVItemSettings> itemSettings_;
    std::shared_ptr<OVItemStreamSettings> streamSettings_;

private:
    // The item's streams with their titles. Made again when `reread` (the table counts its rows:
    // every reload) or when the item's media information is another; the rows of one reload share them.
    struct StreamRows {
        std::shared_ptr<OVMediaInfo> info;
        std::vector<std::shared_ptr<OVMediaInfoStream>> streams;
        std::vector<std::string> titles;
        // The stream a row stands for; none for the row after the streams.
        std::shared_ptr<OVMediaInfoStream> stream(int64_t row) const;
    };
    const StreamRows& streamRows(bool reread = false);
    // A row of the list: the stream's title (the none title after the streams), the chosen one
    // marked, no value text.
    std::shared_ptr<ui::TableCell> streamRowCell(ui::TableView& table, const ui::IndexPath& indexPath);
    void pushSyncPane();
    void pushLanguagesPane();

    const StreamList list_;
    StreamRows streamRows_;
    // Measured rows of the list by title and table width.
    std::map<std::string, double> streamRowHeights_;
};
