#pragma once
// A film as the server describes it in a folder answer, for the benchmarks that decode or store items.

#include <string>

namespace bench_support {

// Film number `i` in the server's typed JSON: its properties with a time stamp, and a media info of the
// type `mediaInfoType` with a video stream (fractions) and an audio stream. `itemFields` stand after
// the item id; `audioFields` end the audio stream's properties.
inline std::string filmJson(int i, int mediaInfoType, const std::string& itemFields = "",
                            const std::string& audioFields = "")
{
    const std::string n = std::to_string(i);
    return R"({"itemId":"id-)" + n + R"(",)" + itemFields +
           R"("itemClass":"FileSystemLoader:VideoFile","properties":{"Name":"Film )" + n +
           R"(","NameSort":"film )" + n + R"(","Size":)" + std::to_string(700000000 + i) +
           R"(,"LastModified":{"__type__":"timestamp","value":"Tue, 05 Mar 2013 17:04:09 GMT"}},)"
           R"("mediaInfo":{"mediaInfoType":)" + std::to_string(mediaInfoType) + R"(,"resourceHash":"rh-)" + n +
           R"(","errors":null,"properties":{"Duration":5400.5,"SnapshotHash":"sh-)" + n +
           R"("},"streams":[{"name":"v","type":1,"properties":{"MimeType":"video/x-h264","Profile":"high",)"
           R"("Level":"4.1","Width":1920,"Height":1080,"AverageBitrate":8000000,)"
           R"("PixelAspectRatio":{"__type__":"fraction","num":1,"den":1},)"
           R"("Framerate":{"__type__":"fraction","num":24000,"den":1001}}},)"
           R"({"name":"a","type":2,"properties":{"MimeType":"audio/mpeg","Channels":6,"LanguageCode":"eng",)"
           R"("CodecDescriptionShort":"AC3","AverageBitrate":448000)" + audioFields + "}}]}}";
}

}  // namespace bench_support
