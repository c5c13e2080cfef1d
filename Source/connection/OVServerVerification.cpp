/*
 * Asks all candidate addresses in parallel for their server id digest and reports a single winner
 * or a single failure. Each request lives in tasks_ under its task identifier together with its
 * body and timer; whichever of response, data, completion or timer ends it takes it out of the map
 * first and then passes the verdict to addressMatched or checkFailed. Those two decide whether the
 * run is over, and finish tears everything down before the caller's block is called. cancelled_ is
 * set by every ending and never cleared, so an object can't be run again.
 */
#include "Source/connection/OVServerVerification.h"

#include "Platform/Foundation/OperationQueue.h"
#include "Source/connection/OVError.h"
#include "Source/core/OVExecution.h"
#include "Source/core/OVStringAdditions.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kVerifyPath = "/verify";
constexpr const char* kServerIdPrefix = "ServerId=";
// Must equal the length of the prefix above; codeForVerifyBody compares from this offset.
constexpr size_t kServerIdPrefixLength = 9;
// The per-address timer governs; the session's own limits only catch a load that hangs on.
constexpr double kSessionTimeout = 1000.0;

// Strict decoding, one sequence at a time. E2 82 AC, for example, gives 0x02, then 0x82, then
// 0x20AC, which is accepted; E0 80 80 gives 0 and is refused as overlong. An empty body is valid.
bool isValidUtf8(const fnd::Data& bytes)
{
    size_t i = 0;
    const size_t n = bytes.size();
    while (i < n) {
        const uint8_t c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t codePoint;
        // C0 and C1 could only start overlong two-byte forms, so they are left out here and the
        // check below needs no case for length 2.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the body is invalid. The subtraction can't wrap, since
        // i is below n.
        if (n - i < length) return false;
        for (size_t k = 1; k < length; ++k) {
            const uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) ||
            (codePoint >= 0xD800 && codePoint <= 0xDFFF) || codePoint > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// Takes an unsigned char because std::isalnum is undefined for negative values. Characters such as
// '/', '@', '?' and '%' are refused, so a host can't change the structure of the URL it is put
// into.
bool isHostNameCharacter(unsigned char c)
{
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

OVServerVerification::OVServerVerification() = default;

OVServerVerification::~OVServerVerification()
{
    for (auto& entry : tasks_) {
        if (entry.second.timer) entry.second.timer->invalidate();
        if (entry.second.task) entry.second.task->cancel();
    }
    for (auto& handle : deferred_) handle->cancel();
}

void OVServerVerification::makeSession()
{
    // Called by both verifyServer and the run itself; the second call keeps the first session. It
    // can't move into the constructor, where shared_from_this doesn't work yet.
    if (session_) return;
    net::SessionConfiguration configuration = net::SessionConfiguration::ephemeralConfiguration();
    configuration.allowsCellularAccess = true;
    // A cached answer would not tell who is at the address now.
    configuration.requestCachePolicy = net::CachePolicy::ReloadIgnoringLocalCacheData;
    configuration.timeoutIntervalForRequest = kSessionTimeout;
    configuration.timeoutIntervalForResource = kSessionTimeout;
    auto self = std::static_pointer_cast<OVServerVerification>(shared_from_this());
    // Callbacks arrive on the main queue, the same thread as the timers, so the maps need no lock.
    session_ = net::Session::make(configuration, self, fnd::OperationQueue::main());
}

std::shared_ptr<OVServerVerification> OVServerVerification::verifyServer(const Addresses& addresses,
                                                                          const std::string& requiredServerId,
                                                                          Succeeded onSucceeded, Failed onFailed)
{
    auto verification = std::make_shared<OVServerVerification>();
    verification->makeSession();
    const std::string digest = ovSHA1(requiredServerId);
    verification->serverId_ = digest;
    // The block owns the verification until the run starts, even if the caller drops the returned
    // object. A cancel before that turn is honoured, because the run returns at once when
    // cancelled_ is set.
    ovPerformBlockOnMainThread(
        [verification, addresses, digest, onSucceeded = std::move(onSucceeded),
         onFailed = std::move(onFailed)]() mutable {
            verification->verifyServerWithDigest(addresses, digest, std::move(onSucceeded), std::move(onFailed));
        });
    return verification;
}

void OVServerVerification::verifyServerWithDigest(const Addresses& addresses, const std::string& serverIdDigest,
                                                  Succeeded onSucceeded, Failed onFailed)
{
    if (cancelled_) return;
    // Empty blocks are replaced, so the rest of the run has something to call.
    succeeded_ = onSucceeded ? std::move(onSucceeded) : [](const std::string&, int32_t) {};
    failed_ = onFailed ? std::move(onFailed) : [](const fnd::ErrorPtr&) {};
    serverId_ = serverIdDigest;
    // addresses_ is used up as checks start; allAddresses_ keeps the full list, whose first entry
    // remains the preferred address.
    addresses_ = addresses;
    allAddresses_ = addresses;
    makeSession();

    if (addresses_.empty()) {
        checkFailed(ovErrorWithCode(kOVErrorServerUnreachable, kOVMessageVerificationServerOffline));
        return;
    }
    while (!addresses_.empty() && !cancelled_) verifyNextAddress();
    // Every candidate was dropped for want of a usable URL: nothing can answer, so the run
    // ends now rather than leaving its caller waiting for ever.
    if (!cancelled_ && tasks_.empty() && deferred_.empty())
        checkFailed(ovErrorWithCode(kOVErrorServerUnreachable, kOVMessageVerificationServerOffline));
}

// True means only that an entry left the list, not that a check started: a null address or one
// without a usable URL is skipped and also gives true. Taking the entry out first guarantees that
// the caller's loop ends.
bool OVServerVerification::verifyNextAddress()
{
    if (addresses_.empty()) return false;
    std::shared_ptr<OVServerAddress> address = addresses_.front();
    addresses_.erase(addresses_.begin());
    if (!address || !session_) return true;
    const std::string url = verifyUrlForAddress(*address);
    if (url.empty()) return true;

    net::Request request(url, net::CachePolicy::ReloadIgnoringLocalCacheData);
    std::shared_ptr<net::DataTask> task = session_->dataTask(request);
    if (!task) return true;
    const uint64_t taskId = task->taskIdentifier();
    Check check;
    check.task = task;
    check.connection = std::make_shared<OVServerVerificationConnection>(address);
    // The timer knows only the task identifier and a weak reference, so it neither keeps the run
    // alive nor touches a check that has already ended.
    std::weak_ptr<OVServerVerification> weakSelf = std::static_pointer_cast<OVServerVerification>(shared_from_this());
    check.timer = fnd::Timer::scheduled(
        timeout_, false,
        [weakSelf, taskId](fnd::Timer&) {
            if (auto self = weakSelf.lock()) self->taskTimedOut(taskId);
        },
        {fnd::kDefaultRunLoopMode}, &fnd::RunLoop::main());
    // Registered before resume(), because the delegate methods ignore a task they can't find in
    // the map.
    tasks_[taskId] = std::move(check);
    if (!cancelled_) task->resume();
    return true;
}

std::string OVServerVerification::verifyUrlForAddress(const OVServerAddress& address)
{
    if (address.port() < 0 || address.port() > 65535) return {};
    std::string host = address.hostName();
    // Brackets around an IPv6 literal are removed before parsing: "[::1]" is checked as "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.empty()) return {};
    // A colon is accepted only within an IPv6 literal, so "host:80" is refused rather than read as
    // a host and port.
    if (host.find(':') != std::string::npos) {
        in6_addr parsed;
        if (inet_pton(AF_INET6, host.c_str(), &parsed) != 1) return {};
    } else if (!std::all_of(host.begin(), host.end(), [](char c) { return isHostNameCharacter(c); })) {
        return {};
    }
    return OVServerAddress(host, address.port()).urlWithFormat(kVerifyPath);
}

int64_t OVServerVerification::codeForVerifyBody(const fnd::Data& body, const std::string& digest)
{
    // Text that is not UTF-8 cannot carry the digest.
    if (!isValidUtf8(body)) return kOVErrorWrongVerificationResponse;
    const std::string text(body.begin(), body.end());
    // The prefix is searched for anywhere, which only separates the two failure codes. With digest
    // "ab", "ServerId=ab" gives 0, while "xServerId=ab" leaves "=ab" after nine bytes and gives
    // 18, as does a trailing newline. A body that contains the prefix has at least nine bytes, so
    // compare can't throw for its offset.
    if (text.find(kServerIdPrefix) == std::string::npos) return kOVErrorWrongVerificationResponse;
    // Everything after the first nine characters must be the digest, exactly. Only a body
    // that starts with the prefix can pass, so counting bytes gives the same answer as
    // counting characters.
    if (text.compare(kServerIdPrefixLength, std::string::npos, digest) != 0) return kOVErrorWrongServerId;
    return 0;
}

// Looks only at outstanding checks; one that has ended, with whatever result, no longer counts.
bool OVServerVerification::hasConnectionForAddress(const OVServerAddress& address) const
{
    return std::any_of(tasks_.begin(), tasks_.end(), [&address](const auto& entry) {
        return entry.second.connection->address()->isEqualToAddress(&address);
    });
}

std::shared_ptr<OVServerVerificationConnection> OVServerVerification::getConnectionForTask(uint64_t taskId) const
{
    auto found = tasks_.find(taskId);
    return found == tasks_.end() ? nullptr : found->second.connection;
}

void OVServerVerification::cancelTask(uint64_t taskId)
{
    auto found = tasks_.find(taskId);
    if (found == tasks_.end()) return;
    // Moved out and erased before the cancel, so a completion caused by the cancel finds no entry
    // and isn't counted as a second failure.
    Check check = std::move(found->second);
    tasks_.erase(found);
    if (check.timer) check.timer->invalidate();
    if (check.task) check.task->cancel();
}

void OVServerVerification::didReceiveResponse(net::Session&, net::DataTask& task, const net::Response& response,
                                              std::function<void(net::ResponseDisposition)> completion)
{
    auto self = shared_from_this();
    const uint64_t taskId = task.taskIdentifier();
    if (cancelled_ || !getConnectionForTask(taskId)) {
        completion(net::ResponseDisposition::Cancel);
        return;
    }
    // Only 404 is judged by status; with any other status the body decides. The completion is
    // answered before checkFailed, which may end the run and invalidate the session.
    if (response.statusCode() == 404) {
        cancelTask(taskId);
        completion(net::ResponseDisposition::Cancel);
        checkFailed(ovErrorWithCode(kOVErrorServerUnreachable, kOVMessageVerificationUnreachable));
        return;
    }
    completion(net::ResponseDisposition::Allow);
}

void OVServerVerification::didReceiveData(net::Session&, net::DataTask& task, const fnd::Data& data)
{
    auto self = shared_from_this();
    if (cancelled_) return;
    const uint64_t taskId = task.taskIdentifier();
    auto connection = getConnectionForTask(taskId);
    if (!connection) return;
    connection->appendData(data);
    // Tested after appending: 1024 bytes still pass, and the 1025th ends the check without waiting
    // for the rest.
    if (connection->receivedData().size() > kMaximumResponseLength) {
        cancelTask(taskId);
        checkFailed(ovErrorWithCode(kOVErrorWrongVerificationResponse, kOVMessageWrongVerificationResponse));
    }
}

void OVServerVerification::didComplete(net::Session&, net::DataTask& task, const fnd::ErrorPtr& error)
{
    auto self = shared_from_this();
    if (cancelled_) return;
    const uint64_t taskId = task.taskIdentifier();
    if (!getConnectionForTask(taskId)) return;  // ended earlier (404, overflow, time-out)
    if (!error) {
        taskDidFinishLoading(taskId);
        return;
    }
    cancelTask(taskId);
    // The loader's own description becomes the message, under the general code for an unreachable
    // server.
    checkFailed(ovErrorWithCode(kOVErrorServerUnreachable, error->localizedDescription()));
}

void OVServerVerification::taskDidFinishLoading(uint64_t taskId)
{
    auto connection = getConnectionForTask(taskId);
    if (!connection) return;
    // Taken off the map before the verdict: checkFailed stays silent while any check is listed,
    // and addressMatched must not mistake this one for a pending preferred address. The local
    // pointer keeps the body alive.
    cancelTask(taskId);
    const int64_t code = codeForVerifyBody(connection->receivedData(), serverId_);
    if (code == kOVErrorWrongVerificationResponse)
        checkFailed(ovErrorWithCode(code, kOVMessageWrongVerificationResponse));
    else if (code == kOVErrorWrongServerId)
        checkFailed(ovErrorWithCode(code, kOVMessageWrongServerId));
    else
        addressMatched(connection->address());
}

void OVServerVerification::taskTimedOut(uint64_t taskId)
{
    auto self = shared_from_this();
    if (cancelled_ || !getConnectionForTask(taskId)) return;
    cancelTask(taskId);
    checkFailed(ovErrorWithCode(kOVErrorServerUnreachable, kOVMessageVerificationTimeout));
}

void OVServerVerification::checkFailed(const fnd::ErrorPtr& error)
{
    // Only the check that ends last reports, and only when no match waits out its grace.
    if (cancelled_ || !tasks_.empty() || !deferred_.empty() || !addresses_.empty()) return;
    // The block is taken out before finish clears it and is called last, when nothing of the run
    // is left to disturb.
    Failed failed = std::move(failed_);
    finish();
    if (failed) failed(error);
}

void OVServerVerification::addressMatched(const std::shared_ptr<OVServerAddress>& address)
{
    if (cancelled_) return;
    const std::shared_ptr<OVServerAddress> preferred = allAddresses_.empty() ? nullptr : allAddresses_.front();
    // Wins at once when it is the preferred address itself or when that address has no check
    // outstanding. Otherwise, for the list A, B with B matching at 0.2 s, B waits until 1.2 s. A
    // correct answer from A at 0.9 s wins and withdraws B; a wrong one reports nothing and doesn't
    // shorten B's wait.
    if (!preferred || address->isEqualToAddress(preferred) || !hasConnectionForAddress(*preferred)) {
        succeed(address);
        return;
    }
    // The preferred address is still being asked: give it a second to answer correctly.
    auto self = std::static_pointer_cast<OVServerVerification>(shared_from_this());
    // The block has to find its own handle in deferred_, but the handle exists only once
    // performAfter returns; the shared box is filled then and read when the block runs.
    auto handle = std::make_shared<std::shared_ptr<fnd::PerformHandle>>();
    *handle = fnd::RunLoop::main().performAfter(
        kPreferredAddressGrace,
        [self, address, handle]() {
            auto& list = self->deferred_;
            list.erase(std::remove(list.begin(), list.end(), *handle), list.end());
            handle->reset();
            if (!self->cancelled_) self->succeed(address);
        },
        {fnd::kDefaultRunLoopMode});
    deferred_.push_back(*handle);
}

void OVServerVerification::succeed(const std::shared_ptr<OVServerAddress>& address)
{
    if (cancelled_) return;
    Succeeded succeeded = std::move(succeeded_);
    // Also withdraws other matches still waiting out their grace, so the success is reported once.
    finish();
    if (succeeded) succeeded(address->hostName(), address->port());
}

void OVServerVerification::cancel()
{
    // Tearing down the session and the blocks may release the last other reference to this object.
    auto self = shared_from_this();
    finish();
}

void OVServerVerification::finish()
{
    // Set first, so callbacks set off by the teardown return early.
    cancelled_ = true;
    if (session_) {
        session_->invalidateAndCancel();
        session_.reset();
    }
    std::map<uint64_t, Check> tasks;
    // Both containers are emptied into locals before anything is cancelled, so a callback during
    // the loops can't alter what is being walked. A second call finds nothing left to do.
    tasks.swap(tasks_);
    for (auto& entry : tasks) {
        if (entry.second.timer) entry.second.timer->invalidate();
        if (entry.second.task) entry.second.task->cancel();
    }
    std::vector<std::shared_ptr<fnd::PerformHandle>> deferred;
    deferred.swap(deferred_);
    for (auto& handle : deferred) handle->cancel();
    addresses_.clear();
    succeeded_ = nullptr;
    failed_ = nullptr;
}
