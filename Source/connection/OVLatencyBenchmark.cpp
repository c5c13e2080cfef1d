/*
 * Times a small HTTP exchange by sending the current clock reading in the query and subtracting
 * the echoed stamp from the clock once the reply ends. start() empties the buffer and sends the
 * request, didReceiveData() gathers the reply up to a cap, and didFinishLoading() parses it and
 * passes on the milliseconds. No send time is stored here, so formatTimeStamp() and
 * parseTimeStamp() must agree on the format.
 */
#include "Source/connection/OVLatencyBenchmark.h"

#include "Platform/Foundation/Clock.h"
#include "Source/connection/OVAppInfo.h"

#include <cmath>
#include <cstdio>
#include <ctime>

std::shared_ptr<OVLatencyBenchmark> OVLatencyBenchmark::benchmarkLatencyOfConnection(
    const std::shared_ptr<OVConnectionConfiguration>& connection, double timeout, bool cellular,
    MeasuredBlock onMeasured, FailedBlock onFailed)
{
    return makeAndStart<OVLatencyBenchmark>(connection, timeout, cellular, std::move(onMeasured), std::move(onFailed));
}

std::string OVLatencyBenchmark::formatTimeStamp(double secondsSince1970)
{
    // Milliseconds truncated, as the format shows them (a microsecond's slack for the doubles).
    double whole = std::floor(secondsSince1970);
    int millis = int(std::floor((secondsSince1970 - whole) * 1000 + 1e-3));
    // The slack can round up to a full second: a fraction of 0.9999995 gives 1000, which must
    // carry over because the field has three digits.
    if (millis >= 1000) whole += 1, millis = 0;
    time_t t = time_t(whole);
    struct tm local {};
    localtime_r(&t, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, millis);
    return text;
}

std::optional<double> OVLatencyBenchmark::parseTimeStamp(const std::string& text)
{
    struct tm local {};
    int millis = 0, used = 0;
    // The %n count is not part of the 7 conversions; comparing it with the length rejects trailing
    // text.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d.%3d%n", &local.tm_year, &local.tm_mon, &local.tm_mday,
                    &local.tm_hour, &local.tm_min, &local.tm_sec, &millis, &used) != 7 ||
        size_t(used) != text.size())
        return std::nullopt;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // Lets mktime work out whether daylight saving time applies, as the text does not say.
    local.tm_isdst = -1;
    time_t t = mktime(&local);
    if (t == time_t(-1)) return std::nullopt;
    return double(t) + millis / 1000.0;
}

void OVLatencyBenchmark::start()
{
    receivedData_.clear();
    std::string url = baseURL() + "/benchmark?timeStamp=" + ovEscapeQueryValue(formatTimeStamp(fnd::Clock::now())) +
                      "&type=latency&id=" + ovEscapeQueryValue(OVAppInfo::instance()->clientId());
    startRequest(url);
}

void OVLatencyBenchmark::didReceiveResponse(const net::Response& response)
{
    if (response.statusCode() != 200) {
        // No sample and no next request: the test ends at its time-out.
        if (connection_) connection_->cancel();
        connection_.reset();
    }
}

void OVLatencyBenchmark::didReceiveData(const fnd::Data& data)
{
    // Tested before appending, so the buffer never exceeds the cap: 1000 bytes held plus 24 pass,
    // plus 25 fail.
    if (receivedData_.size() + data.size() > kMaxReplyBytes)
        return failedWithMessage("Too much data received, benchmark failed!");
    receivedData_.insert(receivedData_.end(), data.begin(), data.end());
}

void OVLatencyBenchmark::didFinishLoading()
{
    const std::string text(receivedData_.begin(), receivedData_.end());
    if (text.empty()) return processMeasurements(false);
    // The length test keeps substr(12) in range; a text of exactly 12 characters leaves an empty
    // stamp, which the parser rejects.
    if (text.rfind("timeStamp", 0) != 0 || text.size() < 12)
        return failedWithMessage("Incorrect data received: \nprefix 'timeStamp' not found");
    std::optional<double> sent = parseTimeStamp(text.substr(12));
    if (!sent) return failedWithMessage("Incorrect data received: \nprefix 'timeStamp' not found");
    // Released before the sample is reported, since a reset afterwards would drop any connection
    // stored during that call.
    connection_.reset();
    // Whole milliseconds, truncated (a microsecond's slack absorbs the rounding of the clock's doubles).
    measurementSucceeded(int64_t(std::floor((fnd::Clock::now() - *sent) * 1000 + 1e-3)));
}
