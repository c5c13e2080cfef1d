/*
 * Keeps a stack of transaction frames in one shared state and answers questions about it. Setters
 * write to the innermost frame, opening an implicit one at the bottom when the stack is empty; the
 * animation getters search from the innermost frame outwards. An animation that is added joins the
 * completion group of each open frame that has one, and a group runs its block once its frame has
 * committed and its count is back to zero. Explicit frames end in commit, the implicit one in
 * commitImplicitTransaction.
 */
#include "Platform/UI/Transaction.h"

#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Event.h"
#include "Platform/UI/FrameClock.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewAnimation.h"

#include <vector>

namespace ui {

namespace {

struct Frame {
    bool implicit = false;
    std::optional<bool> disableActions;
    std::optional<double> duration;
    // Needed beside the optional below, because "no timing function" is itself a value a frame can
    // set, distinct from having set nothing.
    bool timingSet = false;
    std::optional<TimingFunction> timing;
    std::shared_ptr<detail::CompletionGroup> group;
};

struct TransactionState {
    std::vector<Frame> stack;
    Transaction::CompletionBlockInterceptor interceptor;
};

TransactionState& state()
{
    static TransactionState s;
    return s;
}

// Takes the frame after it has left the stack: the completion block may run right here, and it can
// then open transactions of its own without touching the one that ends.
void commitFrame(Frame frame)
{
    if (frame.group) frame.group->committed();
}

}  // namespace

void Transaction::begin()
{
    detail::registerResetHook();
    state().stack.push_back(Frame{});
}

void Transaction::commit()
{
    auto& s = state();
    if (s.stack.empty() || s.stack.back().implicit) return;  // unbalanced
    Frame f = std::move(s.stack.back());
    s.stack.pop_back();
    commitFrame(std::move(f));
}

void Transaction::flush() { FrameClock::shared().runFrame(false); }

size_t Transaction::depth()
{
    size_t n = 0;
    for (auto& f : state().stack)
        if (!f.implicit) ++n;
    return n;
}

bool Transaction::disableActions()
{
    auto& st = state().stack;
    for (auto it = st.rbegin(); it != st.rend(); ++it)
        if (it->disableActions) return *it->disableActions;
    return false;
}

void Transaction::setDisableActions(bool disable)
{
    detail::ensureTransaction();
    state().stack.back().disableActions = disable;
}

double Transaction::animationDuration()
{
    auto& st = state().stack;
    for (auto it = st.rbegin(); it != st.rend(); ++it)
        if (it->duration) return *it->duration;
    return 0.25;
}

void Transaction::setAnimationDuration(double seconds)
{
    detail::ensureTransaction();
    state().stack.back().duration = seconds;
}

std::optional<TimingFunction> Transaction::animationTimingFunction()
{
    auto& st = state().stack;
    // An inner frame that set "none" hides the curve of an outer one, which is why this tests the
    // flag and not the value.
    for (auto it = st.rbegin(); it != st.rend(); ++it)
        if (it->timingSet) return it->timing;
    return std::nullopt;
}

void Transaction::setAnimationTimingFunction(std::optional<TimingFunction> function)
{
    detail::ensureTransaction();
    auto& f = state().stack.back();
    f.timingSet = true;
    f.timing = std::move(function);
}

std::function<void()> Transaction::completionBlock()
{
    // Copied before the call, so an interceptor that replaces itself while running does not
    // destroy the function being executed.
    auto get = state().interceptor.get;
    if (get) {
        std::function<void()> out;
        if (get(out)) return out;
    }
    return platformCompletionBlock();
}

void Transaction::setCompletionBlock(std::function<void()> block)
{
    auto set = state().interceptor.set;
    if (set && set(block)) return;
    setPlatformCompletionBlock(std::move(block));
}

std::function<void()> Transaction::platformCompletionBlock()
{
    auto& st = state().stack;
    if (st.empty() || !st.back().group) return {};
    return st.back().group->block();
}

void Transaction::setPlatformCompletionBlock(std::function<void()> block)
{
    detail::ensureTransaction();
    auto& f = state().stack.back();
    // A later block in the same frame replaces the earlier one but keeps the group and its count.
    // Animations added before the group existed are not waited for.
    if (!f.group) f.group = std::make_shared<detail::CompletionGroup>();
    f.group->setBlock(std::move(block));
}

Transaction::CompletionBlockInterceptor Transaction::setCompletionBlockInterceptor(CompletionBlockInterceptor i)
{
    detail::registerResetHook();
    auto old = std::move(state().interceptor);
    state().interceptor = std::move(i);
    return old;
}

void Transaction::resetForTesting()
{
    auto& s = state();
    // Dropped frames do not pass through commitFrame, so their blocks are not run here.
    s.stack.clear();
    s.interceptor = {};
    FrameClock::shared().reset();
}

namespace detail {

void CompletionGroup::animationStopped()
{
    --pending_;
    fireIfDone();
}

void CompletionGroup::committed()
{
    committed_ = true;
    fireIfDone();
}

void CompletionGroup::fireIfDone()
{
    if (fired_ || !committed_ || pending_ > 0) return;
    // Set before the block runs, so a call that comes back here from inside the block returns at
    // once.
    fired_ = true;
    auto block = std::move(block_);
    block_ = nullptr;
    if (block) block();
}

void ensureTransaction()
{
    auto& s = state();
    // The implicit frame is pushed on an empty stack alone, so it is always the bottom one.
    if (!s.stack.empty()) return;
    registerResetHook();
    Frame f;
    f.implicit = true;
    s.stack.push_back(std::move(f));
    scheduleEndOfTurn();
}

std::vector<std::shared_ptr<CompletionGroup>> joinCompletionGroups()
{
    ensureTransaction();
    std::vector<std::shared_ptr<CompletionGroup>> groups;
    for (auto& f : state().stack) {
        if (!f.group) continue;
        // With a block set on both an outer and an inner frame, one animation raises both counts,
        // and its end must be reported to both returned groups.
        f.group->animationAdded();
        groups.push_back(f.group);
    }
    return groups;
}

void scheduleEndOfTurn() { FrameClock::shared().setNeedsFrame(); }

void commitImplicitTransaction()
{
    auto& s = state();
    // While an explicit transaction is still open above it, the implicit one stays for a later
    // frame.
    if (s.stack.size() == 1 && s.stack.front().implicit) {
        Frame f = std::move(s.stack.front());
        s.stack.clear();
        commitFrame(std::move(f));
    }
}

void registerResetHook()
{
    static bool registered = false;
    if (registered) return;
    registered = true;
    fnd::RunLoop::addMainResetHook([] {
        Transaction::resetForTesting();
        resetLayerState();
        resetViewAnimationState();
        resetViewState();
        resetEventState();
    });
}

}  // namespace detail

}  // namespace ui
