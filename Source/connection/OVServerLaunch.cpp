#include "Source/connection/OVServerLaunch.h"

#include "Platform/Foundation/Console.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVServer.h"

namespace {
OVTopLevelListing& topLevelListing()
{
    static OVTopLevelListing listing;
    return listing;
}
}  // namespace

void ovSetTopLevelListing(OVTopLevelListing listing) { topLevelListing() = std::move(listing); }

void ovOpenFirstSavedConnection()
{
    const OVConnectionConfigurations& saved = OVConnectionManager::instance()->connections();
    if (saved.empty()) {
        fnd::Console::log("No saved server connection to open");
        return;
    }
    auto connection = saved.front();
    fnd::Console::logf("Opening server \"%s\"", connection->displayName().value_or("").c_str());
    OVServer::setCurrentConnection(connection);
    OVServer::callMethod(
        "listTopLevelItems", fnd::Value(),
        [](const std::shared_ptr<OVCallResponse>& response) {
            auto info = OVServer::currentServerInfo();
            fnd::Console::logf("Connected to \"%s\" (version %.4f)",
                               info && info->name() ? info->name()->c_str() : "", info ? info->version() : 0.0);
            if (topLevelListing()) {
                topLevelListing()(response->data());
                return;
            }
            for (const fnd::Value& item : response->data().asArray())
                fnd::Console::logf("  folder: %s", item["properties"]["Name"].asString().c_str());
        },
        [](const fnd::ErrorPtr& error, bool*) {
            fnd::Console::logf("Listing the server's folders failed: %s",
                               error ? error->localizedDescription().c_str() : "unknown error");
        });
}
