/*
 * Runs a scriptable HTTP and HTTPS media server inside the test process, with one listener for
 * each configured address. A request is logged, matched to a route and handed to that route's
 * endpoint; the built-in ones answer the identity check and the JSON method calls. Before it
 * answers, an endpoint may wait at named gates and take an answer a test has scripted, so tests
 * control both timing and content. Settings, routes and scripts share one non-recursive mutex, so
 * code copies what it needs under the lock and runs callbacks after releasing it. The server can
 * also publish itself in the in-process DNS-SD registry, which is best done after start(), when
 * the real port is known.
 */
#include "Tests/Peers/MediaServer/MediaServer.h"

#include "Tests/Peers/MediaServer/Locked.h"

#include "Server/Foundation/ProtocolConstants.h"
#include "Tests/Peers/MediaServer/Listener.h"

#include <Poco/Crypto/OpenSSLInitializer.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/URI.h>

#include <json/json.h>
#include <openssl/evp.h>

#include <sys/socket.h>

#include <cctype>
#include <csignal>
#include <chrono>
#include <istream>
#include <sstream>
#include <stdexcept>

namespace peers {

namespace PC = Orvane::Foundation::ProtocolConstants;

namespace {

// Counts from an arbitrary start and ignores changes of the system clock, so log times are good
// for differences and order but not as dates.
double monotonicSeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string compactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    builder["precision"] = 15;
    return Json::writeString(builder, value);
}

// Malformed text gives nullopt, while the valid text "null" gives a null value, so callers must
// still check the type of what they get.
std::optional<Json::Value> parseJson(const std::string& text)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) return std::nullopt;
    return value;
}

// Puts the high half of a byte first, so 0x0a becomes "0A". Upper case matters: password hashes
// are compared as text, and the first stage's text is the input of the second.
std::string upperHex(const unsigned char* bytes, size_t length)
{
    static const char* kHex = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0xf];
    }
    return text;
}

// Derives 32 bytes with HMAC-SHA256 and returns them as 64 hex digits. Both inputs are passed with
// their lengths, so zero bytes inside them count.
std::string pbkdf2Hex(const std::string& password, const std::string& salt, int iterations)
{
    unsigned char key[32];
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          int(salt.size()), iterations, EVP_sha256(), sizeof key, key) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return upperHex(key, sizeof key);
}

// Compares in lower case and mostly by prefix: "macOS" gives M, "Windows 11" gives W, and
// everything else, an empty name included, gives L.
std::string osLetter(const std::string& operatingSystemName)
{
    std::string os;
    // tolower() is undefined for negative values, which a plain char may hold for non-ASCII text,
    // hence the cast.
    for (char c : operatingSystemName) os += char(std::tolower(static_cast<unsigned char>(c)));
    if (os.rfind("mac", 0) == 0 || os == "darwin") return "M";
    if (os.rfind("win", 0) == 0) return "W";
    return "L";
}

bool isTextOrNull(const Json::Value& v) { return v.isString() || v.isNull(); }

}  // namespace

Json::Value ServerInfo::toJson() const
{
    Json::Value v(Json::objectValue);
    v["version"] = version;
    v["name"] = name;
    v["id"] = id;
    v["remoteId"] = remoteId;
    v["serverPasswordSalt"] = serverPasswordSalt;
    v["userId"] = userId;
    v["multiUserMode"] = multiUserMode;
    v["operatingSystemName"] = operatingSystemName;
    v["operatingSystemVersion"] = operatingSystemVersion;
    return v;
}

// Hashes in two stages: the password with the application's fixed salt over 10000 rounds, then the
// result with the server's own salt over 10. The second stage takes the 64 hex characters of the
// first as its password, not the 32 raw bytes; a client that used the bytes would get a different
// hash.
std::string expectedPasswordHash(const std::string& password, const std::string& salt)
{
    // The salt is built with an explicit length because a plain C string would end at its first
    // zero byte.
    const std::string firstStage = pbkdf2Hex(password, std::string(PC::applicationPasswordSalt, PC::applicationPasswordSaltLength), 10000);
    return pbkdf2Hex(firstStage, salt, 10);
}

