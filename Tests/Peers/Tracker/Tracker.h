#pragma once
// A local tracker for end-to-end tests, running inside the test process on loopback:
//  - a configuration host serving "/trackerService2.plist" (HEAD and GET, with Last-Modified);
//  - JSON methods POSTed to "/method" over plain HTTP ("getServerState") and over TLS
//    ("resolveServerPin"), answering from the server records the test adds;
//  - the presence wait: a WebSocket at "/presence" on the plain listener, closed when the
//    test marks the server present.
// Every listener binds its own loopback address on a port the kernel picks unless the test
// names one. Behaviour is steered by modes (kept until changed), one-shot answers per
// method and gates that hold an answer until the test releases them.

#include "Tests/Peers/Tracker/TrackerTls.h"

#include <json/json.h>

#include <Poco/Timestamp.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace peers {

struct TrackerAddress
{
    std::string address;
    std::int64_t port = 0;
    bool remote = false;
};

// A media server as the tracker knows it.
struct TrackerServerRecord
{
    std::string serverPin;
    std::string serverId;
    std::string remoteId; // its first 16 bytes are the key of the encrypted state
    std::string certificateHash;
    std::vector<TrackerAddress> addresses;
    std::string addressesHash;
    Json::Value publicProperties; // null: not sent

    // The server-state object.
    Json::Value toJson() const;
};

// The configuration file the configuration host serves.
struct TrackerConfigurationFile
{
    std::optional<std::string> pollingInterval = std::string("24"); // element text; nullopt: key absent
    std::optional<std::vector<std::string>> serverAddresses;        // nullopt: the tracker's own address
    bool omitServerAddresses = false;                               // leave the key out
    std::vector<std::string> whiteList;
    std::vector<std::string> blackList;
    std::optional<std::string> rawText; // served as it stands instead
};

enum class ConfigurationMode {
    Normal,
    NoLastModified, // no Last-Modified header
    MalformedXml,   // a body that is not well-formed
    Status500,      // status 500 with the normal body
    Hold,           // waits on the gate "configuration"
};

// How "/method" answers. Made through the factories.
struct MethodMode
{
    enum Kind {
        Normal,
        Raw,                   // status, content type ("" leaves the header out) and body as given
        Hold,                  // waits on the gate "method", then answers normally
        SuccessWithMessage,    // {"errorCode": 0, "description": text} beside the result
        ErrorCodeText,         // "errorCode" as text
        StateMissing,          // the state without the member named by text
        AddressesNotArray,     // "addresses" is an object
        PortOver65535,         // every port raised by 65536
        AddressObject,         // the first address's "address" is an object
        EncryptedStateNull,
        EncryptedStateMissing,
        EncryptedStateObject,
        WrongKey,              // encrypted under the remote id given as text
        NotBase64,
        PlaintextNotJson,
        PlaintextArray,
    };
    Kind kind = Normal;
    std::string text;
    int status = 200;
    std::string contentType = "application/json";

    static MethodMode normal() { return {}; }
    static MethodMode raw(int status, std::string contentType, std::string body);
    static MethodMode hold() { return make(Hold); }
    static MethodMode make(Kind kind, std::string text = {});
};

// How "/presence" ends a wait once the server is present.
enum class PresenceMode {
    Close,            // a close frame with status 1000
    Ping,             // a ping frame with a payload
    Pong,             // a pong frame with a payload
    EmptyFrame,       // a text frame without payload
    TextFirst,        // a text frame, then the close frame
    DropTcp,          // the TCP connection shut down without a close frame
    FrameOver32Bytes, // a 40-byte text frame
    HoldForever,      // never answers
    Refuse,           // 404 instead of the upgrade
    SlowHandshake,    // holds the upgrade on the gate "presenceHandshake", then as Close
};

struct TrackerRequest
{
    std::string listener; // "configuration", "http", "https" or "presence"
    std::string method;   // HTTP method
    std::string path;
    bool hasContentType = false;
    std::string contentType;
    std::string contentLength;
    std::string body;       // the request body; for "presence", the client's frame
    std::string rpcName;    // "name" of a JSON method
    std::string endReason;  // "presence": how the wait ended ("present", "client closed", "stopped", "refused")
};

struct TrackerConfig
{
    std::string address = "127.0.0.1";
    bool configurationListener = true;
    std::uint16_t httpPort = 0;  // 0: the kernel picks
    std::uint16_t httpsPort = 0;
    TrackerTlsIdentity tls = TrackerTlsIdentity::Trusted;
};

class Tracker
{
public:
    explicit Tracker(TrackerConfig config = {});
    ~Tracker();
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;

    const std::string& address() const;
    std::uint16_t configurationPort() const; // 0 without a configuration listener
    std::uint16_t httpPort() const;
    std::uint16_t httpsPort() const;
    // "http://<address>:<port>/trackerService2.plist"
    std::string configurationUrl() const;

    // Configuration host.
    void setConfiguration(TrackerConfigurationFile file);
    TrackerConfigurationFile configuration() const;
    void setConfigurationMode(ConfigurationMode mode);
    // Whole seconds; the date the next answers carry.
    void setLastModified(const Poco::Timestamp& date);
    Poco::Timestamp lastModified() const;
    // The body the configuration host serves now.
    std::string configurationText() const;

    // Server records and methods.
    void addServer(TrackerServerRecord record);
    void setMethodMode(const std::string& rpcName, MethodMode mode);
    // Used by the next call of that method only, before the kept mode.
    void queueMethodMode(const std::string& rpcName, MethodMode mode);

    // Presence.
    void setPresenceMode(PresenceMode mode);
    void markPresent(const std::string& serverId);
    // Connections on "/presence" whose request frame arrived and that are still open.
    std::size_t presenceWaiting() const;

    // Gates: "method", "configuration", "presenceHandshake". A gate holds whoever waits on
    // it until released; release lets every present and later waiter through until reset.
    void releaseGate(const std::string& name);
    void resetGate(const std::string& name);
    std::size_t waitingAtGate(const std::string& name) const;

    // The request log, oldest first.
    std::vector<TrackerRequest> requests() const;
    std::size_t count(const std::string& listener, const std::string& method = {}) const;
    void clearLog();

    // Shuts every connection down, releases the gates and joins the threads.
    void stop();

    // AES-128-CBC with the first 16 bytes of key (PKCS#7 padding) and the shared IV, as
    // Base64 without line breaks: the tracker's encrypted state.
    static std::string encryptState(const std::string& plaintext, const std::string& key);
    // The compact JSON text (members in byte order, one line feed at the end).
    static std::string compact(const Json::Value& value);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace peers
