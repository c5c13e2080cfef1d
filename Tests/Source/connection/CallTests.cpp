// The call transport against the local media server: the "Loading" veil, the one verified
// retry (after a failed request and after an answer from another server), cancellation before
// and during the request, the certificate alert with both answers, and throttling while the
// user scrolls.

#include "Tests/Source/connection/CallTestSupport.h"

#include "Source/connection/OVJSONCall.h"

#include <gtest/gtest.h>

namespace {

using call_test::CallTest;
using call_test::Outcome;

class CallTransportTest : public CallTest {
protected:
    void TearDown() override
    {
        while (tracking > 0) endScrolling();
        CallTest::TearDown();
    }
    void beginScrolling()
    {
        ++tracking;
        fnd::RunLoop::main().pushMode(fnd::kTrackingRunLoopMode, this);
    }
    void endScrolling()
    {
        --tracking;
        fnd::RunLoop::main().popMode(fnd::kTrackingRunLoopMode, this);
    }
    int tracking = 0;
};

TEST_F(CallTransportTest, LoadingVeilAppearsAfterTwoSecondsForInteractiveCallsOnly)
{
    auto record = typedRecord(server.pin());
    server.gate("json:echo").close();

    Outcome& silent = rawCall("echo", record, fnd::Value(), kOVCallFlagSilent);
    ASSERT_TRUE(waitForJsonRequests(1));
    ASSERT_TRUE(silent.handle->call());
    EXPECT_FALSE(silent.handle->call()->veil());
    EXPECT_FALSE(currentVeil());

    Outcome& interactive = rawCall("echo", record, fnd::Value(), 0);
    ASSERT_TRUE(waitForJsonRequests(2));
    auto call = interactive.handle->call();
    ASSERT_TRUE(call && call->veil());
    const std::shared_ptr<OVVeil> veil = call->veil();
    EXPECT_EQ("Loading", veil->label());
    EXPECT_EQ(30.0, veil->duration());
    EXPECT_EQ(2.0, veil->delay());
    EXPECT_TRUE(bool(veil->cancel()));
    EXPECT_EQ(veil.get(), currentVeil());
    fnd::Clock::manual()->advance(1.9);
    EXPECT_FALSE(veilOnScreen());
    fnd::Clock::manual()->advance(0.2);
    EXPECT_TRUE(veilOnScreen());

    server.gate("json:echo").release();
    ASSERT_TRUE(waitFor([&] { return silent.reports() > 0 && interactive.reports() > 0; }));
    EXPECT_FALSE(currentVeil());
    EXPECT_FALSE(veil->visible());

    // A quick answer never lets it appear.
    Outcome& quick = rawCall("echo", record, fnd::Value(), 0);
    ASSERT_TRUE(waitForEnd(quick));
    fnd::Clock::manual()->advance(0.5);  // the fade of the earlier one
    EXPECT_FALSE(veilOnScreen());
    fnd::Clock::manual()->advance(3.0);
    EXPECT_FALSE(veilOnScreen());
    EXPECT_FALSE(currentVeil());
}

TEST_F(CallTransportTest, FailureOnAnUnverifiedAddressIsRetriedOnceOnAVerifiedOne)
{
    struct Case {
        const char* name;
        int failures;  // answers that close the connection
        bool delivered;
    } cases[] = {{"one failure", 1, true}, {"two failures", 2, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.log().clear();
        for (int i = 0; i < c.failures; ++i) server.queueMethodAnswer("echo", peers::JsonAnswer::close());
        Outcome& outcome = rawCall("echo", discoveredRecord(), fnd::Value("x"));
        ASSERT_TRUE(waitForEnd(outcome));
        EXPECT_EQ(2u, jsonRequests());
        EXPECT_EQ(1u, verifyRequests());  // the cached address was checked before the second try
        EXPECT_EQ(c.delivered ? 1 : 0, outcome.responses);
        EXPECT_EQ(c.delivered ? 0 : 1, outcome.errors);
        if (!c.delivered) {
            EXPECT_EQ(fnd::kURLErrorDomain, outcome.error->domain);
        }
    }
}

TEST_F(CallTransportTest, AnswerFromAnotherServerIsRetriedOnAVerifiedAddress)
{
    // Once: the verified address answers correctly. Always: the error 6 after the retry.
    for (bool always : {false, true}) {
        SCOPED_TRACE(always);
        server.log().clear();
        if (always)
            server.setMethodMode("echo", peers::answerAsServer("SRV-OTHER", Json::Value("wrong")));
        else
            server.queueMethodAnswer("echo", peers::answerAsServer("SRV-OTHER", Json::Value("wrong")));
        Outcome& outcome = rawCall("echo", discoveredRecord(), fnd::Value("right"));
        ASSERT_TRUE(waitForEnd(outcome));
        EXPECT_EQ(2u, jsonRequests());
        EXPECT_EQ(1u, verifyRequests());
        if (always) {
            ASSERT_EQ(1, outcome.errors);
            EXPECT_EQ(kOVErrorServerVerificationFailed, outcome.code());
        } else {
            ASSERT_EQ(1, outcome.responses) << outcome.message();
            EXPECT_EQ(fnd::Value("right"), outcome.response->data());
        }
    }
}

TEST_F(CallTransportTest, CancelWhileResolvingReportsNoUserRequest)
{
    Outcome& outcome = rawCall("echo", typedRecord());
    ASSERT_TRUE(outcome.handle);
    outcome.handle->cancel();
    ASSERT_EQ(1, outcome.cancels);
    EXPECT_EQ(false, outcome.cancelFlag);
    settle();
    EXPECT_EQ(1, outcome.reports());
    EXPECT_EQ(0u, jsonRequests());
}

TEST_F(CallTransportTest, ACancelBlockThatLetsGoOfTheHandleLeavesItWholeUntilTheCancelReturns)
{
    // A caller that keeps the running call's handle lets go of it in its cancel block, which runs inside the
    // handle's cancel: the handle must still be there until its cancel has returned.
    auto record = typedRecord();
    server.gate("json:echo").close();
    std::shared_ptr<OVCallHandle> kept;
    std::weak_ptr<OVCallHandle> watched;
    int cancels = 0;
    bool aliveAfterLettingGo = false;
    kept = OVCall::executeJSONCall(
        record, "echo", fnd::Value(), OVCall::clientInfoForConnection(record), nullptr, nullptr,
        [&](bool) {
            ++cancels;
            kept.reset();
            aliveAfterLettingGo = !watched.expired();
        },
        kOVCallFlagSilent | kOVCallFlagNoResolveVeil);
    ASSERT_TRUE(kept);
    watched = kept;
    ASSERT_TRUE(waitForJsonRequests(1));
    kept->cancel();
    EXPECT_EQ(1, cancels);
    EXPECT_TRUE(aliveAfterLettingGo);
    EXPECT_TRUE(watched.expired());
    server.gate("json:echo").release();
    settle();
    EXPECT_EQ(1, cancels);
}

TEST_F(CallTransportTest, CancelDuringTheRequestEndsTheCallForGood)
{
    struct Case {
        const char* name;
        bool throughVeil;
    } cases[] = {{"handle", false}, {"veil's button", true}};
    auto record = typedRecord();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.log().clear();
        server.gate("json:echo").close();
        Outcome& outcome = rawCall("echo", record, fnd::Value(), 0);
        ASSERT_TRUE(waitForJsonRequests(1));
        auto call = outcome.handle->call();
        ASSERT_TRUE(call && call->veil());
        const std::shared_ptr<OVVeil> veil = call->veil();
        if (c.throughVeil)
            OVVeilManager::instance()->cancelTapped(nullptr);
        else
            outcome.handle->cancel();
        ASSERT_EQ(1, outcome.cancels);
        EXPECT_EQ(c.throughVeil, outcome.cancelFlag);
        EXPECT_FALSE(veil->visible());
        EXPECT_FALSE(call->veil());
        // A second cancellation, and the late answer, change nothing.
        call->cancel(true);
        server.gate("json:echo").release();
        settle();
        EXPECT_EQ(1, outcome.reports());
        EXPECT_TRUE(alerts().empty());
    }
}

TEST_F(CallTransportTest, ChangedCertificateIsPutToTheUser)
{
    const std::string stalePin(40, '0');
    // "Connect Anyway": the call goes on and the new certificate is pinned.
    {
        auto record = typedRecord(stalePin);
        Outcome& outcome = rawCall("echo", record, fnd::Value("ok"));
        ASSERT_TRUE(waitFor([] { return front() != nullptr; }));
        EXPECT_EQ("Invalid Certificate", front()->title());
        ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Connect Anyway"));
        ASSERT_TRUE(waitForEnd(outcome));
        ASSERT_EQ(1, outcome.responses) << outcome.message();
        EXPECT_EQ(server.pin(), record->certificateHash());
        EXPECT_EQ(1u, jsonRequests());
    }
    // "Cancel": the call ends as cancelled on the user's request; no request byte left.
    {
        server.log().clear();
        auto record = typedRecord(stalePin);
        Outcome& outcome = rawCall("echo", record);
        ASSERT_TRUE(waitFor([] { return front() != nullptr; }));
        ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Cancel"));
        ASSERT_TRUE(waitForEnd(outcome));
        ASSERT_EQ(1, outcome.cancels);
        EXPECT_EQ(true, outcome.cancelFlag);
        settle();
        EXPECT_EQ(1, outcome.reports());
        EXPECT_EQ(stalePin, record->certificateHash());
        EXPECT_EQ(0u, jsonRequests());

        // A person's call begun after the refusal asks again: the refusal holds only for calls already
        // under way.
        Outcome& later = rawCall("echo", record, fnd::Value(), kOVCallFlagNoResolveVeil);
        ASSERT_TRUE(waitFor([] { return front() != nullptr; })) << "no question for the later call";
        ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Cancel"));
        ASSERT_TRUE(waitForEnd(later));
        EXPECT_EQ(1, later.cancels);

        // A silent call a person started (a folder's load) asks again too.
        Outcome& folder = rawCall("echo", record, fnd::Value(), kOVCallFlagSilent);
        ASSERT_TRUE(waitFor([] { return front() != nullptr; })) << "no question for a person's silent call";
        ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Cancel"));
        ASSERT_TRUE(waitForEnd(folder));

        // The program's own background calls (the downloads' retries) do not put the refused question
        // again: they end as refused at once, and only a person's call asks.
        const size_t asked = ui::AlertPresenter::shared().shownAlerts().size();
        Outcome& background = rawCall("echo", record, fnd::Value(),
                                      kOVCallFlagSilent | kOVCallFlagNoResolveVeil | kOVCallFlagBackground);
        ASSERT_TRUE(waitForEnd(background));
        EXPECT_EQ(1, background.cancels);
        EXPECT_EQ(asked, ui::AlertPresenter::shared().shownAlerts().size()) << "a background call asked again";
        EXPECT_FALSE(front());
        EXPECT_EQ(0u, jsonRequests());
    }
    // A background call meeting a certificate nobody has refused still asks.
    {
        auto record = typedRecord(stalePin);
        Outcome& outcome = rawCall("echo", record, fnd::Value(), kOVCallFlagSilent | kOVCallFlagBackground);
        ASSERT_TRUE(waitFor([] { return front() != nullptr; })) << "no question for a first background call";
        ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Cancel"));
        ASSERT_TRUE(waitForEnd(outcome));
    }
}

TEST_F(CallTransportTest, ThrottledCallsWaitWhileTheUserScrolls)
{
    auto record = typedRecord(server.pin());
    const int64_t flags = kOVCallFlagSilent | kOVCallFlagNoResolveVeil | kOVCallFlagThrottled;
    server.handleMethod("slow", [](const peers::JsonCall&) { return peers::JsonAnswer::withResult(Json::Value()); });
    server.gate("json:slow").close();

    // While the user scrolls and a throttled call runs, later ones wait...
    beginScrolling();
    Outcome& running = rawCall("slow", record, fnd::Value(), flags);
    Outcome& second = rawCall("echo", record, fnd::Value(2), flags);
    Outcome& third = rawCall("echo", record, fnd::Value(3), flags);
    ASSERT_TRUE(waitForJsonRequests(1));
    settle();
    EXPECT_EQ(1u, jsonRequests());
    EXPECT_EQ(2u, OVCall::waitingThrottledCount());

    // ...and can still be withdrawn; a started one cannot.
    EXPECT_TRUE(third.handle->cancelIfNotInProgress());
    EXPECT_EQ(false, third.cancelFlag);
    EXPECT_FALSE(running.handle->cancelIfNotInProgress());

    // 2.1 s of further scrolling let the next one start.
    fnd::Clock::manual()->advance(2.1);
    ASSERT_TRUE(waitForEnd(second));
    EXPECT_EQ(1, second.responses);
    EXPECT_EQ(2u, jsonRequests());
    EXPECT_EQ(1, third.reports());

    // A new burst waits behind a fresh running call until the scrolling ends; then all start.
    Outcome& runningToo = rawCall("slow", record, fnd::Value(), flags);
    ASSERT_TRUE(waitForJsonRequests(3));
    Outcome& fourth = rawCall("echo", record, fnd::Value(4), flags);
    Outcome& fifth = rawCall("echo", record, fnd::Value(5), flags);
    settle();
    EXPECT_EQ(3u, jsonRequests());
    endScrolling();
    ASSERT_TRUE(waitFor([&] { return fourth.reports() > 0 && fifth.reports() > 0; }));
    EXPECT_EQ(1, fourth.responses);
    EXPECT_EQ(1, fifth.responses);
    EXPECT_EQ(5u, jsonRequests());

    // Without scrolling nothing waits, even behind running calls.
    Outcome& sixth = rawCall("echo", record, fnd::Value(6), flags);
    Outcome& seventh = rawCall("echo", record, fnd::Value(7), flags);
    ASSERT_TRUE(waitFor([&] { return sixth.reports() > 0 && seventh.reports() > 0; }));
    EXPECT_EQ(7u, jsonRequests());

    server.gate("json:slow").release();
    ASSERT_TRUE(waitFor([&] { return running.reports() > 0 && runningToo.reports() > 0; }));
}

}  // namespace
