#pragma once
// The add-server screen, shown in the modal settings container: a server is added by its PIN
// (which the tracker turns into the server's id, remote id and certificate hash) or by a typed
// host and port. What the user types is checked before anything is made: the host is trimmed and
// must be a host name or an IP literal, the port a whole number 1...65535, the PIN loses all
// whitespace and keeps to the PIN alphabet. In the remote-id update mode a PIN of a saved server
// only updates that server's remote id. Main thread only.

#include "Platform/UI/TableView.h"
#include "Platform/UI/TextField.h"
#include "Source/ui-framework/OVModalSettingsContentController.h"
#include "Source/ui-framework/OVTableView.h"

#include <memory>
#include <string>

class OVButton;
class OVTabPanel;

class OVAddConnectionController : public OVModalSettingsContentController,
                                  public ui::TableViewDataSource,
                                  public OVTableViewDelegate,
                                  public ui::TextFieldDelegate {
public:
    static constexpr int32_t kDefaultPort = 45633;
    // Wide enough for both tab titles whole and for the bar's Cancel to stand clear of the title.
    static constexpr double kContentWidth = 300;
    // The fields' inset from the form's sides; the rows' rules keep within it too.
    static constexpr double kFieldInset = 12;
    static constexpr double kCloseDelay = 0.3;
    static constexpr double kSuccessAlertDelay = 0.6;

    OVAddConnectionController();
    ~OVAddConnectionController() override;
    const char* className() const override { return "OVAddConnectionController"; }

    void loadView() override;
    void viewDidLoad() override;
    void willBeginAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void didEndAppearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;
    void willBeginDisappearanceTransition(const std::shared_ptr<OVViewControllerTransition>& transition) override;

    bool remoteIdUpdateMode() const { return remoteIdUpdateMode_; }
    void setRemoteIdUpdateMode(bool mode) { remoteIdUpdateMode_ = mode; }
    int mode() const { return mode_; }

    void updateHeight();
    void updateFirstResponder();
    void tabChanged();
    void addTapped();
    void cancelTapped();
    void close();
    // The PIN field's text without any whitespace.
    std::string getServerPin() const;
    void showValidationError(const std::string& message);

    // The form's parts.
    const std::shared_ptr<OVTabPanel>& tabPanel() const { return tabPanel_; }
    const std::shared_ptr<OVTableView>& tableView() const { return tableView_; }
    const std::shared_ptr<ui::TextField>& serverPinField() const { return serverPinField_; }
    const std::shared_ptr<ui::TextField>& hostField() const { return hostField_; }
    const std::shared_ptr<ui::TextField>& portField() const { return portField_; }
    const std::shared_ptr<OVButton>& addButton() const { return addButton_; }
    bool isClosing() const { return closing_; }

    // Table.
    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<double> heightForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;

    // Fields: the return key adds.
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    void addManually();
    void addByPin();
    void pinResolved(const std::string& pin, const std::string& serverId, const std::string& remoteId,
                     const std::string& certificateHash);
    std::shared_ptr<ui::TableCell> cellForSection(int64_t section) const;

    std::shared_ptr<OVTabPanel> tabPanel_;
    std::shared_ptr<OVTableView> tableView_;
    std::shared_ptr<ui::TableCell> serverPinCell_, manualEntryCell_, addCell_;
    std::shared_ptr<ui::TextField> serverPinField_, hostField_, portField_;
    std::shared_ptr<OVButton> addButton_;
    int mode_ = 0;
    bool remoteIdUpdateMode_ = false;
    bool closing_ = false;
    bool resolving_ = false;
};
