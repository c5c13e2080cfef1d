#include "Platform/Network/Connection.h"

#include "Platform/Foundation/Utf8.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "Platform/Network/HttpTransport.h"

#include <thread>

namespace net {

// --- delegate defaults -------------------------------------------------------------------------

bool ConnectionDelegate::canAuthenticateAgainstProtectionSpace(Connection&, const ProtectionSpace&) { return false; }

void ConnectionDelegate::didReceiveAuthenticationChallenge(Connection&, std::shared_ptr<AuthenticationChallenge> challenge)
{
    challenge->performDefaultHandling();
}

void ConnectionDelegate::didReceiveResponse(Connection&, const Response&) {}
void ConnectionDelegate::didReceiveData(Connection&, const fnd::Data&) {}
void ConnectionDelegate::didFinishLoading(Connection&) {}
void ConnectionDelegate::didFailWithError(Connection&, const fnd::ErrorPtr&) {}

// --- Connection --------------------------------------------------------------------------------

namespace {

// The largest piece of a body handed to the loop.
constexpr size_t kMaxPiece = 256 * 1024;
// Smaller pieces are made afresh (a kept large one would be mostly idle).
constexpr size_t kSmallPiece = 64 * 1024;
// Full pieces given back once delivered, kept for the next long body of any connection, so that a long body
// reuses a few buffers instead of faulting in fresh memory for every piece.
constexpr size_t kSparePieces = 4;

std::mutex gSpareMutex;
std::vector<std::shared_ptr<fnd::Data>>& sparePieces()
{
    static auto* spare = new std::vector<std::shared_ptr<fnd::Data>>();  // used by load threads to the end
    return *spare;
}

// A piece of `size` bytes of room: a kept one for all but small pieces.
std::shared_ptr<fnd::Data> takePiece(size_t size)
{
    std::shared_ptr<fnd::Data> piece;
    if (size >= kSmallPiece) {
        std::lock_guard<std::mutex> lock(gSpareMutex);
        if (!sparePieces().empty()) {
            piece = std::move(sparePieces().back());
            sparePieces().pop_back();
        }
    }
    if (!piece) return std::make_shared<fnd::Data>(size);
    piece->resize(size);  // clears only what the last body left unused
    return piece;
}

// Kept when it is one of the largest and nobody else holds it.
void givePiece(std::shared_ptr<fnd::Data> piece)
{
    if (!piece || piece.use_count() != 1 || piece->capacity() != kMaxPiece) return;
    std::lock_guard<std::mutex> lock(gSpareMutex);
    if (sparePieces().size() < kSparePieces) sparePieces().push_back(std::move(piece));
}

}  // namespace

class Connection::Handler : public detail::LoadHandler {
public:
    // tentative: the answer is read on the loop's thread from what has come, and is read again elsewhere should it
    // need handing on before its end.
    Handler(Connection& connection, bool trustAsked, bool tentative = false)
        : connection_(connection), trustAsked_(trustAsked), tentative_(tentative)
    {
    }

    void trustChallenge(std::shared_ptr<AuthenticationChallenge> challenge) override
    {
        // A kept connection's question was put before its exchange started: the answer waits in the control.
        if (trustAsked_) return;
        connection_.deliver({challengeCall(std::move(challenge))}, false);
    }

    // The head and the body pieces wait until the exchange would wait for the network or ends, so that a short
    // answer reaches the loop together with its end, waking the loop's thread once. A body that streams in faster
    // is read in place into large pieces, each handed to the loop once full: one hop and one wake-up per piece
    // rather than per read, and no copy.
    void response(const Response& response) override
    {
        holdPiece();
        remaining_ = response.expectedContentLength();
        held_.push_back([response](ConnectionDelegate& d, Connection& c) { d.didReceiveResponse(c, response); });
    }

    void data(fnd::Data bytes) override { bodyBytes(bytes.data(), bytes.size()); }

    uint8_t* bodySpace(size_t& length) override
    {
        if (piece_) {
            const size_t room = piece_->size() - filled_;
            if (room == 0 || (room < length && room < kMinRoom)) {
                holdPiece();
                handOn();
            }
        }
        if (!piece_) {
            piece_ = takePiece(pieceSizeFor(length));
            filled_ = 0;
        }
        length = std::min(length, piece_->size() - filled_);
        lent_ = true;
        return piece_->data() + filled_;
    }

    void bodyBytes(const uint8_t* bytes, size_t length) override
    {
        const bool inPlace = lent_ && piece_ && bytes == piece_->data() + filled_ && length <= piece_->size() - filled_;
        lent_ = false;
        if (inPlace) {
            taken(length);
            return;
        }
        while (length > 0) {
            size_t n = length;
            uint8_t* at = bodySpace(n);
            lent_ = false;
            std::memcpy(at, bytes, n);
            taken(n);
            bytes += n;
            length -= n;
        }
    }