// The kind set here decides which fields serveJson() reads: a result goes into the usual reply
// with error code 0.
JsonAnswer JsonAnswer::withResult(Json::Value result)
{
    JsonAnswer a;
    a.kind = Kind::Result;
    a.result = std::move(result);
    return a;
}

// Without a message the reply has no "errorMessage" key at all, rather than an empty one.
JsonAnswer JsonAnswer::error(int code, std::optional<std::string> message)
{
    JsonAnswer a;
    a.kind = Kind::Error;
    a.errorCode = code;
    a.errorMessage = std::move(message);
    return a;
}

// Makes serveJson() drop the connection without sending any HTTP response.
JsonAnswer JsonAnswer::close()
{
    JsonAnswer a;
    a.kind = Kind::Close;
    return a;
}

// The body goes out as given, with no server info or error code around it, so it can be text that
// is not JSON.
JsonAnswer JsonAnswer::raw(std::string body, int status)
{
    JsonAnswer a;
    a.kind = Kind::Raw;
    a.rawBody = std::move(body);
    a.status = status;
    return a;
}

// --- Exchange -----------------------------------------------------------------------

std::optional<std::string> Exchange::readBody(size_t limit)
{
    std::string body;
    std::istream& in = request.stream();
    char buffer[8192];
    // The last read usually comes up short and ends the loop; gcount() still tells how many bytes
    // it delivered, so the tail is kept.
    while (in) {
        in.read(buffer, sizeof buffer);
        body.append(buffer, size_t(in.gcount()));
        // Checked after appending, so a body of exactly `limit` bytes passes and one byte more
        // gives nullopt. An oversized body is not stored in the log.
        if (body.size() > limit) return std::nullopt;
    }
    log_.setBody(logId, body);
    return body;
}

void Exchange::send(int status, const std::string& contentType, const std::string& body)
{
    response.setStatus(Poco::Net::HTTPResponse::HTTPStatus(status));
    response.setContentType(contentType);
    response.setContentLength(std::streamsize(body.size()));
    response.send() << body;
}

Poco::Net::StreamSocket& Exchange::socket()
{
    // The cast relies on the request being the HTTP server's own implementation class, since the
    // public interface gives no access to the socket.
    return static_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket();
}

void Exchange::closeConnection()
{
    // Shuts down both directions on the descriptor itself but does not close it; the socket object
    // still owns it and closes it later.
    Poco::Net::StreamSocket& s = socket();
    ::shutdown(int(s.impl()->sockfd()), SHUT_RDWR);
}

// --- routing --------------------------------------------------------------------------

class MediaServer::HandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit HandlerFactory(MediaServer& server) : server_(server) {}

    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override
    {
        class Handler : public Poco::Net::HTTPRequestHandler {
        public:
            explicit Handler(MediaServer& server) : server_(server) {}
            void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override
            {
                server_.dispatch(request, response);
            }

        private:
            MediaServer& server_;
        };
        // The HTTP server takes ownership of the handler and deletes it after the request.
        return new Handler(server_);
    }

private:
    MediaServer& server_;
};

MediaServer::MediaServer(MediaServerConfig config) : config_(std::move(config))
{
    // A client that hangs up while a TLS answer is written must not end the test process.
    std::signal(SIGPIPE, SIG_IGN);
    // Takes a library reference that the destructor gives back; it has to come before the first
    // certificate and context are made.
    Poco::Net::initializeSSL();
    identity_ = TlsIdentity::generate();
    context_ = identity_.makeServerContext();
    info_ = config_.info;
    // Each address starts with the configured port. start() then stores the port its listener
    // reports, so a server stopped and started again asks for the same ports.
    ports_.assign(config_.addresses.size(), config_.port);
    // The built-in endpoints are ordinary entries in the route table, so a later route() for the
    // same path replaces them.
    routes_["/verify"] = Route{"GET", [this](Exchange& e) { serveVerify(e); }};
    routes_["/json-1.0"] = Route{"POST", [this](Exchange& e) { serveJson(e); }};
}

