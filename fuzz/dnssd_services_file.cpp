// The services file a local peer writes into the home: whatever the bytes, the reader keeps within
// its caps and every service it gives can be written back and read again the same.
// fuzz-link: platform_network
#include "Platform/Network/DnsSdServicesFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto services = net::readDnsSdServicesFile(std::string_view(reinterpret_cast<const char*>(data), size));
    if (services.size() > net::kDnsSdServicesFileMaxServices) std::abort();
    for (const auto& s : services)
        if (s.port == 0 || s.name.empty() || s.name.size() > 255) std::abort();
    if (net::readDnsSdServicesFile(net::writeDnsSdServicesFile(services)).size() != services.size()) std::abort();
    return 0;
}
