#pragma once
// The process-wide cache behind OVItemSettings and OVItemStreamSettings: item object (held weakly,
// so an entry goes with its item) to its settings object (held strongly), guarded by its own lock.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "Platform/Foundation/NotificationCenter.h"
#include "Source/media/Orvane_OVItem.h"

// Posted (no object) when settings or a stream choice of an item arrive from the server; the user
// info names the item's settings identifier.
constexpr const char* kOVItemSettingsChangeNotification = "OVSynchronizedSharedDataManagerItemDidChangeNotification";
constexpr const char* kOVItemSettingsChangeItemIdKey = "OVSynchronizedSharedDataManagerItemIdKey";

template <class Settings>
class OVItemSettingsCache {
public:
    std::shared_ptr<Settings> find(const std::shared_ptr<Orvane_OVItem>& item)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = entries_.find(item.get());
        if (it == entries_.end()) return nullptr;
        // An entry of an item that went away (and whose address came back) is stale.
        if (it->second.item.lock() != item) {
            entries_.erase(it);
            return nullptr;
        }
        return it->second.settings;
    }

    // The later insert wins.
    void insert(const std::shared_ptr<Orvane_OVItem>& item, std::shared_ptr<Settings> settings)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (entries_.size() >= sweepAt_) {
            std::erase_if(entries_, [](const auto& entry) { return entry.second.item.expired(); });
            sweepAt_ = std::max<size_t>(64, entries_.size() * 2);
        }
        entries_[item.get()] = Entry{item, std::move(settings)};
    }

    // Drops the entries of items with that settings identifier, except the given object.
    void removeForId(const std::string& settingsId, const Settings* except)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::erase_if(entries_, [&](const auto& entry) {
            auto item = entry.second.item.lock();
            if (!item) return true;
            return entry.second.settings.get() != except && item->identifierForSettings() == settingsId;
        });
    }

    // Drops the cached objects of the item that a change from the server names, so the next
    // request reads the store again. Observes anew when called again (after a test reset the
    // notification centre).
    void startObserving()
    {
        auto& center = fnd::NotificationCenter::defaultCenter();
        std::lock_guard<std::mutex> lock(observeMutex_);
        if (token_) center.remove(token_);
        token_ = center.observe(kOVItemSettingsChangeNotification, nullptr, [this](const fnd::Notification& note) {
            const fnd::Value& id = note.userInfo[kOVItemSettingsChangeItemIdKey];
            if (id.isString()) removeForId(id.asString(), nullptr);
        });
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

private:
    struct Entry {
        std::weak_ptr<Orvane_OVItem> item;
        std::shared_ptr<Settings> settings;
    };
    std::mutex mutex_;
    std::mutex observeMutex_;
    fnd::NotificationCenter::Token token_ = 0;
    std::map<const Orvane_OVItem*, Entry> entries_;
    size_t sweepAt_ = 64;
};
