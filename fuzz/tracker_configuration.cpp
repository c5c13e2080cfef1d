// The tracker configuration ("trackerService2.plist" from the configuration host) and the cached copy of it
// with its dates: read as the retriever reads them, and the version lists applied. Only the retriever's
// documented errors may escape.
// fuzz-link: networking_tracker
#include "Networking/TrackerService/TrackerConfigurationRetriever.h"
#include "PropertyList/PropertyListParser.h"

#include <cstdint>
#include <string>

using namespace Orvane::Brevant::Networking::TrackerService;

namespace {

class Retriever : public TrackerConfigurationRetriever
{
public:
    double clientVersion() override { return 2.0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Retriever retriever;
    try {
        retriever.parseConfiguration(String(text));
    } catch (const Orvane::Brevant::Apple::PropertyListParseException&) {
    } catch (const Poco::SyntaxException&) {
    }
    retriever.serverAddresses();
    retriever.isTrackerServiceAllowed();

    // The cached form: configuration, last-modified and last-poll texts, split at the first two zero bytes.
    const size_t first = text.find('\0');
    const size_t second = first == std::string::npos ? first : text.find('\0', first + 1);
    if (second != std::string::npos) {
        try {
            retriever.setCachedConfiguration(String(text.substr(second + 1)), String(text.substr(0, first)),
                                             String(text.substr(first + 1, second - first - 1)), 0);
        } catch (const Orvane::Brevant::Apple::PropertyListParseException&) {
        } catch (const Poco::SyntaxException&) {
        }
        String configuration, lastModified, lastPoll;
        std::int32_t interval = 0;
        retriever.getCachedConfiguration(configuration, lastModified, lastPoll, interval);
    }
    return 0;
}
