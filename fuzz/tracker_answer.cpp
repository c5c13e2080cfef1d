// A tracker method's answer body (plain HTTP for "getServerState", so anyone on the path can write it):
// read and judged as a call does, and masked for the log. Never throws, whatever the bytes.
// fuzz-link: networking_tracker
#include "Networking/TrackerService/TrackerMethodCall.h"

#include <cstdint>
#include <string>

using namespace Orvane::Brevant::Networking::TrackerService;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const String text(std::string(reinterpret_cast<const char*>(data), size));
    TrackerMethodCall call;
    Json::Value result;
    call.interpretAnswer(text, result);
    TrackerMethodCall::maskedForLog(text);
    return 0;
}
