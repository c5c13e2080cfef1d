// The manager-state stream as it comes off the TLS socket: response head, chunks (keep-alives
// and pieces of one zlib stream), each piece inflated and merged into the state as a JSON
// object. Whatever the bytes: no crash, no unbounded buffer, and a state that is either absent
// or a dictionary.
// fuzz-link: app_connection
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVManagerStateConnection.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

class Merge : public OVManagerStateConnectionDelegate {
public:
    explicit Merge(std::shared_ptr<OVManagerState> state) : state_(std::move(state)) {}
    void connectionDidReceiveData(OVManagerStateConnection&, const fnd::Data& data) override
    {
        if (data.size() > kOVManagerStateMaxPieceBytes) std::abort();
        state_->mergePiece(data);
    }

private:
    std::shared_ptr<OVManagerState> state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto state = std::make_shared<OVManagerState>(std::make_shared<OVManagerStateConfiguration>());
    auto merge = std::make_shared<Merge>(state);
    auto connection = std::make_shared<OVManagerStateConnection>();
    connection->setDelegate(merge);
    // In two reads, so that a chunk may straddle them.
    const size_t half = size / 2;
    connection->receiveBytes(fnd::Data(data, data + half));
    connection->receiveBytes(fnd::Data(data + half, data + size));
    const fnd::Value& merged = state->currentState();
    if (!merged.isNull() && !merged.isDictionary()) std::abort();
    return 0;
}
