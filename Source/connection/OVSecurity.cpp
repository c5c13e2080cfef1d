#include "Source/connection/OVSecurity.h"

#include "Platform/Foundation/Clock.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVDataAdditions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void accept(const OVAuthenticationChallenge& challenge, const std::function<void(bool)>& continueBlock)
{
    if (challenge.useCredential) challenge.useCredential();
    if (continueBlock) continueBlock(true);
}

void refuse(const OVAuthenticationChallenge& challenge, const std::function<void(bool)>& continueBlock)
{
    if (challenge.rejectProtectionSpace) challenge.rejectProtectionSpace();
    if (continueBlock) continueBlock(false);
}

// One open "Invalid Certificate" question: a server (its record) presenting one certificate,
// and every challenge waiting for the answer. A person is asked once per server and
// certificate however many calls meet it at the same time.
struct Question {
    std::string connectionKey;
    std::optional<std::string> presented;
    std::shared_ptr<ui::Alert> alert;
    struct Waiter {
        OVAuthenticationChallenge challenge;
        std::function<void(bool)> continueBlock;
    };
    std::vector<Waiter> waiters;
};

// The last certificate the user refused per server, and when. Calls that were already under way then
// met the same certificate, and their challenges may come in after the answer: they are refused
// with it rather than asking the same question again at once. So are the program's own background
// calls, whose retries would otherwise ask again every few seconds. A call a person begins later
// asks anew.
struct Refusal {
    std::string connectionKey;
    std::optional<std::string> presented;
    double at = 0;
};

std::vector<Refusal>& refusals()
{
    static std::vector<Refusal> list;
    return list;
}

void rememberRefusal(const std::string& key, const std::optional<std::string>& presented)
{
    auto& list = refusals();
    std::erase_if(list, [&](const Refusal& r) { return r.connectionKey == key; });
    list.push_back({key, presented, fnd::Clock::hostTime()});
}

// Whether the user's last answer about this server and certificate already refuses the call: it
// began before that answer, or nobody waits on it.
bool alreadyRefused(const std::string& key, const std::optional<std::string>& presented,
                    const OVAuthenticationChallenge& challenge)
{
    for (const Refusal& r : refusals()) {
        if (r.connectionKey != key || r.presented != presented) continue;
        if (challenge.background) return true;
        if (std::isfinite(challenge.startedAt) && challenge.startedAt < r.at) return true;
    }
    return false;
}

std::vector<std::shared_ptr<Question>>& openQuestions()
{
    static std::vector<std::shared_ptr<Question>> questions;
    return questions;
}

// The record's id; a record without one (not saved yet) is its own key.
std::string connectionKey(const OVConnectionConfiguration& connection)
{
    if (auto id = connection.connectionId()) return "id:" + *id;
    return "record:" + std::to_string(reinterpret_cast<uintptr_t>(&connection));
}

std::shared_ptr<Question> takeQuestion(const Question* question)
{
    auto& questions = openQuestions();
    for (auto it = questions.begin(); it != questions.end(); ++it) {
        if (it->get() != question) continue;
        auto taken = *it;
        questions.erase(it);
        return taken;
    }
    return nullptr;
}

// Every waiting challenge of the question goes on (true) or is refused (false).
void settle(const std::shared_ptr<Question>& question, bool goOn)
{
    for (auto& waiter : question->waiters) {
        if (goOn) accept(waiter.challenge, waiter.continueBlock);
        else refuse(waiter.challenge, waiter.continueBlock);
    }
}

// Pins the hash for the record: through the manager, which saves the list, and on the record
// itself when it is not (or not yet) the manager's. A question still open about this server
// and this certificate has its answer now: it goes, and its calls go on.
void pinCertificateHash(const std::string& hash, const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    if (auto id = connection->connectionId()) OVConnectionManager::instance()->updateCertificateHash(hash, *id);
    if (connection->certificateHash() != hash) connection->setCertificateHash(hash);
    const std::string key = connectionKey(*connection);
    std::vector<std::shared_ptr<Question>> answered;
    for (const auto& question : openQuestions())
        if (question->connectionKey == key && question->presented == hash) answered.push_back(question);
    for (const auto& question : answered) {
        takeQuestion(question.get());
        ui::AlertPresenter::shared().withdraw(question->alert);
        settle(question, true);
    }
}

}  // namespace

