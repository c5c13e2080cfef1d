/*
 * Turns a JSON array of service entries into announcements and back, and publishes the ones read
 * from a file in the in-process registry. Publishing goes from a check of the file, through its
 * bytes and the reader, to one batch for the registry. The reader reports no errors: unusable text
 * gives an empty list, and a bad entry is left out. The functions keep no state between calls.
 */
#include "Platform/Network/DnsSdServicesFile.h"

#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Json.h"
#include "Platform/Network/InterfaceAddresses.h"

#include <sys/stat.h>

namespace net {

namespace {

constexpr size_t kMaxText = 255;
constexpr size_t kMaxAddresses = 4;
constexpr size_t kMaxTxt = 32;

// Copies one text member into `out`. A missing optional key succeeds and leaves `out` as it was; a
// present one must still be a string within the limit. A required one must also be non-empty.
bool text(const fnd::Value& d, const char* key, std::string& out, bool required = true)
{
    const fnd::Value* v = d.find(key);
    if (!v) return !required;
    if (!v->isString() || v->asString().size() > kMaxText) return false;
    out = std::string(v->asString());
    return !required || !out.empty();
}

}  // namespace

std::vector<DnsSdAnnouncement> readDnsSdServicesFile(std::string_view data)
{
    std::vector<DnsSdAnnouncement> out;
    if (data.size() > kDnsSdServicesFileMaxBytes) return out;
    auto parsed = fnd::Json::parse(data);
    if (!parsed || !parsed->isArray()) return out;
    for (const fnd::Value& entry : parsed->asArray()) {
        // Counts accepted entries only, so skipped ones ahead of a good one do not use up the
        // limit.
        if (out.size() >= kDnsSdServicesFileMaxServices) break;
        if (!entry.isDictionary()) continue;
        DnsSdAnnouncement a;
        if (!text(entry, "name", a.name) || !text(entry, "type", a.type) || !text(entry, "host", a.hostName) ||
            !text(entry, "domain", a.domain, false))
            continue;
        // An empty "domain" passes the optional check and overwrites the member's default, so the
        // default is put back here.
        if (a.domain.empty()) a.domain = kDnsSdLocalDomain;
        const fnd::Value* port = entry.find("port");
        // The range is checked before the narrowing to 16 bits, where 65537 would become port 1.
        if (!port || !port->isInteger() || port->asInt() < 1 || port->asInt() > 65535) continue;
        a.port = uint16_t(port->asInt());
        // Inside the loops below, `continue` would move on to the next address or TXT item, so a
        // bad one clears this flag and the whole entry is dropped at the end.
        bool ok = true;
        if (const fnd::Value* list = entry.find("addresses")) {
            if (!list->isArray() || list->asArray().size() > kMaxAddresses) continue;
            for (const fnd::Value& address : list->asArray()) {
                auto family = address.isString() ? InterfaceAddresses::numericFamily(std::string(address.asString()))
                                                 : std::nullopt;
                if (!family) {
                    ok = false;
                    break;
                }
                a.addresses.push_back({*family == InterfaceAddress::Family::IPv4 ? ServiceAddress::Family::IPv4
                                                                                  : ServiceAddress::Family::IPv6,
                                       std::string(address.asString())});
            }
        }
        if (const fnd::Value* txt = entry.find("txt")) {
            if (!txt->isDictionary() || txt->asDictionary().size() > kMaxTxt) continue;
            for (const auto& [key, value] : txt->asDictionary()) {
                if (!value.isString() || key.size() > kMaxText || value.asString().size() > kMaxText) {
                    ok = false;
                    break;
                }
                const auto v = value.asString();
                a.txt[std::string(key)] = fnd::Data(v.begin(), v.end());
            }
        }
        if (ok) out.push_back(std::move(a));
    }
    return out;
}

std::string writeDnsSdServicesFile(const std::vector<DnsSdAnnouncement>& announcements)
{
    fnd::Value list = fnd::Value::array();
    for (const auto& a : announcements) {
        fnd::Value d = fnd::Value::dictionary();
        d["name"] = fnd::Value(a.name);
        d["type"] = fnd::Value(a.type);
        d["domain"] = fnd::Value(a.domain);
        d["host"] = fnd::Value(a.hostName);
        d["port"] = fnd::Value(int64_t(a.port));
        fnd::Value addresses = fnd::Value::array();
        // The family is not written, as the reader derives it again from the numeric text.
        for (const auto& address : a.addresses) addresses.mutableArray().push_back(fnd::Value(address.address));
        d["addresses"] = std::move(addresses);
        fnd::Value txt = fnd::Value::dictionary();
        for (const auto& [key, value] : a.txt) txt[key] = fnd::Value(std::string(value.begin(), value.end()));
        d["txt"] = std::move(txt);
        list.mutableArray().push_back(std::move(d));
    }
    return fnd::Json::write(list);
}

size_t publishDnsSdServicesFile(const std::string& path)
{
    struct stat st {};
    // The size is checked before reading, so an oversized file is never loaded; the reader checks
    // the length of the bytes it actually gets.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > kDnsSdServicesFileMaxBytes) return 0;
    auto bytes = fnd::File::read(path);
    if (!bytes) return 0;
    auto services = readDnsSdServicesFile(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (services.empty()) return 0;
    DnsSd::inProcess()->publish(services);
    return services.size();
}

}  // namespace net
