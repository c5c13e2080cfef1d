/*
 * Finds, monitors and resolves DNS-SD services through one process-wide backend that can be
 * swapped. Browser and service objects keep the backend's token for each running operation and
 * cancel through it. Backend callbacks hold the object weakly and are passed to the main loop,
 * where a token and generation check drops those of an operation that has ended, before state
 * changes or a delegate is called. Tokens and generations have no lock, so these objects belong on
 * the main loop's thread; the mutex covers the choice of backend alone.
 */
#include "Platform/Network/DnsSd.h"

#include "Platform/Network/DnsSdInProcess.h"

#include <mutex>

namespace net {

namespace {

std::mutex gBackendMutex;
std::shared_ptr<InProcessDnsSd> gInProcess;
std::shared_ptr<DnsSdBackend> gBackend;

// Every report reaches its delegate on the main loop, also while the user drags.
void onMain(std::function<void()> block)
{
    fnd::RunLoop::main().perform(std::move(block), {fnd::kCommonRunLoopModes});
}

}  // namespace

std::shared_ptr<DnsSdBackend> DnsSd::backend()
{
    std::lock_guard<std::mutex> lock(gBackendMutex);
    if (!gInProcess) gInProcess = std::make_shared<InProcessDnsSd>();
    // A null backend given to setBackend() thus means the in-process one again from the next call.
    if (!gBackend) gBackend = gInProcess;
    return gBackend;
}

void DnsSd::setBackend(std::shared_ptr<DnsSdBackend> backend)
{
    std::lock_guard<std::mutex> lock(gBackendMutex);
    // Operations already running stay with the backend that issued their tokens.
    gBackend = std::move(backend);
}

std::shared_ptr<InProcessDnsSd> DnsSd::inProcess()
{
    std::lock_guard<std::mutex> lock(gBackendMutex);
    if (!gInProcess) gInProcess = std::make_shared<InProcessDnsSd>();
    return gInProcess;
}

void DnsSd::resetForTesting()
{
    std::lock_guard<std::mutex> lock(gBackendMutex);
    gInProcess = std::make_shared<InProcessDnsSd>();
    gBackend = gInProcess;
}

// --- ServiceBrowser -----------------------------------------------------------

std::shared_ptr<ServiceBrowser> ServiceBrowser::make() { return std::shared_ptr<ServiceBrowser>(new ServiceBrowser); }

ServiceBrowser::~ServiceBrowser()
{
    if (token_ && backend_) backend_->cancel(token_);
}

void ServiceBrowser::searchForServices(const std::string& type, const std::string& domain)
{
    // Must come before backend_ is replaced, since the token means something only to the backend
    // that gave it. A restart sends no stop report.
    if (token_) backend_->cancel(token_);
    token_ = 0;
    backend_ = DnsSd::backend();
    // Example: a report queued by search 1 carries 1; a new search makes generation_ 2, so
    // deliver() drops it although token_ is set again.
    const uint64_t generation = ++generation_;
    std::weak_ptr<ServiceBrowser> weak = weak_from_this();
    auto relay = [weak, generation](bool found) {
        return [weak, generation, found](const ServiceKey& key, bool moreComing) {
            onMain([weak, generation, found, key, moreComing] {
                if (auto self = weak.lock()) self->deliver(key, moreComing, found, generation);
            });
        };
    };
    token_ = backend_->browse(type, domain, DnsSdBackend::BrowseEvents{relay(true), relay(false)});
}

void ServiceBrowser::deliver(const ServiceKey& key, bool moreComing, bool found, uint64_t generation)
{
    if (generation != generation_ || token_ == 0) return;
    auto delegate = delegate_.lock();
    if (!delegate) return;
    // Each report gets a new Service, so a removal has to be matched to an earlier find by name,
    // type and domain, not by pointer.
    auto service = Service::make(key.domain, key.type, key.name);
    if (found)
        delegate->serviceBrowserDidFindService(*this, service, moreComing);
    else
        delegate->serviceBrowserDidRemoveService(*this, service, moreComing);
}

void ServiceBrowser::stop()
{
    if (!token_) return;
    backend_->cancel(token_);
    token_ = 0;
    ++generation_;
    std::weak_ptr<ServiceBrowser> weak = weak_from_this();
    // Carries no generation, so the stop report still arrives when a new search has begun by then.
    onMain([weak] {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate_.lock()) delegate->serviceBrowserDidStopSearch(*self);
    });
}