    bool holdsBack() const override { return !held_.empty() || (piece_ && filled_ > 0); }

    void mayWait() override
    {
        holdPiece();
        handOn();
    }

    // What is held back, for the delivery of the end (the exchange is over: no read fills lent room any more).
    std::vector<Call> takeHeld()
    {
        lent_ = false;
        holdPiece();
        givePiece(std::exchange(piece_, nullptr));
        return std::exchange(held_, {});
    }

private:
    static constexpr size_t kFirstPiece = 64 * 1024;
    // A piece with less room than this goes rather than take a small read.
    static constexpr size_t kMinRoom = 16 * 1024;

    // What is left of a body of known length, else twice the last piece; at most the largest piece.
    size_t pieceSizeFor(size_t length)
    {
        size_t size = remaining_ >= 0 ? size_t(std::min<int64_t>(remaining_, int64_t(kMaxPiece)))
                                      : std::min(kMaxPiece, std::max(kFirstPiece, 2 * lastSize_));
        lastSize_ = std::max<size_t>({size, std::min(length, kMaxPiece), 1});
        return lastSize_;
    }

    void taken(size_t length)
    {
        filled_ += length;
        if (remaining_ > 0) remaining_ -= std::min<int64_t>(remaining_, int64_t(length));
    }

    // The piece joins the held calls, cut to what was read into it; room lent for a read still under way keeps it.
    // A piece that goes partly filled goes as a copy of what it holds, and its room stays for the next reads: cut
    // to size, it would keep all of its room alive until the loop has read it, and a body that arrives in small
    // reads faster than the loop takes it would hold many times its length.
    void holdPiece()
    {
        if (!piece_ || lent_) return;
        if (filled_ == 0) return givePiece(std::exchange(piece_, nullptr));
        std::shared_ptr<fnd::Data> piece;
        if (filled_ < piece_->size()) {
            piece = std::make_shared<fnd::Data>(piece_->begin(), piece_->begin() + std::ptrdiff_t(filled_));
            filled_ = 0;
            // A piece smaller than the next one would be goes, so that pieces still grow as the body streams in.
            if (piece_->size() < kMaxPiece && (remaining_ < 0 || piece_->size() < size_t(remaining_)))
                givePiece(std::exchange(piece_, nullptr));
        } else {
            piece = std::exchange(piece_, nullptr);
            filled_ = 0;
        }
        held_.push_back([piece = std::move(piece)](ConnectionDelegate& d, Connection& c) mutable {
            d.didReceiveData(c, *piece);
            givePiece(std::move(piece));
        });
    }

    void handOn()
    {
        if (held_.empty()) return;
        if (tentative_) throw detail::ReadElsewhere{};
        connection_.deliver(std::exchange(held_, {}), false);
    }

    Connection& connection_;
    const bool trustAsked_;
    const bool tentative_;
    std::vector<Call> held_;
    std::shared_ptr<fnd::Data> piece_;  // the body read since the last piece went; its size is its room
    size_t filled_ = 0;                 // of piece_
    bool lent_ = false;                 // room of piece_ was given to a read not yet reported
    int64_t remaining_ = -1;            // of a body of known length
    size_t lastSize_ = 0;
};

std::shared_ptr<Connection> Connection::make(Request request, std::shared_ptr<ConnectionDelegate> delegate)
{
    return std::shared_ptr<Connection>(new Connection(std::move(request), std::move(delegate)));
}

Connection::Connection(Request request, std::shared_ptr<ConnectionDelegate> delegate)
    : request_(std::move(request)), delegate_(std::move(delegate)), control_(std::make_shared<detail::LoadControl>())
{
}

Connection::~Connection() { control_->cancel(); }

void Connection::scheduleInRunLoop(fnd::RunLoop& loop, const std::string& mode)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_) return;
    loop_ = &loop;
    // Compare with the modes named so far: an empty list would count as the default mode
    // and swallow an explicit "default".
    if (std::find(modes_.begin(), modes_.end(), mode) == modes_.end()) modes_.push_back(mode);
}