MediaServer::~MediaServer()
{
    // Requests in progress use this object's members, so the listeners have to be gone before
    // those are destroyed.
    stop();
    // Only the library reference taken in the constructor is given back: uninitializeSSL()
    // would also shut down the process-wide SSL manager, dropping the client context that
    // other parts of the test process (the tracker client) installed there.
    Poco::Crypto::OpenSSLInitializer::uninitialize();
}

void MediaServer::start()
{
    if (isRunning()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop() tears the gates down, so a restart has to make them usable again before the first
        // request can arrive.
        for (auto& [name, gate] : gates_) gate->reset();
    }
    Poco::Net::HTTPRequestHandlerFactory::Ptr factory = new HandlerFactory(*this);
    try {
        for (size_t i = 0; i < config_.addresses.size(); ++i) {
            // The listener gets a function instead of a context, so whatever it fetches after
            // setIdentity() belongs to the new identity.
            auto listener = std::make_unique<Listener>(
                config_.addresses[i], ports_[i], [this] { return currentContext(); }, factory);
            listener->start();
            ports_[i] = listener->port();
            listeners_.push_back(std::move(listener));
        }
    } catch (...) {
        // If one address fails to start, the listeners already started are dropped too and the
        // exception goes on to the caller; running_ is still false then, so start() may be tried
        // again.
        listeners_.clear();
        throw;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = true;
}

// The order counts. The announcement goes first, so that discovery no longer offers a server that
// is closing. The gates follow, because a request may be waiting in one while its listener is
// asked to stop. The listeners are stopped after the mutex is released, since requests still
// finishing need it.
void MediaServer::stop()
{
    withdraw();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        for (auto& [name, gate] : gates_) gate->tearDown();
    }
    for (auto& listener : listeners_) listener->stop();
    listeners_.clear();
}

bool MediaServer::isRunning() const { return lockedCopy(mutex_, running_); }

// An empty address means the first one configured. The result is 0 for an address that is not
// configured, or when there are none.
uint16_t MediaServer::port(const std::string& address) const
{
    for (size_t i = 0; i < config_.addresses.size(); ++i)
        if (address.empty() || config_.addresses[i] == address) return ports_[i];
    return 0;
}

std::string MediaServer::pin() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return identity_.pin();
}

std::string MediaServer::serverId() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return info_.id;
}

TlsIdentity MediaServer::identity() const { return lockedCopy(mutex_, identity_); }

void MediaServer::setIdentity(TlsIdentity identity)
{
    // Made before the lock and before anything is changed: if it throws, the old identity and
    // context stay together. Both are then replaced under one lock, so pin and certificate match.
    Poco::Net::Context::Ptr context = identity.makeServerContext();
    std::lock_guard<std::mutex> lock(mutex_);
    identity_ = std::move(identity);
    context_ = context;
}

Poco::Net::Context::Ptr MediaServer::currentContext() const { return lockedCopy(mutex_, context_); }

ServerInfo MediaServer::info() const { return lockedCopy(mutex_, info_); }

void MediaServer::setInfo(ServerInfo info) { setLocked(mutex_, info_, std::move(info)); }

// Applies in single-user mode; without a password every client is accepted.
void MediaServer::setPassword(std::optional<std::string> password)
{
    setLocked(mutex_, password_, std::move(password));
}

// Applies in multi-user mode; an empty map accepts every client.
void MediaServer::setUsers(std::map<std::string, UserAccount> users) { setLocked(mutex_, users_, std::move(users)); }

void MediaServer::setRequireProof(bool required) { setLocked(mutex_, requireProof_, required); }

// Built from the current pin, so a proof made for an earlier identity stops matching after
// setIdentity(). pin() locks the mutex, so callers must not hold it.
std::string MediaServer::expectedProof() const
{
    return sha1Hex(std::string(PC::identityProofPrefix) + pin() + PC::identityProofSuffix);
}

