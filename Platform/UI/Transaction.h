#pragma once
// Transactions group layer changes and animation adds. Every change made outside an explicit
// transaction joins the implicit transaction of the current main-loop turn, which commits at
// the end of the turn (after the layout pass). Transactions nest; values set in an outer one
// are read in inner ones unless these set their own. Main-thread only.

#include "Platform/UI/Animation.h"

#include <functional>
#include <memory>
#include <optional>

namespace ui {

class Transaction {
public:
    static void begin();
    static void commit();
    // Commits the implicit transaction now (after running the layout pass), as the end of the
    // loop turn would.
    static void flush();

    // Explicit transactions currently open.
    static size_t depth();

    // Implicit animations of layers that no view owns are off while set.
    static bool disableActions();
    static void setDisableActions(bool disable);
    // Duration of implicit animations (0.25 s unless set).
    static double animationDuration();
    static void setAnimationDuration(double seconds);
    // Timing function of implicit animations (none: the system default curve).
    static std::optional<TimingFunction> animationTimingFunction();
    static void setAnimationTimingFunction(std::optional<TimingFunction> function);

    // The completion block of the innermost transaction: it runs once every animation added
    // after it was set (in this transaction or one nested inside) has stopped, or at commit
    // when there is none. Both pass the completion interceptor when one is installed.
    static std::function<void()> completionBlock();
    static void setCompletionBlock(std::function<void()> block);
    // The same without the interceptor: what the interceptor's own code calls to reach the
    // transaction itself.
    static std::function<void()> platformCompletionBlock();
    static void setPlatformCompletionBlock(std::function<void()> block);

    // Consulted by setCompletionBlock and completionBlock. `set` returns true when it took the
    // block (the transaction then keeps nothing); `get` returns true when it answered in `out`.
    // Either may be empty.
    struct CompletionBlockInterceptor {
        std::function<bool(const std::function<void()>& block)> set;
        std::function<bool(std::function<void()>& out)> get;
    };
    // Installs an interceptor (an empty one removes it) and returns the previous one.
    static CompletionBlockInterceptor setCompletionBlockInterceptor(CompletionBlockInterceptor interceptor);

    // Drops every open transaction and pending end-of-turn work (tests; also run on a reset of
    // the main loop).
    static void resetForTesting();
};

// Begins a transaction for the lifetime of the scope.
class TransactionScope {
public:
    TransactionScope() { Transaction::begin(); }
    ~TransactionScope() { Transaction::commit(); }
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;
};

namespace detail {

// Counts the animations a transaction's completion block waits for.
class CompletionGroup {
public:
    void setBlock(std::function<void()> block) { block_ = std::move(block); }
    const std::function<void()>& block() const { return block_; }
    void animationAdded() { ++pending_; }
    void animationStopped();
    void committed();

private:
    void fireIfDone();
    std::function<void()> block_;
    int pending_ = 0;
    bool committed_ = false;
    bool fired_ = false;
};

// Makes sure a transaction is open (the implicit one when none is) and the end of the turn
// is scheduled.
void ensureTransaction();
// The completion groups an animation added now belongs to (each already counts it).
std::vector<std::shared_ptr<CompletionGroup>> joinCompletionGroups();
// Asks the frame clock for a frame at the end of this turn (layout pass, implicit commit, paint).
void scheduleEndOfTurn();
// Commits the implicit transaction when it is the only one open (the frame's commit phase).
void commitImplicitTransaction();
// Registers the reset of the platform's UI state with the main loop's test reset (once).
void registerResetHook();

}  // namespace detail

}  // namespace ui
