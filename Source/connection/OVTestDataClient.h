#pragma once
// Fetches the current server's diagnostic stream "/test-data" (little-endian 32-bit counters
// 0, 1, 2 ...) and checks that it is unbroken, whatever the pieces it arrives in; the outcome
// is shown in an alert. The client keeps itself alive from its start to its end. Main thread only.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Network/Connection.h"
#include "Source/connection/OVLoadingForwarder.h"

#include <cstdint>
#include <memory>
#include <string>

class OVTestDataClient : public fnd::Object {
public:
    const char* className() const override { return "OVTestDataClient"; }

    // Resolves the current connection with a verified address and runs a new client on it.
    static void run();
    void startWithHost(const std::string& host, int32_t port);
    // An alert without title with the text and the button "Close".
    static void sendMessage(const std::string& text);

    int32_t counter() const { return counter_; }
    int64_t processedBytes() const { return processedBytes_; }

private:
    friend class OVLoadingForwarder<OVTestDataClient, std::weak_ptr<OVTestDataClient>>;
    void didReceiveResponse(const net::Response& response);
    void didReceiveData(const fnd::Data& data);
    void didFinishLoading();
    void didFail(const fnd::ErrorPtr& error);

    std::shared_ptr<OVTestDataClient> instance_;  // itself while its request runs
    std::shared_ptr<net::Connection> urlConnection_;
    fnd::Data data_;
    int32_t counter_ = 0;
    int64_t processedBytes_ = 0;
    int64_t processedCount_ = 0;
    int64_t minBlockSize_ = 0;
    int64_t maxBlockSize_ = 0;
    double start_ = 0;
};
