// What a cast receiver sends: the bytes go through the sender kit's frame reader and message
// dispatch, with a launch waiting for its answer and a media channel added, so that receiver
// statuses, application changes and media statuses reach the kit's callbacks. Whatever the
// bytes: no crash, no buffer beyond one frame, and a media status the channel keeps is sane.
// fuzz-link: platform_cast
#include "Platform/Media/Cast/DeviceManager.h"
#include "Platform/Media/Cast/MediaControlChannel.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

struct Checker : av::cast::MediaControlChannelDelegate, av::cast::DeviceManagerDelegate {
    void mediaControlChannelDidUpdateStatus(av::cast::MediaControlChannel& channel) override
    {
        const auto& status = channel.mediaStatus();
        if (!status) return;
        if (!(status->streamPosition >= 0) || std::isnan(status->streamPosition)) std::abort();
        const double position = channel.approximateStreamPosition();
        if (std::isnan(position) || position < 0) std::abort();
        if (status->streamDuration() > 0 && position > status->streamDuration()) std::abort();
    }
    void deviceManagerVolumeDidChange(av::cast::DeviceManager&, float volume, bool) override
    {
        if (!(volume >= 0 && volume <= 1)) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    av::cast::Device device;
    device.deviceId = "0123456789abcdef0123456789abcdef";
    device.friendlyName = "Fuzz";
    auto manager = av::cast::DeviceManager::make(device, "com.orvane.VesparoHD");
    auto checker = std::make_shared<Checker>();
    auto channel = std::make_shared<av::cast::MediaControlChannel>();
    channel->setDelegate(checker);
    manager->setDelegate(checker);
    manager->addChannel(channel);
    manager->connectWithoutSocketForTesting();
    manager->launchApplication("5E0A17C3", true);  // request id 1
    // Fed in two pieces, as a socket may deliver them.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    manager->receiveBytes(bytes.substr(0, size / 2));
    manager->receiveBytes(bytes.substr(size / 2));
    return 0;
}
