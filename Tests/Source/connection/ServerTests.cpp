// The server facade end to end over loopback: the current connection and server information
// with their notifications, server information taken into the saved record (and only into it),
// the recovery of a wrong password (prompt, repetition, the caller's handle following), of a
// missing identity proof and of a missing remote id, the generic alert, and the once-only
// outdated-server notice.

#include "Tests/Source/connection/CallTestSupport.h"

#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/ViewController.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServerLaunch.h"
#include "Tests/Support/TestHome.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <future>
#include <map>
#include <thread>

namespace {

using call_test::CallTest;
using call_test::Outcome;

// Adds a recorder to the call fixture: the three server notifications are written to one list in
// the order they are posted, so a test can check both their order and their number. Saved records
// are read back from the user defaults, which shows what was stored and not just what the record
// object holds.
class ServerTest : public CallTest {
protected:
    void SetUp() override
    {
        CallTest::SetUp();
        // The observers capture this fixture, so each token is kept and has to be removed before
        // the fixture goes away.
        for (const char* name : {kOVServerCurrentConnectionWillChange, kOVServerCurrentConnectionDidChange,
                                 kOVServerCurrentServerInfoDidChangeNotification})
            tokens.push_back(fnd::NotificationCenter::defaultCenter().observe(
                name, nullptr, [this](const fnd::Notification& n) { posted.push_back(n.name); }));
    }
    void TearDown() override
    {
        // Observers go first, so nothing posted during the base teardown reaches the list.
        for (auto token : tokens) fnd::NotificationCenter::defaultCenter().remove(token);
        CallTest::TearDown();
    }

    size_t postedCount(const std::string& name) const
    {
        return size_t(std::count(posted.begin(), posted.end(), name));
    }
    // The saved form of the record with this id, as the user defaults hold it.
    static fnd::Value saved(const std::string& id)
    {
        // Records are matched by connectionId. When none has the id, the result is an empty Value,
        // so a record that was not saved shows up as a failed comparison in the test.
        const fnd::Value list = fnd::UserDefaults::standard().object(kOVConnectionsDefaultsKey);
        for (const auto& r : list.asArray())
            if (r["connectionId"].asString() == id) return r;
        return fnd::Value();
    }

