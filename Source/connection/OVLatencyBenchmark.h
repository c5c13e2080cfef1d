#pragma once
// The latency stage of the speed test: many small requests to "/benchmark" that echo a time
// stamp; the result is the mean round trip in whole milliseconds. Main thread only.

#include "Source/connection/OVBenchmark.h"

#include <cstdint>
#include <vector>

class OVLatencyBenchmark : public OVBenchmark {
public:
    using MeasuredBlock = std::function<void(int64_t milliseconds)>;
    using FailedBlock = std::function<void(const fnd::ErrorPtr& error)>;

    static constexpr size_t kSamples = 100;
    static constexpr size_t kCellularSamples = 20;
    static constexpr size_t kMaxReplyBytes = 1024;

    const char* className() const override { return "OVLatencyBenchmark"; }

    // Resolves the connection, then starts the time-out for the whole test and its first request.
    static std::shared_ptr<OVLatencyBenchmark> benchmarkLatencyOfConnection(
        const std::shared_ptr<OVConnectionConfiguration>& connection, double timeout, bool cellular,
        MeasuredBlock onMeasured, FailedBlock onFailed);

    const std::vector<int64_t>& measurements() const { return measurements_; }

    // "yyyy-MM-dd HH:mm:ss.SSS" in the device's time zone, and back (nullopt when malformed).
    static std::string formatTimeStamp(double secondsSince1970);
    static std::optional<double> parseTimeStamp(const std::string& text);

private:
    void start() override;
    void onTimeout() override;
    void callFailed(const fnd::ErrorPtr& error) override;
    void didReceiveResponse(const net::Response& response) override;
    void didReceiveData(const fnd::Data& data) override;
    void didFinishLoading() override;
    void measurementSucceeded(int64_t milliseconds);
    void processMeasurements(bool final);

    MeasuredBlock measured_;
    FailedBlock failed_;
    std::vector<int64_t> measurements_;
    fnd::Data receivedData_;
    bool cellular_ = false;
};
