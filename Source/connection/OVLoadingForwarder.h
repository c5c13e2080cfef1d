#pragma once
// A URL connection's delegate that hands the four loading events (response, data, finish,
// failure) to its owner's didReceiveResponse, didReceiveData, didFinishLoading and didFail. Held
// strongly (the default), the owner lives while the connection runs; held weakly, the events that
// come after its end are dropped. A forwarder that must drop events for other reasons (a
// connection no longer the owner's current one) overrides target(). The owner befriends the
// forwarder when those four are private. Main thread only, as the connection's events are.

#include "Platform/Network/Connection.h"

#include <memory>
#include <type_traits>
#include <utility>

template <class Owner, class Held = std::shared_ptr<Owner>>
class OVLoadingForwarder : public net::ConnectionDelegate {
public:
    explicit OVLoadingForwarder(Held owner) : owner_(std::move(owner)) {}

    void didReceiveResponse(net::Connection& c, const net::Response& response) override
    {
        if (auto o = target(c)) o->didReceiveResponse(response);
    }
    void didReceiveData(net::Connection& c, const fnd::Data& data) override
    {
        if (auto o = target(c)) o->didReceiveData(data);
    }
    void didFinishLoading(net::Connection& c) override
    {
        if (auto o = target(c)) o->didFinishLoading();
    }
    void didFailWithError(net::Connection& c, const fnd::ErrorPtr& error) override
    {
        if (auto o = target(c)) o->didFail(error);
    }

protected:
    // The owner that hears the connection's event; nullptr drops it.
    virtual std::shared_ptr<Owner> target(net::Connection& c)
    {
        (void)c;
        if constexpr (std::is_same_v<Held, std::weak_ptr<Owner>>) return owner_.lock();
        else return owner_;
    }

private:
    Held owner_;
};