    std::vector<fnd::NotificationCenter::Token> tokens;
    std::vector<std::string> posted;
};

TEST_F(ServerTest, CurrentConnectionChangesAreAnnouncedAndClearTheServerInformation)
{
    auto record = discoveredRecord();
    // With no call made yet there is no server information, so the exact list below also shows
    // that setting a connection posts no information change.
    OVServer::setCurrentConnection(record);
    EXPECT_EQ(record, OVServer::currentConnection());
    EXPECT_EQ((std::vector<std::string>{kOVServerCurrentConnectionWillChange, kOVServerCurrentConnectionDidChange}),
              posted);

    // The outcome is held by reference because it is filled in later, when the answer arrives.
    Outcome& outcome = call("echo", record, fnd::Value("hello"));
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_EQ(1, outcome.responses) << outcome.message();
    EXPECT_EQ(fnd::Value("hello"), outcome.response->data());
    ASSERT_TRUE(OVServer::currentServerInfo());
    EXPECT_EQ("Test Server", OVServer::currentServerInfo()->name());
    EXPECT_EQ(std::optional<double>(202.03), OVServer::currentServerVersion());
    EXPECT_EQ(1u, postedCount(kOVServerCurrentServerInfoDidChangeNotification));

    // The same information again changes nothing.
    Outcome& again = call("echo", record);
    ASSERT_TRUE(waitForEnd(again));
    EXPECT_EQ(1u, postedCount(kOVServerCurrentServerInfoDidChangeNotification));

    // Leaving the connection drops the server information with it. The count of 2 is one change
    // for setting the record and one for clearing it.
    OVServer::setCurrentConnection(nullptr);
    EXPECT_FALSE(OVServer::currentServerInfo());
    EXPECT_EQ(2u, postedCount(kOVServerCurrentConnectionDidChange));
}

TEST_F(ServerTest, CallWithoutARecordAnswersNothing)
{
    // Set up before the call so that the line written during it is captured.
    testing_support::TerminalAndLogFile where;
    Outcome& outcome = call("echo", nullptr);
    EXPECT_TRUE(outcome.returnedNull);
    // Gives a late callback time to arrive; the caller must get neither a response nor an error,
    // only the null handle.
    settle(0.1);
    EXPECT_EQ(0, outcome.reports());
    // A line for developers: in the log file, not on the terminal.
    EXPECT_EQ(where.inLogFile("OVServer - can't call method without active connection!"), 1u);
    EXPECT_EQ(where.onTerminal("can't call method"), 0u) << where.terminal();
    // The short forms use the current connection, which is none.
    EXPECT_FALSE(OVServer::callMethod("echo", fnd::Value(), [](const std::shared_ptr<OVCallResponse>&) {}));
}

TEST_F(ServerTest, ServerInformationReachesTheSavedRecordAndTheNotification)
{
    auto record = discoveredRecord();
    OVServer::setCurrentConnection(record);
    int reconnects = 0;
    // Both hooks count into the same variable, so one run of each gives the 2 expected below.
    OVServerUIHooks::shared().tryReconnectManagerState = [&] { ++reconnects; };
    OVServerUIHooks::shared().tryReconnectTethra = [&] { ++reconnects; };

    // This is a copy: edits to it reach the test server only through setInfo, and the next call
    // then brings them to the client.
    peers::ServerInfo info = server.info();
    info.name = "Renamed Server";
    info.multiUserMode = true;
    info.operatingSystemName = "Windows";
    server.setInfo(info);
    Outcome& first = call("echo", record);
    ASSERT_TRUE(waitForEnd(first));
    EXPECT_EQ("Renamed Server", record->displayName());
    EXPECT_TRUE(record->multiUserMode());
    // The system arrives as a name and is kept as a number: "Windows" becomes 2, in the record and
    // under "system" in its saved form.
    EXPECT_EQ(2, record->operatingSystem());
    const fnd::Value stored = saved(server.serverId());
    EXPECT_EQ("Renamed Server", stored["displayName"].asString());
    EXPECT_TRUE(stored["multiUserMode"].asBool());
    EXPECT_EQ(2, stored["system"].asInt());
    EXPECT_EQ(1u, postedCount(kOVServerCurrentServerInfoDidChangeNotification));
    EXPECT_EQ(2, reconnects);

    // A new remote id alone is not a change of the server information, but it is saved.
    info.remoteId = "fedcba9876543210fedc";
    // The other fields still hold the values of the first call, so the remote id is the single
    // difference. The notification count therefore stays at 1 while the record and its saved form
    // both take the new id.
    server.setInfo(info);
    Outcome& second = call("echo", record);
    ASSERT_TRUE(waitForEnd(second));
    EXPECT_EQ(1u, postedCount(kOVServerCurrentServerInfoDidChangeNotification));
    EXPECT_EQ("fedcba9876543210fedc", record->remoteId());
    EXPECT_EQ("fedcba9876543210fedc", saved(server.serverId())["remoteId"].asString());
}

// The notification and the streams' hooks are called without the facade's lock held: one that waits for
// another thread reading the current connection finishes instead of waiting for ever.
TEST_F(ServerTest, CallOutsOfNewServerInformationMayWaitForOtherThreadsReadingTheServer)
{
    auto record = typedRecord();
    OVServer::setCurrentConnection(record);
    std::vector<std::string> finished;
    std::vector<std::thread> readers;
    // Starts a thread that reads the current server and waits (at most 2 s) for it to finish.
    auto readFromAnotherThread = [&](const std::string& who) {
        // The promise is shared with the thread, so it stays valid for a reader that finishes only
        // after the wait below has timed out.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        readers.emplace_back([done] {
            OVServer::currentConnection();
            OVServer::currentServerInfo();
            done->set_value();
        });
        // The wait is bounded and the thread is not joined here. If a lock were held during the
        // call-out, a join would block for ever; this way the name is just missing from the list,
        // the call-out returns and the thread can be joined at the end.
        if (future.wait_for(std::chrono::seconds(2)) == std::future_status::ready) finished.push_back(who);
    };
    auto token = fnd::NotificationCenter::defaultCenter().observe(
        kOVServerCurrentServerInfoDidChangeNotification, nullptr,
        [&](const fnd::Notification&) { readFromAnotherThread("notification"); });
    OVServerUIHooks::shared().tryReconnectManagerState = [&] { readFromAnotherThread("manager state"); };
    OVServerUIHooks::shared().tryReconnectTethra = [&] { readFromAnotherThread("session"); };

    Outcome& outcome = call("echo", record);
    ASSERT_TRUE(waitForEnd(outcome));
    for (auto& t : readers) t.join();
    // This observer captures locals of the test, so it is removed here rather than left to the
    // fixture, which knows only its own tokens.
    fnd::NotificationCenter::defaultCenter().remove(token);
    // The order is part of the check: the notification comes first, then the manager state hook,
    // then the session hook.
    EXPECT_EQ(finished, (std::vector<std::string>{"notification", "manager state", "session"}));
}

