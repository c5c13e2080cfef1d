#pragma once
// The latency stage of the speed test: many small requests to "/benchmark" that echo a time
// stamp; the result is the mean round trip in whole milliseconds. Main thread only.

#include "Source/connection/OVSampledBenchmark.h"

#include <cstdint>

class OVLatencyBenchmark : public OVSampledBenchmark<int64_t, 100, 20> {
public:
    static constexpr size_t kMaxReplyBytes = 1024;

    const char* className() const override { return "OVLatencyBenchmark"; }

    // Resolves the connection, then starts the time-out for the whole test and its first request.
    static std::shared_ptr<OVLatencyBenchmark> benchmarkLatencyOfConnection(
        const std::shared_ptr<OVConnectionConfiguration>& connection, double timeout, bool cellular,
        MeasuredBlock onMeasured, FailedBlock onFailed);

    // "yyyy-MM-dd HH:mm:ss.SSS" in the device's time zone, and back (nullopt when malformed).
    static std::string formatTimeStamp(double secondsSince1970);
    static std::optional<double> parseTimeStamp(const std::string& text);

private:
    void start() override;
    void didReceiveResponse(const net::Response& response) override;
    void didReceiveData(const fnd::Data& data) override;
    void didFinishLoading() override;

    fnd::Data receivedData_;
};
