#pragma once
// The table's data source in front of a screen's real one: sections and index paths are mapped to
// model coordinates on the way in and back to table coordinates on the way out. Callbacks the real
// data source leaves to the platform default get that default through the proxy.

#include "Platform/Foundation/Object.h"
#include "Platform/UI/TableView.h"

#include <memory>

class OVTableViewWrapper;

class OVTableViewWrapperDataSource : public fnd::Object, public ui::TableViewDataSource {
public:
    OVTableViewWrapperDataSource(std::weak_ptr<ui::TableViewDataSource> dataSource, OVTableViewWrapper* wrapper);
    const char* className() const override { return "OVTableViewWrapperDataSource"; }

    std::shared_ptr<ui::TableViewDataSource> dataSource() const { return dataSource_.lock(); }
    // The wrapper owns its proxies and clears this when it goes.
    OVTableViewWrapper* wrapper() const { return wrapper_; }
    void setWrapper(OVTableViewWrapper* wrapper) { wrapper_ = wrapper; }

    int64_t numberOfSections(ui::TableView& table) override;
    int64_t numberOfRows(ui::TableView& table, int64_t section) override;
    std::shared_ptr<ui::TableCell> cellForRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    std::optional<std::string> titleForHeader(ui::TableView& table, int64_t section) override;
    std::optional<std::string> titleForFooter(ui::TableView& table, int64_t section) override;
    bool canEditRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void commitEditingStyle(ui::TableView& table, ui::TableCell::EditingStyle style, const ui::IndexPath& indexPath) override;
    bool canMoveRow(ui::TableView& table, const ui::IndexPath& indexPath) override;
    void moveRow(ui::TableView& table, const ui::IndexPath& from, const ui::IndexPath& to) override;
    std::vector<std::string> sectionIndexTitles(ui::TableView& table) override;
    int64_t sectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int64_t index) override;

private:
    std::weak_ptr<ui::TableViewDataSource> dataSource_;
    OVTableViewWrapper* wrapper_;
};