TEST_F(ServerTest, TypedServerCannotRenameAnotherSavedRecordByClaimingItsId)
{
    auto other = std::make_shared<OVConnectionConfiguration>();
    other->setConnectionId("SRV-KNOWN");
    other->setDisplayName("Known Server");
    other->setRemoteId("00000000000000000001");
    OVConnectionManager::instance()->addConnection(other);
    auto typed = typedRecord();

    peers::ServerInfo info = server.info();
    // The answering server now claims the id of the other saved record, together with a new name
    // and remote id.
    info.id = "SRV-KNOWN";
    info.name = "Impostor";
    info.remoteId = "99999999999999999999";
    server.setInfo(info);
    Outcome& outcome = call("echo", typed);
    ASSERT_TRUE(waitForEnd(outcome));
    // The call itself still succeeds; just the server information is not taken over. Neither the
    // record that owns the id nor the typed one changes its name.
    ASSERT_EQ(1, outcome.responses) << outcome.message();
    EXPECT_EQ("Known Server", other->displayName());
    EXPECT_EQ("00000000000000000001", other->remoteId());
    EXPECT_EQ("Known Server", saved("SRV-KNOWN")["displayName"].asString());
    EXPECT_EQ("Typed Server", typed->displayName());
}

TEST_F(ServerTest, WrongPasswordPromptsOnceAndTheCallersHandlesFollowTheRepetitions)
{
    server.setPassword("secret");
    auto record = typedRecord();
    OVServer::setCurrentConnection(record);
    server.gate("json:echo").close();  // the repetitions wait here (the password check comes first)

    // Three calls are under way at once and each is refused for the missing password, so they have
    // to share one prompt.
    Outcome& a = call("echo", record, fnd::Value("a"));
    Outcome& b = call("echo", record, fnd::Value("b"));
    Outcome& c = call("echo", record, fnd::Value("c"));
    ASSERT_TRUE(waitFor([] { return front() != nullptr; }));
    // The first refusal is enough to show the prompt. Settling lets the other two arrive, so that
    // a second prompt would be seen.
    settle();
    ASSERT_EQ(3u, jsonRequests());
    EXPECT_EQ(1u, alertsTitled("Authentication Required"));
    EXPECT_EQ(0, a.reports() + b.reports() + c.reports());
    // Remembered so that the later check can tell whether the handle reports the original call or
    // its repetition.
    const fnd::Date before = a.handle->creationDate();

    // The clock is manual and stands still by itself. Without this step the repeated calls would
    // carry the same creation date and the strict comparison below would fail.
    fnd::Clock::manual()->advance(1.0);
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("OK", {"secret"}));
    // Three first attempts and three repetitions make 6 requests.
    ASSERT_TRUE(waitForJsonRequests(6));
    // Every handle now controls its repeated call.
    for (Outcome* o : {&a, &b, &c}) {
        EXPECT_TRUE(o->handle->alive());
        EXPECT_GT(o->handle->creationDate().secondsSince1970, before.secondsSince1970);
    }
    // The repetition is still held at the gate, so cancelling through the old handle must reach
    // the new call. The cancel is reported at once, without waiting for the server.
    b.handle->cancel();
    EXPECT_EQ(1, b.cancels);
    EXPECT_EQ(false, b.cancelFlag);

    server.gate("json:echo").release();
    ASSERT_TRUE(waitFor([&] { return a.reports() > 0 && c.reports() > 0; }));
    // Each repetition keeps its own parameters: the caller of "a" gets "a" back and the caller of
    // "c" gets "c".
    EXPECT_EQ(fnd::Value("a"), a.response->data());
    EXPECT_EQ(fnd::Value("c"), c.response->data());
    EXPECT_EQ(1u, alertsTitled("Authentication Required"));
    const auto hash = peers::expectedPasswordHash("secret", server.info().serverPasswordSalt);
    // Index 5 is the sixth request, one of the repetitions. It carries the hash made with the
    // server's salt, not the password as typed.
    EXPECT_EQ(hash, sentClientInfo(5)["password"].asString());
    settle();
    // Opening the gate must not bring the cancelled call a second report.
    EXPECT_EQ(1, b.reports());
}