void MediaServer::setVerifyMode(VerifyAnswer answer, const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    verifyAnswers_.setStanding(address, answer);
}

void MediaServer::queueVerifyAnswer(VerifyAnswer answer, const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    verifyAnswers_.queue(address, answer);
}

VerifyAnswer MediaServer::takeVerifyAnswer(const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The address's own script first, then the one for every address ("").
    return verifyAnswers_.take({address, std::string()}).value_or(VerifyAnswer{});
}

void MediaServer::handleMethod(const std::string& method, JsonMethod handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    methods_[method] = std::move(handler);
}

// The observer sees a call that has passed the checks and gates, before its answer is chosen. An
// empty function switches it off.
void MediaServer::setCallObserver(std::function<void(const std::string& method)> observer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    callObserver_ = std::move(observer);
}

void MediaServer::setMethodMode(const std::string& method, std::optional<JsonAnswer> answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    methodAnswers_.setStanding(method, std::move(answer));
}

void MediaServer::queueMethodAnswer(const std::string& method, JsonAnswer answer)
{
    std::lock_guard<std::mutex> lock(mutex_);
    methodAnswers_.queue(method, std::move(answer));
}

std::optional<JsonAnswer> MediaServer::takeMethodAnswer(const std::string& method)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return methodAnswers_.take({method});
}

// Creates the gate on first use, so a test can prepare it before any request reaches it. The map
// holds pointers and its entries are not erased here, so the reference stays valid as long as the
// server.
Gate& MediaServer::gate(const std::string& name)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto& gate = gates_[name];
    if (!gate) gate = std::make_unique<Gate>();
    return *gate;
}

// A path has one route: registering it again replaces the old one, even when the HTTP method
// differs. An empty method accepts every method.
void MediaServer::route(const std::string& method, const std::string& path, Endpoint endpoint)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = Route{method, std::move(endpoint)};
}

void MediaServer::dispatch(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response)
{
    auto& impl = static_cast<Poco::Net::HTTPServerRequestImpl&>(request);
    LoggedRequest entry;
    entry.time = monotonicSeconds();
    entry.listener = request.serverAddress().toString();
    entry.client = request.clientAddress().toString();
    entry.tls = impl.secure();
    entry.method = request.getMethod();
    // A target that cannot be parsed is logged as it came and still looked up as a path, so the
    // client normally gets a 404 and the log shows what it sent.
    try {
        Poco::URI uri(request.getURI());
        entry.path = uri.getPath();
        entry.query = uri.getRawQuery();
        // When a key is repeated, the last value wins; the raw query keeps them all.
        for (const auto& [key, value] : uri.getQueryParameters()) entry.queryParams[key] = value;
    } catch (const Poco::Exception&) {
        entry.path = request.getURI();
    }
    for (const auto& [name, value] : request) entry.headers.emplace_back(name, value);
    // Path and TLS flag are copied out because the entry is moved into the log next. Logging comes
    // before routing, so requests answered with 404 or 405 are recorded too.
    const std::string path = entry.path;
    const bool tls = entry.tls;
    const uint64_t id = log_.append(std::move(entry));

    Exchange exchange(request, response, tls, request.serverAddress().host().toString(), id, log_);
    // The route is copied out and called without the lock, since endpoints lock the same mutex
    // themselves.
    Route route;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = routes_.find(path);
        if (it != routes_.end()) {
            route = it->second;
        } else {
            // Routes whose path ends in "/" take every path below them (the longest wins).
            size_t best = 0;
            // For "/a/b/c", the route "/a/" (3 characters) gives way to "/a/b/" (5), while "/a/b"
            // takes no part as it lacks the final slash. The length test comes first, so back() is
            // never called on an empty path.
            for (const auto& [prefix, r] : routes_)
                if (prefix.size() > best && prefix.back() == '/' && path.compare(0, prefix.size(), prefix) == 0) {
                    best = prefix.size();
                    route = r;
                }
        }
    }
    if (!route.endpoint) {
        exchange.send(404, "text/plain", "Not Found");
        return;
    }
    if (!route.method.empty() && route.method != request.getMethod()) {
        exchange.send(405, "text/plain", "Method Not Allowed");
        return;
    }
    route.endpoint(exchange);
}

