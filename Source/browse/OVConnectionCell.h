#pragma once
// The row of one server in the main menu's server list: the server's name, a line telling
// whether and how it can be reached (coloured by that), and its operating system's icon, dimmed
// while the server is not available. The row follows its record: a change of the name or of
// either status updates it on the next turn of the main loop. Main thread only.

#include "Platform/Graphics/Color.h"
#include "Platform/Foundation/Object.h"
#include "Source/browse/OVIconTextRowCell.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class ImageView;
class Label;
}
class OVConnectionConfiguration;

class OVConnectionCell : public OVIconTextRowCell {
public:
    OVConnectionCell(Style style = Style::Default, std::string reuseIdentifier = "");
    ~OVConnectionCell() override;
    const char* className() const override { return "OVConnectionCell"; }

    // What the status line says for a record, first match wins.
    enum class StatusColor { Available, NotAvailable, PossiblyAvailable };
    struct Status {
        std::string text;
        StatusColor color;
        double iconOpacity;
    };
    static Status statusFor(const OVConnectionConfiguration& connection);

    const std::shared_ptr<OVConnectionConfiguration>& connection() const { return connection_; }
    // The same record again changes nothing; another one is shown and observed instead.
    void setConnection(std::shared_ptr<OVConnectionConfiguration> connection);

    const gfx::Color& colorAvailable() const { return colorAvailable_; }
    void setColorAvailable(const gfx::Color& c) { colorAvailable_ = c; }
    const gfx::Color& colorNotAvailable() const { return colorNotAvailable_; }
    void setColorNotAvailable(const gfx::Color& c) { colorNotAvailable_ = c; }
    const gfx::Color& colorPossiblyAvailable() const { return colorPossiblyAvailable_; }
    void setColorPossiblyAvailable(const gfx::Color& c) { colorPossiblyAvailable_ = c; }

    const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
    const std::shared_ptr<ui::Label>& statusLabel() const { return statusLabel_; }
    const std::shared_ptr<ui::ImageView>& systemIcon() const { return systemIcon_; }

    // Shows the record as it is now.
    void update();
    void prepareForReuse() override;

protected:
    void addRules(OVLayoutBuilder& builder) override;

private:
    void stopObserving();

    std::shared_ptr<ui::Label> nameLabel_;
    std::shared_ptr<ui::Label> statusLabel_;
    std::shared_ptr<ui::ImageView> systemIcon_;
    gfx::Color colorAvailable_ = gfx::Color(0.3, 0.85, 0.4, 1);
    gfx::Color colorNotAvailable_ = gfx::Color(0.9, 0.3, 0.25, 1);
    gfx::Color colorPossiblyAvailable_ = gfx::Color(0.8, 0.8, 0.8, 1);
    std::shared_ptr<OVConnectionConfiguration> connection_;
    std::vector<fnd::Object::ObservationToken> observations_;
    bool updateScheduled_ = false;
};