TEST_F(ServerTest, ARefusedPasswordIsSaidOnceBeforeThePromptComesBack)
{
    server.setPassword("secret");
    auto record = typedRecord();
    record->setDisplayName(std::string("Locked Server"));
    OVServer::setCurrentConnection(record);
    const std::string said = "The server \"Locked Server\" did not accept the password; asking again";

    Outcome& first = call("echo", record, fnd::Value("a"));
    Outcome& second = call("echo", record, fnd::Value("b"));
    ASSERT_TRUE(waitFor([] { return front() != nullptr; }));
    settle();
    EXPECT_FALSE(consoleHas(said)) << "nothing was refused yet: no password had been sent";

    // A wrong password: both calls fail again and share the prompt that comes back.
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("OK", {"wrong"}));
    // Answered alerts stay in the count, so 2 means the first prompt and the one that came back.
    // The front is checked too, because the new prompt must be open before it can be answered.
    ASSERT_TRUE(waitFor([] { return alertsTitled("Authentication Required") == 2 && front() != nullptr; }));
    settle();
    EXPECT_EQ(2u, alertsTitled("Authentication Required"));
    {
        const auto lines = console->lines();
        EXPECT_EQ(1, std::count(lines.begin(), lines.end(), said)) << "once for both calls";
        auto saidAt = std::find(lines.begin(), lines.end(), said);
        // The search starts at the refusal line, so the first prompt, logged earlier, cannot
        // match. If the refusal line were missing, the search would start at the end and the check
        // would fail as well. The rfind with position 0 tests for a prefix.
        auto askedAt = std::find_if(saidAt, lines.end(),
                                    [](const std::string& l) { return l.rfind("Alert \"Authentication Required\"", 0) == 0; });
        EXPECT_NE(askedAt, lines.end()) << "said before the prompt is shown again";
    }

    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("OK", {"secret"}));
    ASSERT_TRUE(waitFor([&] { return first.reports() > 0 && second.reports() > 0; }));
    EXPECT_EQ(fnd::Value("a"), first.response->data());
    EXPECT_EQ(fnd::Value("b"), second.response->data());
}

TEST_F(ServerTest, CancellingThePasswordPromptLeavesTheServer)
{
    server.setPassword("secret");
    auto record = typedRecord();
    OVServer::setCurrentConnection(record);
    // Drops the notifications of setting the connection, so the counts below belong to the
    // cancelled prompt alone.
    posted.clear();
    Outcome& outcome = call("echo", record);
    ASSERT_TRUE(waitFor([] { return front() != nullptr; }));
    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Cancel"));
    // There is no wait here: the caller gets its error before answerFront returns.
    ASSERT_EQ(1, outcome.errors);
    EXPECT_EQ(kOVErrorWrongPassword, outcome.code());
    // Cancelling also gives up the current connection, with one pair of change notifications.
    EXPECT_FALSE(OVServer::currentConnection());
    EXPECT_EQ(1u, postedCount(kOVServerCurrentConnectionWillChange));
    EXPECT_EQ(1u, postedCount(kOVServerCurrentConnectionDidChange));
    settle();
    EXPECT_EQ(1u, alerts().size());  // the prompt only: no generic alert
}

TEST_F(ServerTest, WrongPasswordOnARecordNotInUseGoesStraightToTheCaller)
{
    server.setPassword("secret");
    // The record is never made the current connection, and that decides the path: no prompt is
    // shown and no repetition is made.
    Outcome& outcome = call("echo", typedRecord());
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_EQ(1, outcome.errors);
    EXPECT_EQ(kOVErrorWrongPassword, outcome.code());
    // The error is already marked as handled when the caller receives it, which keeps the generic
    // alert away.
    EXPECT_TRUE(outcome.handledOnEntry);
    settle();
    EXPECT_TRUE(alerts().empty());
}

