#pragma once
// Which stylesheet file the stylesheet engine reads: at start the alternative stylesheet in
// Caches when it exists and is not older than the bundle's, else the bundle's; and a reload of
// the current media server's stylesheet on request, stored as the alternative one and applied at
// once. Main thread only.

#include "Platform/Foundation/Object.h"

#include <memory>
#include <string>

class OVConnectionResolverHandle;

class OVStyleSheet : public fnd::Object {
public:
    static std::shared_ptr<OVStyleSheet> instance();
    const char* className() const override { return "OVStyleSheet"; }

    // Caches folder + "/alternative-stylesheet.vss".
    std::string pathForAlternativeStylesheet() const;
    // The bundle's "stylesheet.vss".
    static std::string pathForBuiltInStylesheet();

    // The start-up choice (run by the start-up list before the program proper).
    static void load();
    // Fetches "/styleSheet" from the current server, stores it and applies it.
    void reload();

    // The most a server's stylesheet may hold.
    static constexpr size_t kMaxStylesheetBytes = 4 * 1024 * 1024;

private:
    void didResolve(const std::string& host, int32_t port);
    std::shared_ptr<OVConnectionResolverHandle> resolverHandle_;
};
