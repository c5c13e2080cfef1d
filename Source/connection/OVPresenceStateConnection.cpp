#include "Source/connection/OVPresenceStateConnection.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/ConsoleTopics.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVError.h"

OVPresenceStateConnection::OVPresenceStateConnection()
    : OVServerStreamConnection(limitsWithMaxChunkBytes(kOVPresenceMaxChunkBytes))
{
}

void OVPresenceStateConnection::connect(const std::shared_ptr<OVConnectionConfiguration>& connection)
{
    endReported_ = false;
    presenceReported_ = false;
    trustFailurePending_ = false;
    openStream(connection);
}

void OVPresenceStateConnection::disconnect()
{
    fnd::Console::debugf("Disconnecting Presence Checker: %p", static_cast<void*>(this));
    closeStream();
    presenceReported_ = false;
    trustFailurePending_ = false;
}

void OVPresenceStateConnection::reportFailure(const fnd::ErrorPtr& error)
{
    auto self = sharedAs<OVPresenceStateConnection>();
    if (auto delegate = delegate_.lock()) delegate->connectionFailed(connection(), error);
}

void OVPresenceStateConnection::streamResolutionFailed(const fnd::ErrorPtr& error)
{
    // A resolver that gives no reason still ends this attempt as a failure.
    reportFailure(error ? error : ovErrorWithCode(kOVErrorServerError, kOVMessagePresenceUnknownError));
}

void OVPresenceStateConnection::streamResolutionCancelled()
{
    reportFailure(ovErrorWithCode(kOVErrorCancelled, kOVMessageCanceledOnUserRequest));
}

void OVPresenceStateConnection::streamDidConnect() { presenceReported_ = false; }

void OVPresenceStateConnection::streamDidSecure()
{
    auto self = sharedAs<OVPresenceStateConnection>();
    writeRequest(kOVPresenceRequest);
    if (auto delegate = delegate_.lock()) delegate->connectionSucceeded(connection());
}

void OVPresenceStateConnection::streamTrustRefused()
{
    auto self = sharedAs<OVPresenceStateConnection>();
    fnd::Console::log("Presence Checker - Couldn't verify server certificate! Disconnecting");
    // Closed at once, so that nothing is sent to or read from this server; the failure is
    // reported on the next turn.
    closeStream();
    trustFailurePending_ = true;
    fnd::RunLoop::main().perform([self] {
        if (!self->trustFailurePending_) return;
        self->trustFailurePending_ = false;
        self->endReported_ = true;
        self->disconnect();
        self->reportFailure(ovErrorWithCode(kOVErrorServerError, kOVMessagePresenceCertificateFailed));
    });
}

void OVPresenceStateConnection::streamDidReceiveChunk(const fnd::Data& chunk)
{
    auto self = sharedAs<OVPresenceStateConnection>();
    // After a failure report the stream tells nothing more.
    if (endReported_) return;
    if (chunk.size() == 1 && chunk[0] == ' ') {
        if (presenceReported_) return;
        presenceReported_ = true;
        if (auto delegate = delegate_.lock()) delegate->connectionChangedRemotePresenceTo(connection(), true);
        return;
    }
    endReported_ = true;
    reportFailure(ovErrorWithCode(kOVErrorServerError, kOVMessagePresenceMalformedData));
}

void OVPresenceStateConnection::streamMalformed(const std::string& why)
{
    auto self = sharedAs<OVPresenceStateConnection>();
    fnd::Console::logf("Presence Checker - malformed stream (%s)! Disconnecting", why.c_str());
    // Nothing more can be read from a stream whose framing broke.
    closeStream();
    endReported_ = true;
    reportFailure(ovErrorWithCode(kOVErrorServerError, kOVMessagePresenceMalformedData));
}

void OVPresenceStateConnection::streamWillEndWithError(const fnd::ErrorPtr& error)
{
    // Retried every few seconds while the server is out of reach: told once, and again when it changes.
    fnd::Console::logOnChange("Presence Checker", "Presence Checker - connection error: " +
                                                      (error ? error->localizedDescription() : std::string()));
}

void OVPresenceStateConnection::streamDidEnd()
{
    auto self = sharedAs<OVPresenceStateConnection>();
    // One report per end: a socket that fails tells of its error and then of its end.
    if (endReported_) return;
    endReported_ = true;
    if (presenceReported_) {
        if (auto delegate = delegate_.lock()) delegate->connectionChangedRemotePresenceTo(connection(), false);
    } else {
        reportFailure(ovErrorWithCode(kOVErrorServerError, kOVMessagePresenceUnknownError));
    }
}
