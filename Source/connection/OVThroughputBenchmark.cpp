#include "Source/connection/OVThroughputBenchmark.h"

#include "Platform/Foundation/Clock.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/core/OVByteCountText.h"

#include <algorithm>

std::shared_ptr<OVThroughputBenchmark> OVThroughputBenchmark::benchmarkThroughputOfConnection(
    const std::shared_ptr<OVConnectionConfiguration>& connection, double timeout, bool cellular,
    MeasuredBlock onMeasured, FailedBlock onFailed)
{
    return makeAndStart<OVThroughputBenchmark>(connection, timeout, cellular, std::move(onMeasured),
                                               std::move(onFailed), /*reuseConnections=*/true);
}

void OVThroughputBenchmark::start()
{
    startTime_ = fnd::Clock::hostTime();
    receivedBytes_ = 0;
    std::string url = baseURL() + "/benchmark?dataLength=" + std::to_string(dataLength()) +
                      "&blockSize=" + std::to_string(kBlockSize) + "&type=throughput&id=" +
                      ovEscapeQueryValue(OVAppInfo::instance()->clientId());
    startRequest(url);
}

double OVThroughputBenchmark::currentRate() const
{
    // A download cannot take no time at all; a clock that did not move counts as 1 ms.
    double seconds = std::max(fnd::Clock::hostTime() - startTime_, 0.001);
    return double(receivedBytes_) * 8 / seconds;
}

void OVThroughputBenchmark::didReceiveResponse(const net::Response& response)
{
    if (response.statusCode() != 200)
        failedWithMessage("Throughput benchmark failed,\nHTTP error code " + std::to_string(response.statusCode()));
}

void OVThroughputBenchmark::didReceiveData(const fnd::Data& data)
{
    if (int64_t(receivedBytes_) + int64_t(data.size()) > dataLength())
        return failedWithMessage("Too much data received, benchmark failed!");
    receivedBytes_ += int32_t(data.size());
}

void OVThroughputBenchmark::didFinishLoading()
{
    if (receivedBytes_ == 0) return processMeasurements(false);
    if (receivedBytes_ < dataLength()) return failShortDownload();
    connection_.reset();
    measurementSucceeded(currentRate());
}

void OVThroughputBenchmark::didFail(const fnd::ErrorPtr& error)
{
    // A server that closes the connection before the whole body is sent ends the download short; the
    // transport reports that as a lost connection, but what the test says is how far it got.
    if (receivedBytes_ > 0 && receivedBytes_ < dataLength()) return failShortDownload();
    OVBenchmark::didFail(error);
}

void OVThroughputBenchmark::failShortDownload()
{
    failedWithMessage("Throughput benchmark failed,\nthe download ended after " + ovByteCountText(receivedBytes_) +
                      " of " + ovByteCountText(dataLength()));
}
