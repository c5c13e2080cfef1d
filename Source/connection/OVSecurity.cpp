#include "Source/connection/OVSecurity.h"

#include "Server/Foundation/ProtocolConstants.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/core/OVAlertAdditions.h"
#include "Source/core/OVDataAdditions.h"

namespace {

// Pins the hash for the record: through the manager, which saves the list, and on the record
// itself when it is not (or not yet) the manager's.
void pinCertificateHash(const std::string& hash, const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    if (auto id = connection->connectionId()) OVConnectionManager::instance()->updateCertificateHash(hash, *id);
    if (connection->certificateHash() != hash) connection->setCertificateHash(hash);
}

void accept(const OVAuthenticationChallenge& challenge, const std::function<void(bool)>& continueBlock)
{
    if (challenge.useCredential) challenge.useCredential();
    if (continueBlock) continueBlock(true);
}

}  // namespace

std::optional<std::string> OVSecurity::certificateHashFromServerTrust(const sec::ServerTrust& trust)
{
    if (trust.certificateCount() == 0 || trust.certificateAtIndex(0).empty()) return std::nullopt;
    fnd::Data bytes = trust.certificateAtIndex(0);
    bytes.push_back(Orvane::Foundation::ProtocolConstants::certificateHashSuffixByte);
    return ovSHA1(bytes);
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

    auto alert = ovAlertViewWithTitle(
        kOVInvalidCertificateTitle, kOVInvalidCertificateMessage, std::nullopt,
        {kOVConnectAnywayButtonTitle, kOVCancelButtonTitle},
        [challenge, connection, presented, continueBlock](int64_t buttonPosition) {
            if (buttonPosition == -1 && presented) {
                pinCertificateHash(*presented, connection);
                accept(challenge, continueBlock);
                return;
            }
            if (challenge.rejectProtectionSpace) challenge.rejectProtectionSpace();
            if (continueBlock) continueBlock(false);
        },
        nullptr);
    alert->show();
}
