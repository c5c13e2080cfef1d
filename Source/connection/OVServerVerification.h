#pragma once
// Checks that candidate addresses really serve the server a connection record expects: every
// address is asked at once for "/verify" over plain HTTP, and the first whose answer carries
// the digest of the expected server id wins (the first address of the list is preferred when
// it answers correctly within a second of a faster one). One object per run; it reports
// exactly once, on the main thread, unless cancelled. Main thread only, except the class
// method, which may be called from any thread.

#include "Platform/Foundation/Error.h"
#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/Network/Session.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/connection/OVServerVerificationConnection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class OVServerVerification : public fnd::Object, public net::SessionDelegate {
public:
    using Addresses = std::vector<std::shared_ptr<OVServerAddress>>;
    using Succeeded = std::function<void(const std::string& hostName, int32_t port)>;
    using Failed = std::function<void(const fnd::ErrorPtr& error)>;

    // Each address's check is abandoned after this long unless set otherwise.
    static constexpr double kDefaultTimeout = 12.0;
    // A body longer than this ends its address's check.
    static constexpr size_t kMaximumResponseLength = 1024;
    // How long a matching address waits for the preferred (first) address to answer.
    static constexpr double kPreferredAddressGrace = 1.0;

    OVServerVerification();
    ~OVServerVerification() override;
    const char* className() const override { return "OVServerVerification"; }

    // Makes a verification for the SHA-1 digest of `requiredServerId` and returns it at once;
    // the run starts on a later turn of the main loop. Keep the object to cancel it; read its
    // timeout() to size a veil. Empty blocks do nothing.
    static std::shared_ptr<OVServerVerification> verifyServer(const Addresses& addresses,
                                                              const std::string& requiredServerId,
                                                              Succeeded onSucceeded, Failed onFailed);
    // The run itself (main thread): `serverIdDigest` is already the expected digest text.
    void verifyServerWithDigest(const Addresses& addresses, const std::string& serverIdDigest,
                                Succeeded onSucceeded, Failed onFailed);

    // Ends the run without any report: every check stops.
    void cancel();
    bool isCancelled() const { return cancelled_; }

    double timeout() const { return timeout_; }
    // Takes effect for the checks started afterwards.
    void setTimeout(double seconds) { timeout_ = seconds; }

    // The expected digest: 40 lower-case hexadecimal digits.
    const std::string& serverId() const { return serverId_; }
    // No check is outstanding.
    bool isCheckingFinished() const { return tasks_.empty(); }
    size_t outstandingCheckCount() const { return tasks_.size(); }
    // A matching address waits out the grace period of the preferred one.
    bool isWaitingForPreferredAddress() const { return !deferred_.empty(); }

    // Session delegate (main queue).
    void didReceiveResponse(net::Session& session, net::DataTask& task, const net::Response& response,
                            std::function<void(net::ResponseDisposition)> completion) override;
    void didReceiveData(net::Session& session, net::DataTask& task, const fnd::Data& data) override;
    void didComplete(net::Session& session, net::DataTask& task, const fnd::ErrorPtr& error) override;

    // The "/verify" URL of an address, or empty when the address cannot form one (no host,
    // characters a host cannot hold, a port out of range).
    static std::string verifyUrlForAddress(const OVServerAddress& address);
    // The check of one answer body: 0 when it carries `digest`, else the failure code (17 for
    // a body that is not UTF-8 text or lacks "ServerId=", 18 for another digest).
    static int64_t codeForVerifyBody(const fnd::Data& body, const std::string& digest);

private:
    struct Check {
        std::shared_ptr<net::DataTask> task;
        std::shared_ptr<OVServerVerificationConnection> connection;
        std::shared_ptr<fnd::Timer> timer;
    };

    void makeSession();
    // Starts the next address of `addresses_`; true when one was taken from the list.
    bool verifyNextAddress();
    bool hasConnectionForAddress(const OVServerAddress& address) const;
    std::shared_ptr<OVServerVerificationConnection> getConnectionForTask(uint64_t taskId) const;
    // Ends one address's check: out of `tasks_`, task cancelled, timer withdrawn.
    void cancelTask(uint64_t taskId);
    void taskDidFinishLoading(uint64_t taskId);
    void taskTimedOut(uint64_t taskId);
    // A check ended without a match: the run fails with `error` when nothing else can still
    // succeed.
    void checkFailed(const fnd::ErrorPtr& error);
    void addressMatched(const std::shared_ptr<OVServerAddress>& address);
    void succeed(const std::shared_ptr<OVServerAddress>& address);
    // Ends the run for good (as cancel does) and lets go of the session and the blocks.
    void finish();

    std::shared_ptr<net::Session> session_;
    std::map<uint64_t, Check> tasks_;
    std::string serverId_;
    bool cancelled_ = false;
    Succeeded succeeded_;
    Failed failed_;
    Addresses addresses_;
    Addresses allAddresses_;
    double timeout_ = kDefaultTimeout;
    // Matches waiting out the grace period of the preferred address.
    std::vector<std::shared_ptr<fnd::PerformHandle>> deferred_;
};