// --- "/verify" ---------------------------------------------------------------------------

void MediaServer::serveVerify(Exchange& exchange)
{
    if (!gate("verify").pass()) {
        exchange.closeConnection();
        return;
    }
    // A hold of one listener address ("verify@127.0.0.2"): that address answers late while the
    // others answer at once.
    if (!gate("verify@" + exchange.listenerAddress).pass()) {
        exchange.closeConnection();
        return;
    }
    // Script and id are read only after both gates, so a test can change them while the request is
    // held.
    const VerifyAnswer answer = takeVerifyAnswer(exchange.listenerAddress);
    const std::string id = serverId();
    const std::string normal = "ServerId=" + sha1Hex(id);
    int status = 200;
    std::string body;
    switch (answer.kind) {
    case VerifyAnswer::Kind::Normal: body = normal; break;
    case VerifyAnswer::Kind::Status404: status = 404; break;
    case VerifyAnswer::Kind::WrongId: body = "ServerId=" + sha1Hex(id + "-another-server"); break;
    case VerifyAnswer::Kind::NoPrefix: body = sha1Hex(id); break;
    case VerifyAnswer::Kind::LeadingChar: body = "#" + normal; break;
    case VerifyAnswer::Kind::PadTo:
        body = normal;
        // The normal body has 49 characters, 9 for "ServerId=" and 40 for the SHA-1. A size of 60
        // adds 11 spaces; 49 or less leaves it as it is.
        if (answer.size > body.size()) body.append(answer.size - body.size(), ' ');
        break;
    // The body is the correct one, so a client that looks at the text but not at the status would
    // accept it.
    case VerifyAnswer::Kind::Status500: status = 500; body = normal; break;
    case VerifyAnswer::Kind::TrailingNewline: body = normal + "\n"; break;
    // 0xff and 0xfe never occur in UTF-8, and 0xc3 needs a continuation byte where "(" follows.
    case VerifyAnswer::Kind::NonUtf8: body = "ServerId=\xff\xfe\xc3(\x80"; break;
    case VerifyAnswer::Kind::Close: exchange.closeConnection(); return;
    }
    exchange.send(status, "text/plain", body);
}

// --- "/json-1.0" ---------------------------------------------------------------------------

bool MediaServer::credentialsAccepted(const Json::Value& clientInfo) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A missing key reads as null here, which then fails the isString() tests below.
    const Json::Value& password = clientInfo["password"];
    // Each mode looks only at its own accounts: the single password plays no part in multi-user
    // mode, nor the user list outside it. Mode, salt and accounts are read under one lock, so they
    // belong together.
    if (info_.multiUserMode) {
        if (users_.empty()) return true;
        const Json::Value& userName = clientInfo["userName"];
        if (!userName.isString() || !password.isString()) return false;
        auto user = users_.find(userName.asString());
        return user != users_.end() &&
               password.asString() == expectedPasswordHash(user->second.password, info_.serverPasswordSalt);
    }
    if (!password_) return true;
    return password.isString() && password.asString() == expectedPasswordHash(*password_, info_.serverPasswordSalt);
}

