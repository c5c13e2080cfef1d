/*
 * Runs one download as a self-checking test: run() finds the address, startWithHost() opens the
 * request, and the forwarder passes the connection's events back to the private methods. Each
 * piece is added to a buffer, from which whole values are compared with a running counter. The run
 * ends at the first wrong value, at the end of the stream or on an error, and each of these ends
 * shows an alert and gives up the client's reference to itself.
 */
#include "Source/connection/OVTestDataClient.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Source/connection/OVConnectionResolver.h"
#include "Source/connection/OVServer.h"
#include "Source/connection/OVServerAddress.h"
#include "Source/core/OVAlertAdditions.h"

#include <cstdio>

void OVTestDataClient::run()
{
    auto connection = OVServer::currentConnection();
    if (!connection) {
        sendMessage("URL Resolver error");
        return;
    }
    OVConnectionResolver::resolveConnection(
        connection, 2,
        [](const std::shared_ptr<OVServerAddress>& address, bool) {
            if (!address) return;
            // The temporary pointer is gone after this statement; startWithHost() stores its own
            // reference, which keeps the client alive.
            std::make_shared<OVTestDataClient>()->startWithHost(address->hostName(), address->port());
        },
        [](const fnd::ErrorPtr&) { sendMessage("URL Resolver error"); }, [](bool) {});
}

void OVTestDataClient::startWithHost(const std::string& host, int32_t port)
{
    // The forwarder below refers to the client weakly, so without this reference the client could
    // be destroyed before the first event. The client must already be owned by a shared pointer.
    instance_ = std::static_pointer_cast<OVTestDataClient>(shared_from_this());
    start_ = fnd::Clock::hostTime();
    std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    net::Request request("http://" + hostPart + ":" + std::to_string(port) + "/test-data",
                         net::CachePolicy::ReloadIgnoringLocalCacheData, 30.0);
    urlConnection_ = net::Connection::make(request, std::make_shared<OVLoadingForwarder<OVTestDataClient, std::weak_ptr<OVTestDataClient>>>(instance_));
    urlConnection_->scheduleInRunLoop(fnd::RunLoop::main(), fnd::kDefaultRunLoopMode);
    // The second mode lets pieces go on arriving while the user scrolls; otherwise the measured
    // duration would include such pauses.
    urlConnection_->scheduleInRunLoop(fnd::RunLoop::main(), fnd::kTrackingRunLoopMode);
    urlConnection_->start();
}

void OVTestDataClient::sendMessage(const std::string& text) { ovAlertViewWithTitle(std::nullopt, text, "Close")->show(); }

void OVTestDataClient::didReceiveResponse(const net::Response& response)
{
    fnd::Console::log("New Response: " + std::to_string(response.expectedContentLength()) + " bytes");
    data_.clear();
}

void OVTestDataClient::didReceiveData(const fnd::Data& piece)
{
    data_.insert(data_.end(), piece.begin(), piece.end());
    ++processedCount_;
    const int64_t size = int64_t(piece.size());
    // The first piece sets both limits, as a minimum left at its initial 0 would never rise to a
    // real size.
    if (processedCount_ == 1 || size < minBlockSize_) minBlockSize_ = size;
    if (processedCount_ == 1 || size > maxBlockSize_) maxBlockSize_ = size;
    size_t at = 0;
    // Only whole values are read. A 6-byte piece gives one value and leaves 2 bytes; a following
    // 2-byte piece completes the second value.
    for (; at + 4 <= data_.size(); at += 4) {
        // Bytes are widened to unsigned before shifting, so a high top byte can't overflow a
        // signed int. Bytes 1, 2, 0, 0 give 1 + 512 = 513.
        const int32_t value = int32_t(uint32_t(data_[at]) | uint32_t(data_[at + 1]) << 8 | uint32_t(data_[at + 2]) << 16 |
                                      uint32_t(data_[at + 3]) << 24);
        // The offset reported is that of the wrong value's first byte: for 0, 1, 3 it is 8, with 2
        // expected and 3 received.
        if (value != counter_) {
            fnd::Console::log("Bad data");
            char text[160];
            std::snprintf(text, sizeof text, "Unexpected data at offset: %i.\nExpected: %i, received: %i",
                          int(processedBytes_), int(counter_), int(value));
            sendMessage(text);
            urlConnection_->cancel();
            // This may release the last reference to the client, so it comes after the last use of
            // a member and the method returns directly.
            instance_.reset();
            return;
        }
        counter_ = value + 1;
        processedBytes_ += 4;
    }
    // Up to 3 bytes of a split value wait for the next piece.
    data_.erase(data_.begin(), data_.begin() + long(at));
}

void OVTestDataClient::didFinishLoading()
{
    fnd::Console::log("Done");
    // Moving the reference into a local ends the self-ownership but keeps the client alive until
    // the method returns, as the members are still read below.
    auto keep = std::move(instance_);
    char text[256];
    std::snprintf(text, sizeof text,
                  "Test passed\nLength: %i bytes\nAverage block size: %i\nMin block size: %i\nMax block size: %i\n"
                  "Duration: %f",
                  int(processedBytes_), int(processedCount_ > 0 ? processedBytes_ / processedCount_ : 0),
                  int(minBlockSize_), int(maxBlockSize_), fnd::Clock::hostTime() - start_);
    sendMessage(text);
}

void OVTestDataClient::didFail(const fnd::ErrorPtr& error)
{
    fnd::Console::log("Error");
    auto keep = std::move(instance_);
    sendMessage("Connection did fail with error: '" + (error ? error->localizedDescription() : std::string()) + "'");
}