void Connection::start()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (started_ || cancelled_) return;
        started_ = true;
        if (!loop_) loop_ = &fnd::RunLoop::current();
        if (modes_.empty()) modes_.push_back(fnd::kDefaultRunLoopMode);
    }
    auto self = shared_from_this();
    auto scope = std::make_shared<detail::WorkerScope>();
    // A kept HTTPS connection's certificates are put to the delegate from here, before the exchange starts, so
    // that the load thread goes straight to the request instead of waiting for the answer from this loop.
    std::shared_ptr<detail::KeptConnection> kept = detail::takeKeptConnection(request_);
    auto job = std::make_shared<Job>();
    std::shared_ptr<AuthenticationChallenge> challenge;
    if (kept) {
        challenge = detail::keptConnectionChallenge(*kept, [control = control_, job](ChallengeDisposition disposition) {
            control->answerTrust(disposition);
            startJob(*job, disposition == ChallengeDisposition::UseCredential);
        });
    }
    *job = [self, scope, kept, trustAsked = challenge != nullptr](bool accepted) mutable {
        // Accepted on the loop's thread: the request goes from here, sparing the trip to a load thread and back.
        if (accepted && trustAsked && kept && self->loop_->isCurrent() && !self->cancelled_ &&
            detail::mayBeginHere(self->request_, *kept)) {
            self->beginHere(std::move(kept), std::move(scope));
            return;
        }
        detail::runOnLoadThread([self = std::move(self), scope = std::move(scope), kept = std::move(kept),
                                 trustAsked]() mutable {
            self->run(std::move(kept), trustAsked);
            self.reset();
            scope.reset();
        });
    };
    if (challenge)
        deliver({challengeCall(std::move(challenge))}, false);
    else
        startJob(*job, false);
}

void Connection::startJob(Job& job, bool accepted)
{
    // Once: taken out, so that a challenge somebody keeps afterwards holds nothing of the connection.
    if (!job) return;
    std::exchange(job, nullptr)(accepted);
}

Connection::Call Connection::challengeCall(std::shared_ptr<AuthenticationChallenge> challenge)
{
    return [challenge](ConnectionDelegate& delegate, Connection& connection) {
        if (delegate.canAuthenticateAgainstProtectionSpace(connection, challenge->protectionSpace()))
            delegate.didReceiveAuthenticationChallenge(connection, challenge);
        else
            challenge->performDefaultHandling();
    };
}

void Connection::cancel()
{
    // The loop's wait for the answer may hold the last reference to this connection.
    std::shared_ptr<Connection> keep = weak_from_this().lock();
    if (cancelled_.exchange(true)) return;
    control_->cancel();
    std::shared_ptr<ConnectionDelegate> released;
    std::shared_ptr<fnd::ReadSource> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released = std::move(delegate_);
        waiting = std::move(waiting_);
    }
    // The exchange waited for on the loop ends here, its connection closed.
    if (waiting) waiting->cancel();
    // `released` may be the last reference; a delegate call running on this thread holds its own.
}

void Connection::run(std::shared_ptr<detail::KeptConnection> kept, bool trustAsked)
{
    Handler handler(*this, trustAsked);
    fnd::ErrorPtr error = detail::performLoad(request_, detail::LoadLimits{request_.timeoutInterval()}, control_, handler,
                                              std::move(kept));
    conclude(handler, error);
}

void Connection::beginHere(std::shared_ptr<detail::KeptConnection> kept, std::shared_ptr<detail::WorkerScope> scope)
{
    fnd::ErrorPtr error;
    std::shared_ptr<detail::BegunLoad> load = detail::BegunLoad::begin(
        request_, detail::LoadLimits{request_.timeoutInterval()}, control_, std::move(kept), &error);
    if (!load) {
        Handler handler(*this, true);
        conclude(handler, error);
        return;
    }
    waitHere(std::move(load), std::move(scope), 0);
}

void Connection::waitHere(std::shared_ptr<detail::BegunLoad> load, std::shared_ptr<detail::WorkerScope> scope, int turns)
{
    const int fd = load->fd();
    const double wait = load->waitSeconds();
    std::shared_ptr<fnd::ReadSource> source = loop_->addReadSource(
        fd, wait,
        [self = shared_from_this(), load = std::move(load), scope = std::move(scope), turns](bool readable) mutable {
            self->readHere(std::move(load), std::move(scope), turns, readable);
        },
        modes_);
    bool cancelled;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled = cancelled_;
        if (!cancelled) waiting_ = source;
    }
    if (cancelled) source->cancel();  // cancelled from another thread meanwhile
}

void Connection::readHere(std::shared_ptr<detail::BegunLoad> load, std::shared_ptr<detail::WorkerScope> scope, int turns,
                          bool readable)
{
    // An answer that comes in more pieces than this is read on a load thread.
    constexpr int kMostTurnsHere = 4;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        waiting_.reset();
    }
    if (cancelled_) return;
    if (!readable) {
        Handler handler(*this, true);
        conclude(handler, makeURLError(fnd::kURLErrorTimedOut, request_.url()));
        return;
    }
    {
        Handler handler(*this, true, true);
        fnd::ErrorPtr error;
        switch (load->readHere(handler, &error)) {
        case detail::BegunLoad::Step::Done: conclude(handler, error); return;
        case detail::BegunLoad::Step::Wait:
            if (turns + 1 < kMostTurnsHere) {
                waitHere(std::move(load), std::move(scope), turns + 1);
                return;
            }
            break;
        case detail::BegunLoad::Step::Elsewhere: break;
        }
    }
    detail::runOnLoadThread([self = shared_from_this(), load = std::move(load), scope = std::move(scope)]() mutable {
        {
            Handler handler(*self, true);
            fnd::ErrorPtr error = load->finish(handler);
            self->conclude(handler, error);
        }
        load.reset();
        self.reset();
        scope.reset();
    });
}

