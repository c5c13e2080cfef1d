// A scrubbing preview as the server's message session delivers it: the input is a JSON payload (after a
// two-byte length) and the bytes of one attachment (the rest), named "imageData" unless the first byte is
// odd, handled as the program handles a message of the namespace during a drag on a tablet. Whatever the
// bytes: no crash, a shown picture is one the caps allow, and the time a release would seek to is either
// none (-1) or a finite time of 0 or more.
// fuzz-link: app_player
// fuzz-max-len: 4195000
#include "Source/player/OVScrubbingPreview.h"

#include "Platform/Graphics/Image.h"
#include "Platform/UI/ImageView.h"
#include "Platform/UI/View.h"
#include "Source/connection/OVTethraMessage.h"
#include "Source/media/Orvane_OVItem.h"
#include "Source/playback/OVPlayerItem.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto preview = std::make_shared<OVScrubbingPreview>();
    static const auto knob = std::make_shared<ui::View>(gfx::Rect{0, 0, 30, 30});
    static const auto playerItem = [] {
        auto item = std::make_shared<Orvane_OVItem>();
        item->setItemId("v-0123456789abcdef");
        auto record = std::make_shared<OVPlayerItem>();
        record->setItem(item);
        record->setItemType(OVPlayerItem::kItemTypeDirectStream);
        return record;
    }();
    if (size < 3) return 0;
    // A fresh step: nothing shown for it yet.
    preview->itemDidScrubTo(playerItem, 12.5f, knob, {});

    const bool otherName = data[0] & 1;
    const size_t length = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
    auto message = std::make_shared<OVTethraMessage>(std::string(kOVScrubbingPreviewNamespace),
                                                     std::string(reinterpret_cast<const char*>(data + 3), length));
    const uint8_t* attachment = data + 3 + length;
    message->setAttachments({{otherName ? "image" : "imageData", fnd::Data(attachment, data + size)}});
    preview->processMessage(message);

    const double t = preview->lastSnapshotTimestamp();
    if (t != -1.0 && !(std::isfinite(t) && t >= 0)) std::abort();
    if (t != -1.0) {
        // Shown: at most twice 350 points at scale 2 a side, from at most 4 MB.
        auto view = preview->imageView();
        auto image = view ? view->image() : nullptr;
        if (!image || otherName || size - 3 - length > kOVScrubbingPreviewMaxImageBytes) std::abort();
        if (image->pixelWidth() > 1400 || image->pixelHeight() > 1400) std::abort();
    }
    return 0;
}