// Checks run from the shape of the request through the identity proof to the credentials, and the
// first failure decides the error code. Only then come gates, observer, scripted answer and
// handler, so a rejected call neither waits at a gate nor uses up a queued answer.
JsonAnswer MediaServer::answerCall(const Json::Value& body, Exchange& exchange)
{
    if (!body.isObject() || !body["method"].isString())
        return JsonAnswer::error(kServerErrorMalformed, "Malformed request");
    const std::string method = body["method"].asString();

    const Json::Value& clientInfo = body["clientInfo"];
    // The three nullable fields must be present: "password": null is valid, leaving the key out is
    // not. isObject() has to come first, as looking up a key in a text or number is an error in
    // the JSON library.
    const bool clientInfoValid = clientInfo.isObject() && clientInfo["version"].isNumeric() &&
                                 clientInfo["clientId"].isString() && clientInfo["deviceName"].isString() &&
                                 clientInfo.isMember("userName") && isTextOrNull(clientInfo["userName"]) &&
                                 clientInfo.isMember("password") && isTextOrNull(clientInfo["password"]) &&
                                 clientInfo.isMember("verification") && isTextOrNull(clientInfo["verification"]);
    if (!clientInfoValid) {
        // Recorded as a fault besides being answered, so a test can notice a malformed client even
        // if the client hides the error.
        log_.addFault("\"" + method + "\": invalid clientInfo " + compactJson(clientInfo));
        return JsonAnswer::error(kServerErrorMalformed, "Invalid clientInfo");
    }

    // Copied out first because expectedProof() locks the mutex again through pin().
    bool requireProof;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requireProof = requireProof_;
    }
    if (requireProof) {
        const Json::Value& proof = clientInfo["verification"];
        if (!proof.isString() || proof.asString() != expectedProof())
            return JsonAnswer::error(kServerErrorProofRequired, "Identity proof required");
    }
    if (!credentialsAccepted(clientInfo))
        return JsonAnswer::error(kServerErrorWrongCredentials, "Wrong user name or password");

    // The gate for all methods comes before the method's own; if it refuses, the second is not
    // entered.
    if (!gate("json-1.0").pass() || !gate("json:" + method).pass()) return JsonAnswer::close();
    std::function<void(const std::string&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        observer = callObserver_;
    }
    // Called without the lock and before the script is read, so an observer may itself set the
    // answer for this very call.
    if (observer) observer(method);
    // A scripted answer replaces the handler, so it also works for methods that have none.
    if (auto scripted = takeMethodAnswer(method)) return *scripted;

    JsonMethod handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = methods_.find(method);
        if (it != methods_.end()) handler = it->second;
    }
    if (!handler) return JsonAnswer::error(kServerErrorUnknownMethod, "Unknown method");
    JsonCall call{method, body["params"], clientInfo, exchange.tls, exchange.listenerAddress};
    return handler(call);
}

void MediaServer::serveJson(Exchange& exchange)
{
    std::optional<std::string> text = exchange.readBody();
    JsonAnswer answer;
    std::string method;
    if (!text) {
        answer = JsonAnswer::error(kServerErrorMalformed, "Malformed request");
    } else if (auto body = parseJson(*text)) {
        log_.setJson(exchange.logId, *body);
        // Kept for the name of the gate that holds back the rest of a reply; it stays empty when
        // the request names no method.
        if (body->isObject() && (*body)["method"].isString()) method = (*body)["method"].asString();
        answer = answerCall(*body, exchange);
    } else {
        answer = JsonAnswer::error(kServerErrorMalformed, "Malformed request");
    }
    if (answer.kind == JsonAnswer::Kind::Close) {
        exchange.closeConnection();
        return;
    }
    // The text goes out whole, or in two parts with the gate between them.
    auto send = [&](const std::string& body) {
        // With a body of 100 bytes and a hold after 40, the client gets 40 bytes, then the
        // remaining 60 once the gate lets them pass. A hold at 100 or more sends the body in one
        // piece.
        if (!answer.holdRestAfter || *answer.holdRestAfter >= body.size()) {
            exchange.send(answer.status, "application/json", body);
            return;
        }
        const size_t first = *answer.holdRestAfter;
        exchange.response.setStatus(Poco::Net::HTTPResponse::HTTPStatus(answer.status));
        exchange.response.setContentType("application/json");
        // The full length is announced before the first part, so the client knows that more is to
        // come.
        exchange.response.setContentLength(std::streamsize(body.size()));
        std::ostream& out = exchange.response.send();
        out.write(body.data(), std::streamsize(first));
        // Without the flush the first part could stay in the stream's buffer while the gate holds.
        out.flush();
        if (!gate("json-rest:" + method).pass()) {
            // The client is left with fewer bytes than the header promised, as when a connection
            // breaks in the middle of an answer.
            exchange.closeConnection();
            return;
        }
        out.write(body.data() + first, std::streamsize(body.size() - first));
        out.flush();
    };
    if (answer.kind == JsonAnswer::Kind::Raw) {
        // A shared body takes precedence over the answer's own. Raw answers skip the reply object,
        // so editReply has no effect on them.
        send(answer.sharedRawBody ? *answer.sharedRawBody : answer.rawBody);
        return;
    }
    Json::Value reply(Json::objectValue);
    reply["serverInfo"] = info().toJson();
    if (answer.kind == JsonAnswer::Kind::Result) {
        reply["errorCode"] = 0;
        reply["result"] = answer.result;
    } else {
        reply["errorCode"] = answer.errorCode;
        if (answer.errorMessage) reply["errorMessage"] = *answer.errorMessage;
    }
    // Runs last, so it can alter or remove any field, server info and error code included.
    if (answer.editReply) answer.editReply(reply);
    send(compactJson(reply));
}

