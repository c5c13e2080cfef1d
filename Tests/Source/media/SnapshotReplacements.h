#pragma once
// Items read on another thread while the main thread posts replaced snapshots, for the suites of what
// reads items (from JSON, from answers, from the store): each item joins the live items only once it is
// whole, so every one read takes the replacement posted after it (and under ThreadSanitizer the two
// threads never touch a field together).

#include "Platform/Foundation/NotificationCenter.h"
#include "Source/media/OVBuffer.h"
#include "Source/media/OVPropertyKeys.h"
#include "Source/media/OVThumbnailCache.h"
#include "Source/media/Orvane_OVItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace media_test {

// Posts the thumbnail cache's replacement notice as the cache posts it, from the calling thread: the
// snapshot `hash` of the items whose playback-state identifier is `identifier` is now `thumbnail`.
inline void postReplacement(const std::string& identifier, const std::string& hash, std::shared_ptr<OVBuffer> thumbnail)
{
    fnd::Value userInfo;
    userInfo[OVThumbnailCacheUserInfoHashKey] = hash;
    userInfo[OVThumbnailCacheUserInfoItemIdentifierKey] = identifier;
    OVDictionary context{{OVThumbnailCacheUserInfoHashKey, OVValue(hash)},
                         {OVThumbnailCacheUserInfoItemIdentifierKey, OVValue(identifier)},
                         {OVThumbnailCacheUserInfoThumbnailKey, OVValue(std::move(thumbnail))}};
    fnd::NotificationCenter::defaultCenter().post(OVThumbnailCacheDidReplaceThumbnailNotification, nullptr,
                                                  std::move(userInfo), std::move(context));
}

using Items = std::vector<std::shared_ptr<Orvane_OVItem>>;

// `rounds` times on another thread, `read` adds what it reads to the items, while this thread posts
// replacements of the snapshot (`identifier`, `hash`); then one more: every item read holds that one.
inline void expectReadItemsTakeTheLastReplacement(int rounds, const std::function<void(Items&)>& read,
                                                  const std::string& identifier, const std::string& hash,
                                                  size_t expectedItems)
{
    Items items;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int i = 0; i < rounds; ++i) read(items);
        done = true;
    });
    int round = 0;
    while (!done) postReplacement(identifier, hash, OVBuffer::bufferWithData(fnd::Data{uint8_t(++round)}, "image/jpeg"));
    reader.join();
    auto last = OVBuffer::bufferWithData(fnd::Data{0}, "image/jpeg");
    postReplacement(identifier, hash, last);
    ASSERT_EQ(items.size(), expectedItems);
    for (const auto& item : items) {
        ASSERT_TRUE(item);
        const OVValue* snapshot = item->mediaInfo()->property(kOVPropertySnapshot);
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->buffer(), last);
    }
}

}  // namespace media_test
