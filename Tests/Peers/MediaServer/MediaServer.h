#pragma once
// The local media server the client's tests talk to. It listens on loopback only (port 0 by
// default: the kernel picks), answers plain HTTP, HTTPS and WebSocket upgrades on one port,
// presents a certificate made at start, and announces itself through the in-process DNS-SD
// registry when asked. Tests steer it through state (server information, users, identity),
// per-endpoint modes, one-shot answers and gates, and read what it received in its log.
//
// Endpoints so far: GET "/verify" and POST "/json-1.0". Further endpoints register through
// route().

#include "Platform/Network/DnsSdInProcess.h"
#include "Tests/Peers/MediaServer/Gate.h"
#include "Tests/Peers/MediaServer/RequestLog.h"
#include "Tests/Peers/MediaServer/TlsIdentity.h"
#include "Tests/Peers/ScriptedAnswers.h"

#include <json/value.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace Poco::Net {
class HTTPServerRequest;
class HTTPServerResponse;
class StreamSocket;
}  // namespace Poco::Net

namespace peers {

class Listener;

// What "serverInfo" carries in every JSON answer.
struct ServerInfo {
    double version = 202.03;
    std::string name = "Test Server";
    std::string id = "SRV-1";
    std::string remoteId = "0123456789abcdef0123";
    std::string serverPasswordSalt = "s4lt-0001";
    std::string userId = "user-1";
    bool multiUserMode = false;
    std::string operatingSystemName = "linux";
    std::string operatingSystemVersion = "6.1";

    Json::Value toJson() const;
};

struct UserAccount {
    std::string password;  // as the user types it
    std::string userId;
};

struct MediaServerConfig {
    // Loopback addresses to listen on, one listener each.
    std::vector<std::string> addresses{"127.0.0.1"};
    // 0: the kernel picks (each listener its own port).
    uint16_t port = 0;
    // The media library folder (read by the endpoints that serve items).
    std::string libraryDir;
    ServerInfo info;
};

// One request as an endpoint sees it.
class Exchange {
public:
    Poco::Net::HTTPServerRequest& request;
    Poco::Net::HTTPServerResponse& response;
    const bool tls;
    const std::string listenerAddress;  // the loopback address it came in on
    const uint64_t logId;

    // The request body (at most `limit` bytes; more is an error); recorded in the log.
    std::optional<std::string> readBody(size_t limit = 16 * 1024 * 1024);
    void send(int status, const std::string& contentType, const std::string& body);
    // Ends the connection without an answer (a transport failure for the client).
    void closeConnection();
    Poco::Net::StreamSocket& socket();

    Exchange(Poco::Net::HTTPServerRequest& rq, Poco::Net::HTTPServerResponse& rs, bool secure, std::string address,
             uint64_t id, RequestLog& log)
        : request(rq), response(rs), tls(secure), listenerAddress(std::move(address)), logId(id), log_(log)
    {
    }

private:
    RequestLog& log_;
};

using Endpoint = std::function<void(Exchange&)>;

// How "/verify" answers.
struct VerifyAnswer {
    enum class Kind {
        Normal,           // 200, "ServerId=" + SHA-1 of the server id
        Status404,        // 404
        WrongId,          // the digest of another id
        NoPrefix,         // the digest without "ServerId="
        LeadingChar,      // one character before "ServerId="
        PadTo,            // the normal body padded with blanks to `size` bytes
        Status500,        // status 500, normal body
        TrailingNewline,  // normal body and "\n"
        NonUtf8,          // "ServerId=" and bytes that are not UTF-8
        Close,            // the connection closes without an answer
    };
    Kind kind = Kind::Normal;
    size_t size = 0;
};

// The answer to one JSON call.
struct JsonAnswer {
    enum class Kind { Result, Error, Close, Raw };
    Kind kind = Kind::Result;
    Json::Value result;
    int errorCode = 0;
    std::optional<std::string> errorMessage;  // absent: no "errorMessage" member
    // Raw: this body goes out as it stands ("application/json"), whatever it holds; a shared text (when set)
    // goes out in its place without being copied (answers of many megabytes).
    std::string rawBody;
    std::shared_ptr<const std::string> sharedRawBody;
    // The HTTP status of the answer.
    int status = 200;
    // Changes the answer object before it is sent (drops or alters "serverInfo", ...).
    std::function<void(Json::Value& reply)> editReply;
    // Set: the answer's first `holdRestAfter` bytes go out at once (its full length announced), the rest only
    // once the gate "json-rest:<method>" lets the handler pass (a stopped server closes the connection).
    std::optional<size_t> holdRestAfter;

    static JsonAnswer withResult(Json::Value result);
    static JsonAnswer error(int code, std::optional<std::string> message);
    static JsonAnswer close();
    static JsonAnswer raw(std::string body, int status = 200);
};

struct JsonCall {
    std::string method;
    Json::Value params;
    Json::Value clientInfo;
    bool tls = false;
    std::string listenerAddress;
};
using JsonMethod = std::function<JsonAnswer(const JsonCall& call)>;

// Error codes of the server's JSON answers.
enum ServerErrorCode : int {
    kServerErrorMalformed = -1,
    kServerErrorUnknownMethod = -2,
    kServerErrorItemNotFound = -4,
    kServerErrorProofRequired = -5,
    // A file the server cannot read or convert (the message says why).
    kServerErrorCannotConvert = -10,
    kServerErrorWrongCredentials = -666,
};

class MediaServer {
public:
    // Makes the TLS identity; listens only after start().
    explicit MediaServer(MediaServerConfig config = {});
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // Binds every listener (the ports of an earlier run again, when there was one). Throws
    // Poco::Exception when an address cannot be bound.
    void start();
    // Withdraws the announcement, releases every gate, shuts every connection down and joins
    // the threads. The server may be started again on the same ports.
    void stop();
    bool isRunning() const;

