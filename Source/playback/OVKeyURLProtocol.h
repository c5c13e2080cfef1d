#pragma once
// Answers "key" URLs in process from a table of stream keys, so the player receives the key of
// an encrypted HLS stream without any network access. The playback manager sets a key when a
// playback starts and removes it when the playback ends; the media engine asks for it on its
// loader thread. Keys never leave memory and are wiped when removed or replaced.

#include "Platform/Foundation/Object.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Network/UrlProtocol.h"

#include <string>
#include <string_view>

class OVKeyURLProtocol : public fnd::Object, public net::UrlProtocol {
public:
    const char* className() const override { return "OVKeyURLProtocol"; }

    static bool canInitWithRequest(const net::Request& request);
    static net::Request canonicalRequestForRequest(const net::Request& request);
    static void setKey(const fnd::Data& key, const std::string& path);
    static void removeKeyForPath(const std::string& path);
    // Whether a key is registered under the path (the key itself never leaves the table).
    static bool hasKeyForPath(const std::string& path);
    // Registers the protocol with the URL-loading registry (once; every other class call does it first).
    static void initialize();

    // The key path a "key" URL names: its host part (empty when there is none).
    static std::string keyPathOfURL(std::string_view url);

    bool canHandle(const net::Request& request) const override { return canInitWithRequest(request); }
    net::Request canonicalRequest(const net::Request& request) const override
    {
        return canonicalRequestForRequest(request);
    }
    // Answers the key bytes with no MIME type, their length as the expected length and caching
    // not allowed. A path without a key is answered with an error: an empty answer would let
    // the player decrypt with a wrong key.
    void startLoading(const net::Request& request, net::UrlProtocolClient& client) override;
    void stopLoading() override {}
};