std::optional<std::string> OVSecurity::certificateHashFromServerTrust(const sec::ServerTrust& trust)
{
    if (trust.certificateCount() == 0 || trust.certificateAtIndex(0).empty()) return std::nullopt;
    // Every call over a kept connection presents the same certificate again: the last one hashed on this
    // thread is kept with its hash.
    thread_local fnd::Data lastCertificate;
    thread_local std::string lastHash;
    const fnd::Data& leaf = trust.certificateAtIndex(0);
    if (lastHash.empty() || lastCertificate != leaf) {
        fnd::Data bytes = leaf;
        bytes.push_back(Orvane::Foundation::ProtocolConstants::certificateHashSuffixByte);
        lastHash = ovSHA1(bytes);
        lastCertificate = leaf;
    }
    return lastHash;
}

bool OVSecurity::checkServerTrust(const sec::ServerTrust& trust, const OVConnectionConfiguration& connection)
{
    const auto pinned = connection.certificateHash();
    if (!pinned) return false;
    const auto presented = certificateHashFromServerTrust(trust);
    return presented && *presented == *pinned;
}

bool OVSecurity::canAuthenticateAgainstProtectionSpace(const std::string& authenticationMethod)
{
    return authenticationMethod == sec::kAuthenticationMethodServerTrust;
}

void OVSecurity::didReceiveAuthenticationChallenge(const OVAuthenticationChallenge& challenge,
                                                   const std::shared_ptr<OVConnectionConfiguration>& connection,
                                                   std::function<void(bool)> continueBlock)
{
    if (!canAuthenticateAgainstProtectionSpace(challenge.authenticationMethod) || !connection) return;

    const std::optional<std::string> presented =
        challenge.trust ? certificateHashFromServerTrust(*challenge.trust) : std::nullopt;
    const std::optional<std::string> pinned = connection->certificateHash();

    if (presented && pinned && *presented == *pinned) {
        accept(challenge, continueBlock);
        return;
    }
    if (presented && !pinned && connection->customAddress()) {
        pinCertificateHash(*presented, connection);
        accept(challenge, continueBlock);
        return;
    }

    // The same question already open for this server and certificate: this call waits for its answer.
    // A question whose alert went without an answer (the presenter was reset) is no longer open.
    auto& questions = openQuestions();
    questions.erase(std::remove_if(questions.begin(), questions.end(),
                                   [](const auto& q) { return !q->alert || !q->alert->isVisible(); }),
                    questions.end());
    const std::string key = connectionKey(*connection);
    if (alreadyRefused(key, presented, challenge)) {
        refuse(challenge, continueBlock);
        return;
    }
    for (const auto& question : openQuestions()) {
        if (question->connectionKey == key && question->presented == presented) {
            question->waiters.push_back({challenge, std::move(continueBlock)});
            return;
        }
    }

    auto question = std::make_shared<Question>();
    question->connectionKey = key;
    question->presented = presented;
    question->waiters.push_back({challenge, std::move(continueBlock)});
    std::weak_ptr<Question> weak = question;
    auto alert = ovAlertViewWithTitle(
        kOVInvalidCertificateTitle, kOVInvalidCertificateMessage, std::nullopt,
        {kOVConnectAnywayButtonTitle, kOVCancelButtonTitle},
        [weak, connection, presented, key](int64_t buttonPosition) {
            auto answered = weak.lock();
            if (!answered || !takeQuestion(answered.get())) return;
            if (buttonPosition == -1 && presented) {
                // Pinning answers every other question about this certificate too.
                pinCertificateHash(*presented, connection);
                settle(answered, true);
                return;
            }
            rememberRefusal(key, presented);
            settle(answered, false);
        },
        nullptr);
    // "Cancel" refuses, from Escape as from Return: a changed certificate is never accepted by a
    // key pressed in passing.
    alert->setCancelRoleButtonIndex(1);
    alert->setDefaultButtonIndex(1);
    question->alert = alert;
    openQuestions().push_back(question);
    alert->show();
}
