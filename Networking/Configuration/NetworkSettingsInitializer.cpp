/*
 * Registers Poco's HTTP and HTTPS session creators and installs the process-wide TLS client
 * context between the two. initialize() does this under the mutex and remembers only success, so
 * after a failed TLS setup the next call tries again. The extra authority file is taken from
 * TrackerSettings while the context is built, so a path set later does not reach a context already
 * installed.
 */
#include "Networking/Configuration/NetworkSettingsInitializer.h"

#include "Logging/MessageContext.h"
#include "Networking/Configuration/TrackerSettings.h"

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPSSessionInstantiator.h>
#include <Poco/Net/HTTPSessionInstantiator.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/PrivateKeyPassphraseHandler.h>
#include <Poco/Net/RejectCertificateHandler.h>
#include <Poco/Net/SSLManager.h>

OV_LOG_CATEGORY("network.settingsInitializer")

namespace Orvane::Brevant::Network {

NetworkSettingsInitializer& NetworkSettingsInitializer::instance()
{
    // Made on first use and never destroyed: sessions may outlive static destruction.
    static NetworkSettingsInitializer* initializer = new NetworkSettingsInitializer();
    return *initializer;
}

bool NetworkSettingsInitializer::initialize()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    if (_initialized)
        return true;
    Poco::Net::HTTPSessionInstantiator::registerInstantiator();
    // A false result leaves the flag unset although "http" is registered by now.
    _initialized = initializeSSLClientContext();
    return _initialized;
}

bool NetworkSettingsInitializer::isInitialized()
{
    Poco::Mutex::ScopedLock lock(_mutex);
    return _initialized;
}

bool NetworkSettingsInitializer::initializeSSLClientContext()
{
    // initialize() already holds this mutex when it calls here, so the mutex must stay recursive;
    // a plain one would deadlock.
    Poco::Mutex::ScopedLock lock(_mutex);
    try {
        Poco::Net::initializeSSL();

        // The argument false makes the handler act on client-side verification errors, the ones
        // raised when a server's certificate is refused.
        Poco::SharedPtr<Poco::Net::InvalidCertificateHandler> certificateHandler =
            new Poco::Net::RejectCertificateHandler(false);

        Poco::Net::Context::Params params;
        params.privateKeyFile = "";
        params.certificateFile = "";
        // An empty path adds no authorities; the system's are loaded by loadDefaultCAs either way.
        params.caLocation = TrackerSettings::extraCertificateAuthorityFile();
        // Strict also checks the host name of loopback peers, which Poco skips otherwise.
        params.verificationMode = Poco::Net::Context::VERIFY_STRICT;
        params.verificationDepth = 9;
        params.loadDefaultCAs = true;
        params.cipherList = cipherList;
        // Poco's default 1024-bit key-exchange parameters are refused by OpenSSL, which leaves
        // that refusal on the thread's error queue for a later TLS call to misread.
        params.dhUse2048Bits = true;
        Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLSV1_2_CLIENT_USE, params);
        context->enableSessionCache(true);
        context->enableExtendedCertificateVerification(true);

        Poco::SharedPtr<Poco::Net::PrivateKeyPassphraseHandler> noPassphraseHandler;
        Poco::Net::SSLManager::instance().initializeClient(noPassphraseHandler, certificateHandler, context);

        // Comes last, so a failure above leaves this step undone: HTTPS sessions take the default
        // context just installed.
        Poco::Net::HTTPSSessionInstantiator::registerInstantiator();
        return true;
    } catch (const Poco::Exception& e) {
        OV_LOG_ERROR(this, "Exception while initializing SSL client context: %s", e.displayText().c_str());
    } catch (...) {
        OV_LOG_ERROR(this, "Unhandled exception while initializing SSL client context");
    }
    return false;
}

} // namespace Orvane::Brevant::Network