void Connection::conclude(Handler& handler, const fnd::ErrorPtr& error)
{
    if (cancelled_) return;
    std::vector<Call> calls = handler.takeHeld();
    if (error)
        calls.push_back([error](ConnectionDelegate& d, Connection& c) { d.didFailWithError(c, error); });
    else
        calls.push_back([](ConnectionDelegate& d, Connection& c) { d.didFinishLoading(c); });
    deliver(std::move(calls), true);
}

// The calls run in order, one per turn of the loop as separately posted calls would (a nested loop in one of them
// runs the next), but a call queued while others still wait wakes nobody: the runner already posted takes it too.
void Connection::deliver(std::vector<Call> calls, bool last)
{
    if (calls.empty()) return;
    bool post;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < calls.size(); ++i)
            pending_.push_back(Pending{std::move(calls[i]), last && i + 1 == calls.size()});
        post = !runnerPosted_;
        runnerPosted_ = true;
    }
    if (post) postRunner();
}

void Connection::postRunner()
{
    auto self = shared_from_this();
    loop_->perform([self] { self->runNext(); }, modes_);
}

void Connection::runNext()
{
    Pending next;
    bool more;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        next = std::move(pending_.front());
        pending_.pop_front();
        more = !pending_.empty();
        runnerPosted_ = more;
    }
    if (more) postRunner();
    if (cancelled_) return;
    std::shared_ptr<ConnectionDelegate> delegate;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        delegate = next.releases ? std::move(delegate_) : delegate_;
    }
    if (delegate) next.call(*delegate, *this);
}

// --- synchronous text load ---------------------------------------------------------------------

namespace {

class Collector : public detail::LoadHandler {
public:
    Collector(size_t maxBytes, std::shared_ptr<detail::LoadControl> control)
        : maxBytes_(maxBytes), control_(std::move(control))
    {
    }
    void trustChallenge(std::shared_ptr<AuthenticationChallenge> challenge) override { challenge->performDefaultHandling(); }
    void response(const Response& response) override
    {
        status = response.statusCode();
        body.clear();
    }
    void data(fnd::Data bytes) override
    {
        if (body.size() + bytes.size() > maxBytes_) {
            tooLong = true;
            control_->cancel();
            return;
        }
        body.insert(body.end(), bytes.begin(), bytes.end());
    }

    int status = 0;
    fnd::Data body;
    bool tooLong = false;

private:
    size_t maxBytes_;
    std::shared_ptr<detail::LoadControl> control_;
};

}  // namespace

std::optional<std::string> loadText(const std::string& url, fnd::ErrorPtr* error, double timeoutInterval,
                                    size_t maxBytes)
{
    auto fail = [&](fnd::ErrorPtr e) -> std::optional<std::string> {
        if (error) *error = std::move(e);
        return std::nullopt;
    };
    Request request(url, CachePolicy::ReloadIgnoringLocalCacheData, timeoutInterval);
    auto control = std::make_shared<detail::LoadControl>();
    Collector collector(maxBytes, control);
    fnd::ErrorPtr transport = detail::performLoad(request, detail::LoadLimits{timeoutInterval}, control, collector);
    if (collector.tooLong) return fail(makeURLError(kURLErrorDataLengthExceedsMaximum, url));
    if (transport) return fail(transport);
    if (collector.status >= 400 || collector.body.empty()) {
        auto e = fnd::Error::make(fnd::kFileErrorDomain, fnd::kFileReadUnknownError,
                                  "The file couldn't be opened.");
        e->userInfo[fnd::kErrorFailingURLKey] = url;
        return fail(e);
    }
    if (!fnd::isValidUtf8(std::string_view(reinterpret_cast<const char*>(collector.body.data()), collector.body.size()))) {
        auto e = fnd::Error::make(fnd::kFileErrorDomain, kFileReadInapplicableStringEncodingError,
                                  "The file couldn't be opened using text encoding UTF-8.");
        e->userInfo[fnd::kErrorFailingURLKey] = url;
        return fail(e);
    }
    if (error) *error = nullptr;
    return std::string(collector.body.begin(), collector.body.end());
}

}  // namespace net
