#pragma once
// The throughput stage of the speed test: several downloads of a given length from
// "/benchmark"; the result is the mean rate in bits per second. Main thread only.

#include "Source/connection/OVSampledBenchmark.h"

#include <cstdint>

// Its samples are bits per second.
class OVThroughputBenchmark : public OVSampledBenchmark<double, 10, 5> {
public:
    static constexpr int32_t kDataLength = 10485760;
    static constexpr int32_t kCellularDataLength = 1048576;
    static constexpr int32_t kBlockSize = 32768;

    const char* className() const override { return "OVThroughputBenchmark"; }

    static std::shared_ptr<OVThroughputBenchmark> benchmarkThroughputOfConnection(
        const std::shared_ptr<OVConnectionConfiguration>& connection, double timeout, bool cellular,
        MeasuredBlock onMeasured, FailedBlock onFailed);

    int32_t receivedBytes() const { return receivedBytes_; }

private:
    void start() override;
    // The download under way counts with what it moved so far.
    std::optional<double> sampleAtTimeout() const override { return currentRate(); }
    void didReceiveResponse(const net::Response& response) override;
    void didReceiveData(const fnd::Data& data) override;
    void didFinishLoading() override;
    void didFail(const fnd::ErrorPtr& error) override;
    void failShortDownload();
    int32_t dataLength() const { return cellular_ ? kCellularDataLength : kDataLength; }
    // Bits per second of the download under way (its time from fnd::Clock).
    double currentRate() const;

    double startTime_ = 0;  // host time the current download started
    int32_t receivedBytes_ = 0;
};
