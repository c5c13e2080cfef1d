#pragma once
// What a screen asks to be done with a server item: download it, delete its downloaded copy, or
// show its menu. Until the real actions exist this stand-in records every call (for the screens'
// tests and the automation's dump) and does nothing else; a deletion's completion is kept so that
// a caller (a test, the automation) can run it as the real action would once the file is gone.
// Main thread only.

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Orvane_OVItem;
class OVItemHolder;
namespace ui {
class View;
}

class OVItemActions {
public:
    struct Call {
        std::string action;  // "download", "delete", "more"
        std::shared_ptr<Orvane_OVItem> item;
        std::weak_ptr<ui::View> view;
        std::weak_ptr<ui::View> thumbnailView;
        std::weak_ptr<OVItemHolder> itemHolder;
        bool longPress = false;
        std::function<void()> done;  // a deletion's completion
    };

    static void downloadTappedForItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<ui::View>& button,
                                      bool longPress);
    static void deleteTappedForItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<ui::View>& button,
                                    std::function<void()> done);
    static void showMoreMenuForItem(const std::shared_ptr<Orvane_OVItem>& item, const std::shared_ptr<OVItemHolder>& holder,
                                    const std::shared_ptr<ui::View>& fromView,
                                    const std::shared_ptr<ui::View>& thumbnailView);

    // The recorded calls, oldest first.
    static const std::vector<Call>& calls();
    static void resetForTesting();
};