TEST_F(ServerTest, NewCredentialsStoredMeanwhileAreTriedWithoutAPrompt)
{
    server.setPassword("secret");
    auto record = typedRecord();
    OVServer::setCurrentConnection(record);
    // This gate holds the request as a whole, so the password can be stored after the request went
    // out without it but before it is refused.
    server.gate("json-1.0").close();
    Outcome& outcome = call("echo", record, fnd::Value("x"));
    ASSERT_TRUE(waitForJsonRequests(1));
    // Another prompt stored the right password while this call was under way.
    OVPasswordManager::instance()->storeUserName(
        std::nullopt, peers::expectedPasswordHash("secret", server.info().serverPasswordSalt), *record->connectionId());
    server.gate("json-1.0").release();
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_EQ(1, outcome.responses) << outcome.message();
    // The refused attempt and one repetition with the stored credentials make 2 requests. The
    // stored credentials differ from those the call was sent with, so they are tried before anyone
    // is asked.
    EXPECT_EQ(2u, jsonRequests());
    EXPECT_TRUE(alerts().empty());
}

TEST_F(ServerTest, MissingProofIsSentOnceTheCertificateIsKnown)
{
    server.setRequireProof(true);
    auto record = typedRecord();  // no pin yet: the first call goes without a proof
    Outcome& outcome = call("echo", record, fnd::Value("x"));
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_EQ(1, outcome.responses) << outcome.message();
    // The first request goes out without a proof and is refused. Its connection makes the
    // certificate known, so the second request can carry the proof, and the caller sees a single
    // response.
    ASSERT_EQ(2u, jsonRequests());
    EXPECT_TRUE(sentClientInfo(0)["verification"].isNull());
    EXPECT_EQ(server.expectedProof(), sentClientInfo(1)["verification"].asString());
    EXPECT_TRUE(alerts().empty());

    // A proof that was sent and still refused goes to the caller and the generic alert.
    server.queueMethodAnswer("echo", peers::JsonAnswer::error(-5, std::nullopt));
    Outcome& refused = call("echo", record);
    ASSERT_TRUE(waitForEnd(refused));
    ASSERT_EQ(1, refused.errors);
    EXPECT_EQ(kOVErrorVerificationRequired, refused.code());
    // Two requests came from the first call and one from this call, so a refused proof is not sent
    // again.
    EXPECT_EQ(3u, jsonRequests());
    ASSERT_TRUE(front());
    EXPECT_EQ("Error", front()->title());
    // The queued answer has a code but no text, so the message is built from the code.
    EXPECT_EQ("Unknown server side error (-5)", front()->message());
}

TEST_F(ServerTest, MissingRemoteIdOffersThePinEntry)
{
    struct Shown {
        int made = 0, modal = 0;
        // Optional, so that a hook that never ran can be told from one that ran with false.
        std::optional<bool> mode;
        std::string title;
    } shown;
    auto screen = std::make_shared<ui::ViewController>();
    auto& hooks = OVServerUIHooks::shared();
    hooks.addConnectionControllerFromNib = [&] {
        ++shown.made;
        return screen;
    };
    hooks.showModalSettingsWithContentController = [&](const std::shared_ptr<ui::ViewController>& c) {
        // Adds 1 only when the controller passed in is the very one the first hook returned.
        shown.modal += c == screen;
    };
    hooks.setRemoteIdUpdateMode = [&](const std::shared_ptr<ui::ViewController>&, bool mode) { shown.mode = mode; };
    hooks.setNavigationTitle = [&](const std::shared_ptr<ui::ViewController>&, const std::string& t) { shown.title = t; };

    // Not seen on the local network and no remote id: the tracker cannot be asked.
    auto record = std::make_shared<OVConnectionConfiguration>();
    record->setConnectionId(server.serverId());
    // The id and the certificate are known, so the remote id is the one thing that keeps this call
    // from going out.
    record->setCertificateHash(server.pin());
    OVConnectionManager::instance()->addConnection(record);
    Outcome& outcome = call("echo", record);
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_EQ(1, outcome.errors);
    EXPECT_EQ(kOVErrorRemoteIdMissing, outcome.code());
    EXPECT_TRUE(outcome.handledOnEntry);
    ASSERT_EQ(1u, alerts().size());
    EXPECT_EQ("Remote server ID error", front()->title());
    EXPECT_EQ(kOVRemoteServerIdErrorMessage, front()->message());
    EXPECT_EQ((std::vector<std::string>{"Cancel", "Enter PIN"}), front()->buttonTitles());
    // The entry screen is made when its button is pressed, not when the alert appears.
    EXPECT_EQ(0, shown.made);

    ASSERT_TRUE(ui::AlertPresenter::shared().answerFront("Enter PIN"));
    EXPECT_EQ(1, shown.made);
    EXPECT_EQ(1, shown.modal);
    EXPECT_EQ(true, shown.mode);
    EXPECT_EQ("Enter server PIN", shown.title);
    // The error was found before anything was sent, and opening the PIN entry does not repeat the
    // call.
    EXPECT_EQ(0u, jsonRequests());
}

