#pragma once
// The server-trust challenge of an HTTPS load: the certificates the server presented, raised
// after the TLS handshake and before any request byte is sent. The answer may come at any later
// time from any thread; the load waits for it without limit (or until it is cancelled).

#include "Platform/Security/ServerTrust.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace net {

class ProtectionSpace {
public:
    ProtectionSpace() = default;
    ProtectionSpace(std::string host, int port, std::string protocol, std::string authenticationMethod)
        : host_(std::move(host)), port_(port), protocol_(std::move(protocol)), method_(std::move(authenticationMethod))
    {
    }
    const std::string& host() const { return host_; }
    int port() const { return port_; }
    const std::string& protocol() const { return protocol_; }  // "https"
    // sec::kAuthenticationMethodServerTrust for the challenges this layer raises.
    const std::string& authenticationMethod() const { return method_; }
    bool isServerTrust() const { return method_ == sec::kAuthenticationMethodServerTrust; }

private:
    std::string host_;
    int port_ = 0;
    std::string protocol_;
    std::string method_;
};

enum class ChallengeDisposition {
    UseCredential,           // continue with the presented trust
    PerformDefaultHandling,  // this layer validates no chain, so a server trust is refused
    CancelAuthenticationChallenge,  // the load fails as cancelled (-999)
    RejectProtectionSpace,   // refused: the load fails with -1202
};

class AuthenticationChallenge {
public:
    AuthenticationChallenge(ProtectionSpace space, sec::ServerTrustPtr trust,
                            std::function<void(ChallengeDisposition)> answer);

    const ProtectionSpace& protectionSpace() const { return space_; }
    const sec::ServerTrustPtr& serverTrust() const { return trust_; }

    // Only the first answer counts. From any thread.
    void useCredential() { answer(ChallengeDisposition::UseCredential); }
    void performDefaultHandling() { answer(ChallengeDisposition::PerformDefaultHandling); }
    void rejectProtectionSpace() { answer(ChallengeDisposition::RejectProtectionSpace); }
    void cancel() { answer(ChallengeDisposition::CancelAuthenticationChallenge); }
    void answer(ChallengeDisposition disposition);
    bool isAnswered() const { return answered_.load(); }

private:
    ProtectionSpace space_;
    sec::ServerTrustPtr trust_;
    std::function<void(ChallengeDisposition)> answer_;
    std::atomic<bool> answered_{false};
};

}  // namespace net
