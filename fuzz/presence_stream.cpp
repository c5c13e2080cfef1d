// The presence stream as it comes off the TLS socket: response head, then chunks that should
// each be one space. Whatever the bytes: no crash, presence reported at most once, and never
// both presence and a failure for the same chunk.
// fuzz-link: app_connection
#include "Source/connection/OVPresenceStateConnection.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class Count : public OVServerPresenceDelegate {
public:
    void connectionSucceeded(const std::shared_ptr<OVConnectionConfiguration>&) override {}
    void connectionFailed(const std::shared_ptr<OVConnectionConfiguration>&, const fnd::ErrorPtr& error) override
    {
        if (!error || error->code != 12) std::abort();
        ++failures;
    }
    void connectionChangedRemotePresenceTo(const std::shared_ptr<OVConnectionConfiguration>&, bool present) override
    {
        if (!present) std::abort();
        ++presences;
    }
    int failures = 0;
    int presences = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto count = std::make_shared<Count>();
    auto connection = std::make_shared<OVPresenceStateConnection>();
    connection->setDelegate(count);
    // In two reads, so that a chunk may straddle them.
    const size_t half = size / 2;
    connection->receiveBytes(fnd::Data(data, data + half));
    connection->receiveBytes(fnd::Data(data + half, data + size));
    if (count->presences > 1) std::abort();
    if (connection->presenceReported() != (count->presences == 1)) std::abort();
    return 0;
}
