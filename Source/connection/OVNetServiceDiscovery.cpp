/*
 * Turns browse and TXT events from DNS-SD into a list of connections and tells delegates how it
 * changes. Found and removed services gather in two batches, which updateBatched() moves into or
 * out of the reported list once the browser says that no more events are coming. TXT records take
 * a separate path: they are matched to an entry by service and reported field by field, only when
 * a value changes. A refresh drops all of this state and browses again with a new browser.
 */
#include "Source/connection/OVNetServiceDiscovery.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/LifeCycle.h"
#include "Server/Foundation/ProtocolConstants.h"
#include "Source/core/OVSharedInstance.h"

#include <algorithm>

namespace {

OVSharedInstance<OVNetServiceDiscovery> gShared;

// Checks lead byte, continuation bytes and the decoded code point. The bytes C3 A9 give 3 from the
// lead byte, then (3 << 6) | 0x29 = 0xE9, which is accepted. Empty data is valid.
bool isValidUtf8(const fnd::Data& bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t c = bytes[i];
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of the
        // data is refused before it is read.
        if (i + extra >= bytes.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((bytes[i + k] & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (bytes[i + k] & 0x3f);
        }
        // Smallest code point that needs each number of extra bytes; slot 0 is a filler. It
        // refuses overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values above
        // 0x10FFFF are refused too.
        static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

// A TXT value as UTF-8 text; nothing when the key is missing or its bytes are not UTF-8.
std::optional<std::string> txtText(const net::TxtRecord& txt, const std::string& key)
{
    auto it = txt.find(key);
    if (it == txt.end() || !isValidUtf8(it->second)) return std::nullopt;
    return std::string(it->second.begin(), it->second.end());
}

int32_t operatingSystemForLetter(const std::string& letter)
{
    if (letter == "M") return 1;
    if (letter == "W") return 2;
    if (letter == "L") return 3;
    return 0;
}

}  // namespace

std::shared_ptr<OVNetServiceDiscovery> OVNetServiceDiscovery::instance()
{
    // refresh() runs after construction, not in the constructor, because it hands out a shared
    // pointer to this object, which does not exist until make_shared returns.
    return gShared.get([] {
        auto made = std::make_shared<OVNetServiceDiscovery>();
        made->refresh();
        return made;
    });
}

void OVNetServiceDiscovery::resetSharedForTesting()
{
    gShared.take();
}

OVNetServiceDiscovery::OVNetServiceDiscovery()
{
    // The block holds a plain this, so the destructor must remove the observer.
    activeToken_ = fnd::NotificationCenter::defaultCenter().observe(
        fnd::kApplicationDidBecomeActiveNotification, nullptr,
        [this](const fnd::Notification&) { appDidBecomeActive(); });
}

OVNetServiceDiscovery::~OVNetServiceDiscovery()
{
    fnd::NotificationCenter::defaultCenter().remove(activeToken_);
    // The delegate goes first, so that stopping the browser sends no event to an object being torn
    // down.
    if (browser_) {
        browser_->setDelegate({});
        browser_->stop();
    }
}

void OVNetServiceDiscovery::addDelegate(std::shared_ptr<OVNetServiceDiscoveryDelegate> delegate)
{
    if (!delegate) return;
    // The list is sent before the delegate joins, so the additions it hears of later build on a
    // list it already has.
    delegate->ovNetServiceDiscoveryHaveConnections(*this, allConnections_);
    delegates_.push_back(std::move(delegate));
}

void OVNetServiceDiscovery::removeDelegate(const std::shared_ptr<OVNetServiceDiscoveryDelegate>& delegate)
{
    // Erases every entry equal to this pointer, so one call also undoes repeated adds of the same
    // delegate.
    delegates_.erase(std::remove(delegates_.begin(), delegates_.end(), delegate), delegates_.end());
}

void OVNetServiceDiscovery::refresh()
{
    if (browser_) {
        browser_->setDelegate({});
        browser_->stop();
    }
    // The services of the old search are forgotten; so are their TXT watches.
    for (const auto* list : {&allConnections_, &currentAddBatch_})
        for (const auto& connection : *list)
            if (connection->netService()) connection->netService()->stopMonitoring();

    browser_ = net::ServiceBrowser::make();
    browser_->setDelegate(sharedAs<OVNetServiceDiscovery>());
    allConnections_.clear();
    currentAddBatch_.clear();
    currentRemoveBatch_.clear();

    // The loop runs over a copy of the delegates, so one may add or remove delegates from inside
    // its callback.
    for (const auto& delegate : delegatesSnapshot()) delegate->ovNetServiceDiscoveryHaveConnections(*this, allConnections_);

    // The search starts last, so that its results land in emptied lists and are reported after the
    // empty list.
    browser_->searchForServices(Orvane::Foundation::ProtocolConstants::mediaServerServiceType, "");
}

bool OVNetServiceDiscovery::isConnectionOnline(const std::string& connectionId) const
{
    return std::any_of(allConnections_.begin(), allConnections_.end(),
                       [&](const auto& c) { return c->connectionId() == connectionId; });
}

void OVNetServiceDiscovery::serviceBrowserDidFindService(net::ServiceBrowser&, const std::shared_ptr<net::Service>& service,
                                                         bool moreComing)
{
    auto connection = std::make_shared<OVNetServiceConnection>();
    connection->setConnectionId(service->name());
    connection->setNetService(service);
    // The delegate is set before monitoring starts, so that the first TXT record has a receiver.
    service->setDelegate(sharedAs<OVNetServiceDiscovery>());
    service->startMonitoring();
    currentAddBatch_.push_back(connection);
    // Three finds flagged true, true, false reach delegates as one call with three connections.
    if (!moreComing) updateBatched();
}

void OVNetServiceDiscovery::serviceBrowserDidRemoveService(net::ServiceBrowser&,
                                                           const std::shared_ptr<net::Service>& service, bool moreComing)
{
    for (const auto& connection : allConnections_)
        if (connection->netService() && connection->netService()->isEqual(*service))
            currentRemoveBatch_.push_back(connection);
    // This also flushes additions still waiting, since both batches share one flush.
    if (!moreComing) updateBatched();
}

void OVNetServiceDiscovery::serviceBrowserDidStopSearch(net::ServiceBrowser&)
{
    fnd::Console::log("netServiceBrowserDidStopSearch");
}

void OVNetServiceDiscovery::updateBatched()
{
    if (!currentAddBatch_.empty()) {
        OVNetServiceConnections added;
        // Swapping empties the member before delegates run, so a nested flush cannot report the
        // same connections again. Removals below do likewise.
        added.swap(currentAddBatch_);
        allConnections_.insert(allConnections_.end(), added.begin(), added.end());
        for (const auto& delegate : delegatesSnapshot()) delegate->ovNetServiceDiscoveryAddedConnections(*this, added);
    }
    if (!currentRemoveBatch_.empty()) {
        OVNetServiceConnections removed;
        removed.swap(currentRemoveBatch_);
        for (const auto& connection : removed) {
            // Compares pointers, which works because the batch holds the same objects as the list.
            // The local batch keeps them alive until delegates have been told.
            allConnections_.erase(std::remove(allConnections_.begin(), allConnections_.end(), connection),
                                  allConnections_.end());
            if (connection->netService()) connection->netService()->stopMonitoring();
        }
        for (const auto& delegate : delegatesSnapshot()) delegate->ovNetServiceDiscoveryRemovedConnections(*this, removed);
    }
}

void OVNetServiceDiscovery::serviceDidUpdateTxtRecord(net::Service& service, const net::TxtRecord& txt)
{
    // The entry of the service: a reported one wins over one still waiting in the add batch.
    std::shared_ptr<OVNetServiceConnection> connection;
    for (const auto* list : {&currentAddBatch_, &allConnections_}) {
        // Searches from the back, so the newest entry wins within a list. The break leaves only
        // the inner loop, so a match in the second list replaces one from the first.
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            if ((*it)->netService() && (*it)->netService()->isEqual(service)) {
                connection = *it;
                break;
            }
        }
    }
    // A record for a service in neither list is ignored.
    if (!connection) return;

    // A record without "Name" or "CHash" says nothing about them: what is known stays.
    const std::optional<std::string> name = txtText(txt, "Name");
    // An unset name differs from any text, so the first name read is reported even when it is
    // empty.
    if (name && connection->displayName() != name) {
        connection->setDisplayName(name);
        for (const auto& delegate : delegatesSnapshot())
            delegate->ovNetServiceDiscoveryConnectionNameDidChange(*this, connection);
    }
    const std::optional<std::string> hash = txtText(txt, "CHash");
    if (hash && connection->certificateHash() != hash) {
        connection->setCertificateHash(hash);
        for (const auto& delegate : delegatesSnapshot())
            delegate->ovNetServiceDiscoveryConnectionCertificateHashDidChange(*this, connection);
    }
    const std::optional<std::string> os = txtText(txt, "OS");
    if (os && !os->empty()) {
        const int32_t system = operatingSystemForLetter(*os);
        // The value starts at 0, so a first "X" reports nothing, while "W" followed by "X" goes
        // from 2 to 0 and is reported.
        if (system != connection->operatingSystem()) {
            connection->setOperatingSystem(system);
            for (const auto& delegate : delegatesSnapshot())
                delegate->ovNetServiceDiscoveryConnectionSystemDidChange(*this, connection);
        }
    }
}
