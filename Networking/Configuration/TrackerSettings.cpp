/*
 * Keeps four process-wide tracker settings, each filled on its first read from an environment
 * variable or a default and then kept. Getters, setters and reset() take the same mutex, so the
 * check and the fill are one step and concurrent first reads agree. Getters return copies, so
 * callers keep no reference to guarded data. A later change of the environment goes unseen until
 * reset() empties the values.
 */
#include "Networking/Configuration/TrackerSettings.h"

#include "Server/Foundation/ProtocolConstants.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace Orvane::Brevant::Network {

namespace {

// An empty optional means "not read or set yet", which differs from an empty text: an empty caFile
// is a kept value and the environment is not asked again.
struct Values
{
    std::optional<std::string> configurationUrl;
    std::optional<std::uint16_t> httpPort;
    std::optional<std::uint16_t> httpsPort;
    std::optional<std::string> caFile;
};

// Function-local, so settings may be read or set during static initialisation.
std::mutex& settingsMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Callers must hold settingsMutex() for as long as they use the returned reference.
Values& settingsValues()
{
    static Values values;
    return values;
}

// A variable set to empty text counts as unset and gives the fallback.
std::string environmentText(const char* name, const std::string& fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// A port from the environment: a whole number from 1 to 65535, else the default.
std::uint16_t environmentPort(const char* name, std::uint16_t fallback)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return fallback;
    char* end = nullptr;
    const long number = std::strtol(value, &end, 10);
    // "1113" ends at the terminator and passes; "1113x" stops at the x, and "70000" is out of
    // range, so both give the fallback. A number too large for long is clamped by strtol and fails
    // the range check too.
    if (*end != '\0' || number < 1 || number > 65535)
        return fallback;
    return static_cast<std::uint16_t>(number);
}

} // namespace

std::string TrackerSettings::configurationUrl()
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    Values& values = settingsValues();
    if (!values.configurationUrl)
        values.configurationUrl = environmentText("VESPARO_TRACKER_CONFIGURATION_URL", defaultConfigurationUrl);
    return *values.configurationUrl;
}

std::uint16_t TrackerSettings::httpPort()
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    Values& values = settingsValues();
    if (!values.httpPort)
        values.httpPort = environmentPort("VESPARO_TRACKER_HTTP_PORT", Foundation::ProtocolConstants::trackerHttpPort);
    return *values.httpPort;
}

std::uint16_t TrackerSettings::httpsPort()
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    Values& values = settingsValues();
    if (!values.httpsPort)
        values.httpsPort =
            environmentPort("VESPARO_TRACKER_HTTPS_PORT", Foundation::ProtocolConstants::trackerHttpsPort);
    return *values.httpsPort;
}

std::string TrackerSettings::extraCertificateAuthorityFile()
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    Values& values = settingsValues();
    if (!values.caFile)
        values.caFile = environmentText("VESPARO_TRACKER_CA_FILE", "");
    return *values.caFile;
}

// When this runs before the first read, the environment variable is not consulted at all.
void TrackerSettings::setConfigurationUrl(const std::string& url)
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    Values& values = settingsValues();
    values.configurationUrl = url;
}

void TrackerSettings::setHttpPort(std::uint16_t port)
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    Values& values = settingsValues();
    values.httpPort = port;
}

void TrackerSettings::setHttpsPort(std::uint16_t port)
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    Values& values = settingsValues();
    values.httpsPort = port;
}

void TrackerSettings::setExtraCertificateAuthorityFile(const std::string& path)
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    Values& values = settingsValues();
    values.caFile = path;
}

void TrackerSettings::reset()
{
    std::lock_guard<std::mutex> lock(settingsMutex());
    Values& values = settingsValues();
    // Empties all four values under one lock, so no reader sees a mixture of old and forgotten
    // ones.
    values = Values();
}

} // namespace Orvane::Brevant::Network
