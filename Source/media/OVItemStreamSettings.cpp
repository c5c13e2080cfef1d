#include "Source/media/OVItemStreamSettings.h"

#include "Source/media/OVMediaInfo.h"

namespace {

std::shared_ptr<OVMediaInfoStream> streamNamed(const std::shared_ptr<Orvane_OVItem>& item,
                                               const std::optional<std::string>& name)
{
    if (!item || !name || !item->mediaInfo()) return nullptr;
    return item->mediaInfo()->streamWithName(*name);
}

}  // namespace

std::shared_ptr<OVMediaInfoStream> OVItemStreamSettings::audioStream() const
{
    return streamNamed(item(), audioStreamName_);
}

std::shared_ptr<OVMediaInfoStream> OVItemStreamSettings::subtitleStream() const
{
    return streamNamed(item(), subtitleStreamName_);
}
