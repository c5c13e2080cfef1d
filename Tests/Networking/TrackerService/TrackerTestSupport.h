#pragma once
// What the tracker client's tests share: a capture of the service core's log, and a
// local tracker with the client's settings pointed at it.

#include "Logging/Category.h"
#include "Logging/Message.h"
#include "Networking/Configuration/TrackerSettings.h"
#include "Tests/Peers/Tracker/Tracker.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tracker_test {

struct LogLine
{
    std::string category;
    int priority = 0;
    std::string text;
};

// Records every message of the process's logging manager (installed once per process).
class LogCapture : public Orvane::Brevant::Logging::Sink
{
public:
    static LogCapture& instance()
    {
        static LogCapture* capture = [] {
            auto* sink = new LogCapture();
            Orvane::Brevant::Logging::Manager::instance().addSink(sink);
            return sink;
        }();
        return *capture;
    }

    void log(const Orvane::Brevant::Logging::Category* category, Orvane::Brevant::Logging::Message& message) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back({category->name().str(), message.priority(), message.text().str()});
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

    std::vector<LogLine> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Lines containing the text.
    std::size_t count(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t n = 0;
        for (const auto& l : lines_)
            n += l.text.find(text) != std::string::npos;
        return n;
    }

    // The whole log as one text.
    std::string all() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const auto& l : lines_)
            text += l.category + " " + std::to_string(l.priority) + " " + l.text + "\n";
        return text;
    }

private:
    mutable std::mutex mutex_;
    std::vector<LogLine> lines_;
};

// The TLS client context is made once per process and reads the extra authority then:
// every test binary that includes this trusts the test authority before its first test. Set up
// when the run begins, not while statics are made: the test authority's files go under the
// temporary root that the test program names in its main, and that the end of the run removes.
class TrustsTestAuthority : public ::testing::Environment {
public:
    void SetUp() override
    {
        Orvane::Brevant::Network::TrackerSettings::setExtraCertificateAuthorityFile(
            peers::TrackerTls::authorityFile());
    }
};
inline const bool trustsTestAuthority =
    (::testing::AddGlobalTestEnvironment(new TrustsTestAuthority), true);

// Points the client's settings at a tracker: configuration URL, ports and the test
// authority (which the TLS client context reads once per process).
inline void pointClientAt(const peers::Tracker& tracker)
{
    using Orvane::Brevant::Network::TrackerSettings;
    TrackerSettings::setExtraCertificateAuthorityFile(peers::TrackerTls::authorityFile());
    if (tracker.configurationPort() != 0)
        TrackerSettings::setConfigurationUrl(tracker.configurationUrl());
    TrackerSettings::setHttpPort(tracker.httpPort());
    TrackerSettings::setHttpsPort(tracker.httpsPort());
}

// A media-server-like record for the tracker to hand out.
inline peers::TrackerServerRecord sampleRecord()
{
    peers::TrackerServerRecord record;
    record.serverPin = "123456";
    record.serverId = "SRV-1";
    record.remoteId = "0123456789abcdef0123";
    record.certificateHash = "4f1c0ffee4f1c0ffee4f1c0ffee4f1c0ffee4f1c";
    record.addresses = {{"127.0.0.1", 41234, false}, {"::1", 41235, true}};
    record.addressesHash = "h1";
    return record;
}

} // namespace tracker_test