TEST_F(ServerTest, GenericAlertUnlessSilentOrHandled)
{
    struct Case {
        const char* name;
        int64_t flags;
        bool handled;
        // The alert is expected only when the call is not silent and the caller has not marked the
        // error as handled.
        bool alert;
    } cases[] = {{"interactive", 0, false, true}, {"silent", kOVCallFlagSilent, false, false},
                 {"handled", 0, true, false}};
    auto record = typedRecord();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Alerts add up over time, so they are cleared for each row to make the count below belong
        // to one call.
        ui::AlertPresenter::shared().reset();
        Outcome& outcome = call("noSuchMethod", record, fnd::Value(), c.flags, c.handled);
        ASSERT_TRUE(waitForEnd(outcome));
        ASSERT_EQ(1, outcome.errors);
        EXPECT_EQ(kOVErrorServerErrorMinus2, outcome.code());
        // ASSERT, because the checks that follow read the front alert, which has to exist.
        ASSERT_EQ(c.alert ? 1u : 0u, alerts().size());
        if (c.alert) {
            EXPECT_EQ("Error", front()->title());
            EXPECT_EQ("Unknown method", front()->message());
            EXPECT_EQ((std::vector<std::string>{"Continue"}), front()->buttonTitles());
        }
    }
}

TEST_F(ServerTest, OutdatedServerNoticeIsShownOncePerInstallation)
{
    peers::ServerInfo info = server.info();
    // Just below the limit of 201.01 that the second half of this test uses.
    info.version = 201.0;
    server.setInfo(info);
    auto record = typedRecord();
    // Both calls receive the same old version; only the first may show the notice.
    for (int i = 0; i < 2; ++i) {
        Outcome& outcome = call("echo", record);
        ASSERT_TRUE(waitForEnd(outcome));
    }
    ASSERT_EQ(1u, alerts().size());
    EXPECT_FALSE(alerts()[0]->title());
    EXPECT_EQ(kOVServerOutdatedMessage, alerts()[0]->message());
    EXPECT_EQ((std::vector<std::string>{"Dismiss"}), alerts()[0]->buttonTitles());
    // The flag is kept in the user defaults, which is what makes the notice appear once per
    // installation and not once per run.
    EXPECT_TRUE(fnd::UserDefaults::standard().boolForKey(kOVServerVersionOutdatedNotificationShownKey));

    // A server of exactly 201.01 is recent enough.
    info.version = 201.01;
    server.setInfo(info);
    // Without removing the flag, the notice would stay away for any version and the check would
    // prove nothing about 201.01. The count stays at 1, the alert from before.
    fnd::UserDefaults::standard().remove(kOVServerVersionOutdatedNotificationShownKey);
    Outcome& recent = call("echo", record);
    ASSERT_TRUE(waitForEnd(recent));
    EXPECT_EQ(1u, alerts().size());
}

