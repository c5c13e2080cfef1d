#pragma once
// A speed test that takes samples one request after another until it has enough (fewer on a
// cellular network) or its time-out comes, then reports their mean through the measured block; a
// failure reaches the failed block instead. One of the two blocks is called, once. At the time-out
// the request under way may still give a sample of what it got so far. Main thread only.

#include "Source/connection/OVBenchmark.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// `Samples` make the test, `CellularSamples` on a cellular network.
template <class Sample, size_t Samples, size_t CellularSamples>
class OVSampledBenchmark : public OVBenchmark {
public:
    static constexpr size_t kSamples = Samples;
    static constexpr size_t kCellularSamples = CellularSamples;

    using MeasuredBlock = std::function<void(Sample mean)>;
    using FailedBlock = std::function<void(const fnd::ErrorPtr& error)>;

    const std::vector<Sample>& measurements() const { return measurements_; }

protected:
    // Makes a test of the kind `Test`, holding the blocks, and sets it off against the connection.
    template <class Test>
    static std::shared_ptr<Test> makeAndStart(const std::shared_ptr<OVConnectionConfiguration>& connection,
                                              double timeout, bool cellular, MeasuredBlock onMeasured,
                                              FailedBlock onFailed, bool reuseConnections = false)
    {
        auto test = std::make_shared<Test>();
        test->measured_ = std::move(onMeasured);
        test->failed_ = std::move(onFailed);
        test->cellular_ = cellular;
        test->reuseConnections_ = reuseConnections;
        test->resolveAndStart(connection, timeout);
        return test;
    }

    // How many samples make the test, on this network.
    size_t samplesWanted() const { return cellular_ ? kCellularSamples : kSamples; }

    // What the request under way counts for when the time-out comes; none by default.
    virtual std::optional<Sample> sampleAtTimeout() const { return std::nullopt; }

    void onTimeout() override
    {
        if (auto sample = sampleAtTimeout()) measurements_.push_back(*sample);
        processMeasurements(true);
    }

    void measurementSucceeded(Sample sample)
    {
        measurements_.push_back(sample);
        processMeasurements(false);
    }

    // The next request while samples are wanted; else (or at the time-out, `final`) the mean of those taken.
    void processMeasurements(bool final)
    {
        if (!final && measurements_.size() < samplesWanted()) return start();
        if (measurements_.empty()) return failedWithMessage("Not able to finish measurements!");
        stopTimeout();
        Sample sum = 0;
        for (Sample m : measurements_) sum += m;
        cancel();
        if (auto block = std::move(measured_)) {
            failed_ = nullptr;
            block(sum / Sample(measurements_.size()));
        }
    }

    void callFailed(const fnd::ErrorPtr& error) override
    {
        measured_ = nullptr;
        if (auto block = std::move(failed_)) block(error);
    }

    std::vector<Sample> measurements_;
    bool cellular_ = false;

private:
    MeasuredBlock measured_;
    FailedBlock failed_;
};