// --- DNS-SD ---------------------------------------------------------------------------------

net::DnsSdAnnouncement MediaServer::announcement() const
{
    net::DnsSdAnnouncement a;
    const ServerInfo current = info();
    // The service is named by the server's id; the readable name travels in the TXT record as
    // "Name".
    a.name = current.id;
    a.type = PC::mediaServerServiceType;
    a.domain = net::kDnsSdLocalDomain;
    const std::string address = config_.addresses.empty() ? "127.0.0.1" : config_.addresses.front();
    a.hostName = address;
    a.port = port();
    // A colon occurs in numeric IPv6 addresses but not in IPv4 ones.
    const bool ipv6 = address.find(':') != std::string::npos;
    a.addresses.push_back({ipv6 ? net::ServiceAddress::Family::IPv6 : net::ServiceAddress::Family::IPv4, address});
    a.txt = net::txtRecordWithStrings({{"Name", current.name}, {"CHash", pin()}, {"OS", osLetter(current.operatingSystemName)}});
    return a;
}

void MediaServer::announce()
{
    // Removes the earlier publication, so repeated calls do not leave two behind. Later changes of
    // info or identity reach the registry only through another announce().
    withdraw();
    auto registry = net::DnsSd::inProcess();
    // Published without holding the mutex, which announcement() locks several times through info()
    // and pin().
    const net::InProcessDnsSd::PublicationId id = registry->publish(announcement());
    std::lock_guard<std::mutex> lock(mutex_);
    registry_ = registry;
    publication_ = id;
}

void MediaServer::withdraw()
{
    std::shared_ptr<net::InProcessDnsSd> registry;
    net::InProcessDnsSd::PublicationId id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Taking registry and id out under the lock means that of two simultaneous calls only one
        // unpublishes. A call with nothing announced does nothing, which lets stop() and
        // announce() call this freely.
        registry.swap(registry_);
        id = publication_;
        publication_ = 0;
    }
    if (registry && id) registry->unpublish(id);
}

// Changes only the published record and returns false when nothing is announced. The next
// announce() builds the record anew from the server's info.
bool MediaServer::setAnnouncedTxt(net::TxtRecord txt)
{
    std::shared_ptr<net::InProcessDnsSd> registry;
    net::InProcessDnsSd::PublicationId id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        registry = registry_;
        id = publication_;
    }
    return registry && registry->updateTxt(id, std::move(txt));
}

// Works on the current publication only: false without one, and a new announce() starts from a
// fresh announcement.
bool MediaServer::setAnnouncedResolveMode(net::DnsSdAnnouncement::ResolveMode mode)
{
    std::shared_ptr<net::InProcessDnsSd> registry;
    net::InProcessDnsSd::PublicationId id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        registry = registry_;
        id = publication_;
    }
    return registry && registry->setResolveMode(id, mode);
}

// 0 means that nothing is announced.
net::InProcessDnsSd::PublicationId MediaServer::publicationId() const { return lockedCopy(mutex_, publication_); }

}  // namespace peers