TEST_F(ServerTest, FeatureGateReadsTheCurrentServerVersion)
{
    // The feature check gets the version through this provider, so it follows whatever the current
    // server last reported.
    OVAppInfo::setCurrentServerVersionProvider(&OVServer::currentServerVersion);
    auto record = typedRecord();
    OVServer::setCurrentConnection(record);
    // The connection is set but no answer has arrived, so there is no version yet and the feature
    // counts as unsupported.
    EXPECT_FALSE(OVAppInfo::instance()->featureIsSupported(OVAppInfo::kFeatureChromecast));
    Outcome& outcome = call("echo", record);
    ASSERT_TRUE(waitForEnd(outcome));
    EXPECT_TRUE(OVAppInfo::instance()->featureIsSupported(OVAppInfo::kFeatureChromecast));
    // The provider is static and would otherwise stay in place for the tests that run after this
    // one.
    OVAppInfo::setCurrentServerVersionProvider(nullptr);
}

TEST_F(ServerTest, LaunchOpensTheFirstSavedServerAndItsLibraryAnswers)
{
    const std::string library = testing_support::testHome() + "/library";
    for (const char* dir : {"Movies/Nested", "Series", "Empty Folder"})
        std::filesystem::create_directories(library + "/" + dir);
    for (const char* file : {"Movies/Clip A.mp4", "Movies/Nested/Deep Clip.mkv", "Movies/notes.txt", "Top.mp4"})
        std::ofstream(library + "/" + file) << "bytes";
    peers::installLibraryMethods(server, std::make_shared<peers::Library>(library));
    // Made before the launch, which opens the first saved connection and needs one to find.
    auto record = typedRecord();

    ovOpenFirstSavedConnection();
    EXPECT_EQ(record, OVServer::currentConnection());
    // Only this line is waited for; the other two folders must have been listed by then. Top.mp4
    // lies in the same directory but is a file, so it must not appear as a folder.
    ASSERT_TRUE(waitFor([this] { return consoleHas("folder: Series"); }));
    EXPECT_TRUE(consoleHas("folder: Empty Folder"));
    EXPECT_TRUE(consoleHas("folder: Movies"));
    EXPECT_FALSE(consoleHas("folder: Top.mp4"));

    // A folder with its children: folders first, then the videos; other files are not items.
    fnd::Value request = fnd::Value::dictionary();
    // Ids are derived from the path inside the library, with true for a folder and false for a
    // file, as in the check of the clip's id below.
    request["itemId"] = peers::Library::itemIdForPath("Movies", true);
    request["properties"]["ItemDetailsLoadPolicy"] = 0;
    request["properties"]["LoadChildren"] = true;
    request["properties"]["ChildrenDetailsLoadPolicy"] = 1;
    Outcome& movies = call("loadItems", record, fnd::Value::Array{request});
    ASSERT_TRUE(waitForEnd(movies));
    ASSERT_EQ(1, movies.responses) << movies.message();
    const fnd::Value& answer = movies.response->data()[size_t(0)];
    EXPECT_EQ("Movies", answer["item"]["properties"]["Name"].asString());
    const fnd::Value& children = answer["children"];
    // Movies holds three entries, and notes.txt is dropped. Deep Clip.mkv belongs to Nested and is
    // not listed here, since the answer goes one level deep. Nested precedes Clip A.mp4 although
    // its name sorts later, because folders come first.
    ASSERT_EQ(2u, children.size());
    EXPECT_EQ("Nested", children[size_t(0)]["properties"]["Name"].asString());
    EXPECT_EQ("FileSystemLoader:Folder", children[size_t(0)]["itemClass"].asString());
    EXPECT_EQ("Clip A.mp4", children[size_t(1)]["properties"]["Name"].asString());
    EXPECT_EQ("FileSystemLoader:VideoFile", children[size_t(1)]["itemClass"].asString());
    EXPECT_EQ(peers::Library::itemIdForPath("Movies/Clip A.mp4", false), children[size_t(1)]["itemId"].asString());
    EXPECT_TRUE(children[size_t(1)]["mediaInfo"].isDictionary());

    // The rest of the request is unchanged, so the unknown id alone causes the error. The call is
    // silent to keep the generic alert away.
    request["itemId"] = "v-0000000000000000";
    Outcome& unknown = call("loadItems", record, fnd::Value::Array{request}, kOVCallFlagSilent);
    ASSERT_TRUE(waitForEnd(unknown));
    EXPECT_EQ(kOVErrorServerErrorMinus4, unknown.code());
}

}  // namespace