    // The port of the listener on `address` (the first listener for an empty one); 0 when none.
    uint16_t port(const std::string& address = {}) const;
    std::string pin() const;
    std::string serverId() const;
    const MediaServerConfig& config() const { return config_; }

    // The identity new TLS connections see (connections open already keep theirs).
    TlsIdentity identity() const;
    void setIdentity(TlsIdentity identity);

    ServerInfo info() const;
    void setInfo(ServerInfo info);

    // Credentials: none set means none are checked. Single-user mode checks the password,
    // multi-user mode the user table.
    void setPassword(std::optional<std::string> password);
    void setUsers(std::map<std::string, UserAccount> users);
    // Whether "userName" and "password" of a client information object pass the checks above.
    bool credentialsAccepted(const Json::Value& clientInfo) const;
    // Calls without the identity proof (or with a wrong one) are answered with -5.
    void setRequireProof(bool required);
    // The proof clients must send: SHA-1 of prefix, pin and suffix.
    std::string expectedProof() const;

    // "/verify": the answer for requests on `address` (every address when empty) until changed,
    // and one-shot answers used first, in order.
    void setVerifyMode(VerifyAnswer answer, const std::string& address = {});
    void queueVerifyAnswer(VerifyAnswer answer, const std::string& address = {});

    // "/json-1.0": a method's handler; a persistent answer that replaces the handler (none
    // clears it); one-shot answers used first, in order.
    void handleMethod(const std::string& method, JsonMethod handler);
    void setMethodMode(const std::string& method, std::optional<JsonAnswer> answer);
    void queueMethodAnswer(const std::string& method, JsonAnswer answer);
    // Hears the method of every "/json-1.0" call that passed the checks, before it is answered
    // (on the server's threads).
    void setCallObserver(std::function<void(const std::string& method)> observer);

    // Named holds: "/verify" passes the gate "verify" and then "verify@<listener address>", a
    // JSON call "json-1.0" and then "json:<method>". Closed gates hold the answer until released or stop().
    Gate& gate(const std::string& name);
    RequestLog& log() { return log_; }

    // Another endpoint (exact path, or every path below one that ends in "/"; an empty method
    // accepts any).
    void route(const std::string& method, const std::string& path, Endpoint endpoint);

    // DNS-SD: the service as announced (type "_dastrel._tcp", name = server id, the first
    // listener's address and port, TXT "Name", "CHash" = pin, "OS").
    net::DnsSdAnnouncement announcement() const;
    // Publishes the announcement in the process's in-process registry (anew, when it was).
    void announce();
    void withdraw();
    // Replaces the announced TXT record (only while announced).
    bool setAnnouncedTxt(net::TxtRecord txt);
    bool setAnnouncedResolveMode(net::DnsSdAnnouncement::ResolveMode mode);
    net::InProcessDnsSd::PublicationId publicationId() const;

private:
    class HandlerFactory;
    struct Route {
        std::string method;
        Endpoint endpoint;
    };

    void dispatch(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response);
    void serveVerify(Exchange& exchange);
    void serveJson(Exchange& exchange);
    JsonAnswer answerCall(const Json::Value& body, Exchange& exchange);
    VerifyAnswer takeVerifyAnswer(const std::string& address);
    std::optional<JsonAnswer> takeMethodAnswer(const std::string& method);
    Poco::Net::Context::Ptr currentContext() const;

    const MediaServerConfig config_;
    std::vector<std::unique_ptr<Listener>> listeners_;
    std::vector<uint16_t> ports_;
    RequestLog log_;

    mutable std::mutex mutex_;
    TlsIdentity identity_;
    Poco::Net::Context::Ptr context_;
    ServerInfo info_;
    std::optional<std::string> password_;
    std::map<std::string, UserAccount> users_;
    bool requireProof_ = false;
    ScriptedAnswers<VerifyAnswer> verifyAnswers_;  // by address, "" for every address
    std::map<std::string, JsonMethod> methods_;
    std::function<void(const std::string& method)> callObserver_;
    ScriptedAnswers<JsonAnswer> methodAnswers_;  // by method
    std::map<std::string, std::unique_ptr<Gate>> gates_;
    std::map<std::string, Route> routes_;
    std::shared_ptr<net::InProcessDnsSd> registry_;  // where the announcement went
    net::InProcessDnsSd::PublicationId publication_ = 0;
    bool running_ = false;
};

// The second-stage password hash the server expects for `password` with `salt`: PBKDF2-HMAC-
// SHA-256 of the password over the application salt (10000 rounds), then of that hash's
// upper-case hex text over `salt` (10 rounds); 64 upper-case hex digits.
std::string expectedPasswordHash(const std::string& password, const std::string& salt);

}  // namespace peers
