#pragma once

#include "Source/media/OVSynchronizedSharedDataManager.h"
#include "Source/ui-framework/OVViewControllerTransition.h"

#include <functional>
#include <memory>
#include <optional>

// A pane's registration for changes of its item's settings while it is on screen: started when
// the pane begins to appear, ended by an appearance that was cancelled, by a disappearance that
// was carried through, or with the pane.
class OVSettingsPaneItemWatch {
public:
    OVSettingsPaneItemWatch() = default;
    OVSettingsPaneItemWatch(const OVSettingsPaneItemWatch&) = delete;
    OVSettingsPaneItemWatch& operator=(const OVSettingsPaneItemWatch&) = delete;
    ~OVSettingsPaneItemWatch() { stop(); }

    // Ends the last registration, then registers the block for the item.
    void start(std::function<void()> block, const std::shared_ptr<Orvane_OVItem>& item)
    {
        stop();
        auto manager = OVSynchronizedSharedDataManager::instance();
        manager_ = manager;
        token_ = manager->registerItemChangeNotification(std::move(block), item);
    }
    void stop()
    {
        if (!token_) return;
        const int32_t token = *token_;
        token_.reset();
        if (auto manager = manager_.lock()) manager->unregisterNotification(token);
        manager_.reset();
    }
    void appearanceEnded(const std::shared_ptr<OVViewControllerTransition>& transition)
    {
        if (transition && transition->transitionCancelled()) stop();
    }
    void disappearanceEnded(const std::shared_ptr<OVViewControllerTransition>& transition)
    {
        if (!transition || !transition->transitionCancelled()) stop();
    }
    const std::optional<int32_t>& token() const { return token_; }

private:
    std::optional<int32_t> token_;
    std::weak_ptr<OVSynchronizedSharedDataManager> manager_;
};