// --- Service --------------------------------------------------------------------

std::shared_ptr<Service> Service::make(const std::string& domain, const std::string& type, const std::string& name)
{
    return std::shared_ptr<Service>(new Service(ServiceKey{name, type, domain.empty() ? kDnsSdLocalDomain : domain}));
}

Service::~Service()
{
    // Tokens and the timer come into being only after backend_ is set, so without it there is
    // nothing to cancel.
    if (!backend_) return;
    if (monitorToken_) backend_->cancel(monitorToken_);
    if (resolveToken_) backend_->cancel(resolveToken_);
    if (timeout_) timeout_->cancel();
}

void Service::startMonitoring()
{
    if (monitorToken_) return;
    // Kept for the object's life, so monitoring and resolving share one backend and either token
    // can be cancelled there.
    if (!backend_) backend_ = DnsSd::backend();
    const uint64_t generation = ++monitorGeneration_;
    std::weak_ptr<Service> weak = weak_from_this();
    monitorToken_ = backend_->monitorTxt(key_, [weak, generation](const TxtRecord& txt) {
        onMain([weak, generation, txt] {
            auto self = weak.lock();
            if (!self || generation != self->monitorGeneration_ || !self->monitorToken_) return;
            self->txt_ = txt;
            if (auto delegate = self->delegate_.lock()) delegate->serviceDidUpdateTxtRecord(*self, txt);
        });
    });
}

void Service::stopMonitoring()
{
    if (!monitorToken_) return;
    backend_->cancel(monitorToken_);
    monitorToken_ = 0;
    ++monitorGeneration_;
}

void Service::resolveWithTimeout(double timeout)
{
    // Ends a resolve still under way without telling the delegate.
    stop();
    if (!backend_) backend_ = DnsSd::backend();
    const uint64_t generation = ++resolveGeneration_;
    std::weak_ptr<Service> weak = weak_from_this();
    // With zero or a negative timeout there is no timer: the resolve lasts until a result, stop()
    // or destruction.
    if (timeout > 0) {
        timeout_ = fnd::RunLoop::main().performAfter(
            timeout,
            [weak, generation] {
                auto self = weak.lock();
                if (!self || generation != self->resolveGeneration_ || !self->resolveToken_) return;
                // Clears the token before the delegate hears of it: a result already queued with
                // the same generation then finds 0 and is dropped, and the delegate may start
                // another resolve from inside the call.
                self->resolveEnded();
                auto error = fnd::Error::make(kDnsSdErrorDomain, kDnsSdErrorTimedOut, "The service did not resolve in time.");
                if (auto delegate = self->delegate_.lock()) delegate->serviceDidNotResolve(*self, error);
            },
            {fnd::kCommonRunLoopModes});
    }
    resolveToken_ = backend_->resolve(key_, [weak, generation](const ResolvedService& result) {
        onMain([weak, generation, result] {
            auto self = weak.lock();
            if (!self || generation != self->resolveGeneration_ || !self->resolveToken_) return;
            self->resolveEnded();
            self->resolved_ = result;
            if (auto delegate = self->delegate_.lock()) delegate->serviceDidResolveAddress(*self);
        });
    });
}

// Shared by result, timeout and stop(), so whichever comes first shuts out the others.
void Service::resolveEnded()
{
    if (resolveToken_) backend_->cancel(resolveToken_);
    resolveToken_ = 0;
    if (timeout_) timeout_->cancel();
    timeout_.reset();
}

void Service::stop()
{
    if (!resolveToken_) return;
    resolveEnded();
    ++resolveGeneration_;
}

}  // namespace net
