/*
 * Holds a challenge's callback and runs it at most once, on the answering thread.
 */
#include "Platform/Network/HttpChallenge.h"

namespace net {

AuthenticationChallenge::AuthenticationChallenge(ProtectionSpace space, sec::ServerTrustPtr trust,
                                                 std::function<void(ChallengeDisposition)> answer)
    : space_(std::move(space)), trust_(std::move(trust)), answer_(std::move(answer))
{
}

void AuthenticationChallenge::answer(ChallengeDisposition disposition)
{
    // The atomic exchange lets one caller through, so answer_ needs no lock below.
    if (answered_.exchange(true)) return;
    auto answer = std::move(answer_);
    // A moved-from std::function is unspecified; this empties it, dropping its captures.
    answer_ = nullptr;
    if (answer) answer(disposition);
}

}  // namespace net
