#pragma once
// Services announced through a file rather than multicast: where no DNS-SD daemon answers (a
// demonstration run, a machine without one), a local peer writes its announcement into a JSON file
// of the home and the program publishes what it lists in its in-process registry at start.
//
//   [{"name": "Test-Receiver-1", "type": "_googlecast._tcp", "domain": "local.", "host": "127.0.0.1",
//     "port": 8009, "addresses": ["127.0.0.1"], "txt": {"id": "...", "fn": "...", "md": "..."}}]
//
// The reader caps the file (64 KiB), the services (16), the addresses of one (4, numeric only), the
// TXT entries (32) and every text (255 bytes); an entry with a member of the wrong type or out of
// range is skipped, the others are kept.

#include "Platform/Network/DnsSdInProcess.h"

#include <string>
#include <string_view>
#include <vector>

namespace net {

// Its name in the home's Library/Preferences.
constexpr const char* kDnsSdServicesFileName = "dnssd-services.json";
constexpr size_t kDnsSdServicesFileMaxBytes = 64 * 1024;
constexpr size_t kDnsSdServicesFileMaxServices = 16;

std::vector<DnsSdAnnouncement> readDnsSdServicesFile(std::string_view text);
// The JSON text of announcements (what a peer writes).
std::string writeDnsSdServicesFile(const std::vector<DnsSdAnnouncement>& announcements);
// Publishes the file's services in the process's in-process registry; how many.
size_t publishDnsSdServicesFile(const std::string& path);

}  // namespace net
