// The item actions against the local media server: a file the device plays as it is goes straight
// into the connection's download queue; any other is converted first ("initConversion") and queued
// once the server's manager state shows the conversion, on the connection that was asked. Convert
// only, the sheets (long press, delete, the item's menu) and the flash messages. The network and
// the manager-state stream are real; delayed blocks run under the manual clock.

#include "Source/browse/OVDownloadController.h"
#include "Source/browse/OVItemActions.h"
#include "Source/browse/OVRootController.h"
#include "Source/browse/OVDetailScreen.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/ActionSheet.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Alert.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/PresentationRegistry.h"
#include "Platform/UI/View.h"
#include "Source/connection/OVAppInfo.h"
#include "Source/connection/OVCallResponse.h"
#include "Source/connection/OVConnectionConfiguration.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVManagerState.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/connection/OVServer.h"
#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Source/media/OVConversionProfileManager.h"
#include "Source/media/OVConversionRuleManager.h"
#include "Source/media/OVItemHolder.h"
#include "Source/media/OVItemPlaybackStateManager.h"
#include "Source/media/OVItemStore.h"
#include "Source/media/OVLastPositionManager.h"
#include "Tests/Peers/MediaServer/Conversions.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/ManagerState.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Peers/MediaServer/MediaStreams.h"
#include "Tests/Peers/MediaServer/PlaybackMethods.h"
#include "Tests/Source/browse/BrowseServerFixture.h"
#include "Tests/Source/media/VideoFixture.h"
#include "Tests/Support/TestHome.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using browse_test::waitFor;
using media_test::Video;

// One media server with its manager state, download queue, conversion queue and playback calls.
struct Peer {
    // Server, state, downloads and conversions are declared above streams and playback and carry
    // their own initialisers, so they already exist when this list hands them on. Moving streams
    // or playback above them would pass on objects not yet built.
    explicit Peer(const std::string& mediaDir)
        : streams(std::make_shared<peers::MediaStreams>(server, mediaDir)),
          playback(server, streams, "hls", conversions)
    {
        // Returns its parameters unchanged; use() calls it to see one full round trip. It is
        // registered before start(), so even the first request finds it.
        server.handleMethod("echo", [](const peers::JsonCall& c) { return peers::JsonAnswer::withResult(c.params); });
        server.start();
    }
    // Stopping here, in the destructor body, ends the serving while the members still live; the
    // handlers capture this object and the members refer to one another.
    ~Peer() { server.stop(); }
    // Answers "initConversion" as the server does but names a manager-state version `ahead`
    // publications past the one that queued it (0 or less: the whole answer says 0, "converted
    // before", and nothing is queued).
    void answerConversionsAhead(int64_t ahead, std::string targetPrefix = "ahead-")
    {
        // Takes effect for requests from now on, so a test calls it before it converts. A test
        // that leaves it out gets the answers of the Conversions member instead.
        server.handleMethod("initConversion", [this, ahead, targetPrefix](const peers::JsonCall& call) {
            // Counted up before use, so the first target of each Peer is "ahead-1", the id that
            // the tests look for. The count belongs to the Peer and not to the process.
            const std::string target = targetPrefix + std::to_string(++answered);
            // Built from the item's id and not from its title: item "v-matroska", titled
            // "Concert.mkv", comes back as "v-matroska.mp4".
            const std::string fileName = call.params["itemId"].asString() + ".mp4";
            Json::Value result(Json::objectValue);
            result["targetItemId"] = target;
            result["targetFileName"] = fileName;
            if (ahead <= 0) {
                result["managerStateVersion"] = 0;
            } else {
                // The request is really queued here, and the returned version is that of the
                // publication that did it. With version 7 and ahead 2 the answer names 9, so the
                // client has two more publications to wait for.
                const int64_t version = conversions.enqueueRequest(call.params, target, fileName, 1000, 1000);
                result["managerStateVersion"] = Json::Int64(version + ahead);
            }
            return peers::JsonAnswer::withResult(result);
        });
    }
    size_t initConversionCalls()
    {
        // Counts in the request log, so calls are found whichever handler answered them. An entry
        // without a JSON body is passed over before its method is read.
        size_t n = 0;
        for (auto& entry : server.log().entries("/json-1.0"))
            n += entry.json && (*entry.json)["method"].asString() == "initConversion";
        return n;
    }

    // The order of these members matters: each one that takes server, state, downloads or
    // conversions must come after it, and destruction then runs the other way round.
    peers::MediaServer server;
    peers::ManagerStateControl state{server};
    peers::ItemDownloads downloads{server};
    peers::Conversions conversions{server, state, downloads};
    std::shared_ptr<peers::MediaStreams> streams;
    peers::PlaybackMethods playback;
    int answered = 0;
};

class ItemActionsTest : public ::testing::Test {
protected:
    // A change of the state as the server's other work makes them.
    static Json::Value tick()
    {
        // The counter grows across all tests of the process, so each publication carries a value
        // different from the one before and is a real change of the state.
        static int n = 0;
        Json::Value v(Json::objectValue);
        v["SharedServerState"]["tick"] = ++n;
        return v;
    }
    // Shared instances are cleared and the manual clock put in before a server, a connection or
    // the root exists, so none of them starts out with leftovers or with real time.
    void SetUp() override
    {
        reset();
        fnd::Clock::installManual();
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        // Ties the version checks to the server of the current connection. The test for old
        // servers replaces this provider with a fixed number.
        OVAppInfo::setCurrentServerVersionProvider(&OVServer::currentServerVersion);
        mediaDir = testing_support::testHome() + "/item-actions-media";
        std::filesystem::create_directories(mediaDir);
        a = std::make_unique<Peer>(mediaDir);
        recordA = saveConnection(*a, "A");
        // The connection is current, and its state received, before the root is made and the test
        // body runs.
        use(recordA);
        root = OVRootController::create();
        // Capture starts last, so what the setup prints is not in the text that logged() searches.
        console.emplace();
    }
    // Takes things down from the user's side inwards: presented sheets and alerts, the current
    // connection, the root, then the servers. The connection is dropped while its server still
    // runs, and the system clock returns only when all the rest is gone.
    void TearDown() override
    {
        console.reset();
        ui::PresentationRegistry::shared().reset();
        ui::AlertPresenter::shared().reset();
        OVServer::setCurrentConnection(nullptr);
        root.reset();
        // Null in the tests with a single server, where this does nothing.
        b.reset();
        a.reset();
        reset();
        OVAppInfo::setCurrentServerVersionProvider(nullptr);
        fnd::Clock::installSystem();
    }
    // Runs at both ends of a test, so it neither inherits shared instances nor leaves its own to
    // the next.
    static void reset()
    {
        browse_test::resetSharedState();
        OVConversionRuleManager::resetInstanceForTesting();
        OVConversionProfileManager::resetInstanceForTesting();
    }
    // A saved connection to the peer; its id names the running test, so no state file is shared.
    static std::shared_ptr<OVConnectionConfiguration> saveConnection(Peer& peer, const std::string& name)
    {
        auto record = std::make_shared<OVConnectionConfiguration>();
        // Grows with each saved connection, so repeating a test in one process gives a new id. The
        // first record of a process starts with "actions-A-1-", and a second server saved after it
        // with "actions-B-2-".
        static int runs = 0;
        record->setConnectionId("actions-" + name + "-" + std::to_string(++runs) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The counter starts again with each process, so an id can come back and find the download
        // data of an earlier run on disk. The manager made here only supplies the path.
        fnd::File::remove(OVDownloadManager(record).pathForDataFile());
        record->setDisplayName("Server " + name);
        record->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
        record->setCustomAddress(OVServerAddress::addressWithHostName("127.0.0.1", peer.server.port()));
        // The peer's own certificate is pinned, so the record fits this server and no other.
        record->setCertificateHash(peer.server.pin());
        // Being registered here is what later makes the record removable, as the test of the
        // removed connection needs.
        OVConnectionManager::instance()->addConnection(record);
        return record;
    }
    // Makes the connection current and waits for its server's information and state stream.
    void use(const std::shared_ptr<OVConnectionConfiguration>& record)
    {
        OVServer::setCurrentConnection(record);
        bool answered = false;
        // The response is not looked at; that it arrived is enough to show that the connection has
        // reached its server.
        OVServer::callMethod("echo", fnd::Value(), [&](const std::shared_ptr<OVCallResponse>&) { answered = true; });
        ASSERT_TRUE(waitFor([&] { return answered; }));
        // Until the stream delivers its first state there is no dictionary here. Waiting for it
        // gives the tests a received version to count from.
        ASSERT_TRUE(waitFor([] { return OVManagerState::instance()->currentState().isDictionary(); }));
    }
    std::string flashText() const
    {
        // No root and no label both read as empty text, so a test can compare with "" to say that
        // no message was shown.
        auto label = root ? root->flashMessageLabel() : nullptr;
        return label ? label->text() : std::string();
    }
    bool logged(const std::string& text) { return console->contains(text); }
    // Looks only through the managers the registry already holds, so that asking does not itself
    // bring one into being for a removed connection. Null therefore means either no manager or no
    // active item of that id. Connections are matched by id and not by pointer.
    static std::shared_ptr<OVDownloadManagerQueueItem> queued(const std::shared_ptr<OVConnectionConfiguration>& record,
                                                              const std::string& itemId)
    {
        for (const auto& m : OVDownloadManagerRegistry::instance()->allManagers())
            if (m->connection()->connectionId() == record->connectionId()) return m->activeItemForItemId(itemId);
        return nullptr;
    }
    // The fixture's video under the server's item id and file name.
    static Video named(const std::string& itemId, const std::string& name)
    {
        Video v;
        v.item->setItemId(itemId);
        // Replaces the whole dictionary, so the name is the item's only property until a test adds
        // another, such as the size.
        v.item->setProperties(std::make_shared<OVDictionary>(OVDictionary{{kOVPropertyName, OVValue(name)}}));
        return v;
    }
    // A Matroska file: the device cannot play it as it is, so a download needs a conversion.
    static Video matroska(const std::string& itemId, const std::string& name)
    {
        Video v = named(itemId, name);
        (*v.info->properties())[kOVPropertyMimeType] = OVValue("video/x-matroska");
        return v;
    }
    // `v` converted for download by the first server, `ahead` conversions before it there: the
    // download waits on the shared state. Call under ASSERT_NO_FATAL_FAILURE.
    void convertBehind(const Video& v, int64_t ahead)
    {
        // The answer must be in place before the request goes out, or the conversion would name a
        // version without the distance that the test wants.
        a->answerConversionsAhead(ahead);
        OVItemActions::convertItem(v.item, true);
        // One waiting block shows that the server has answered and the download now hangs on a
        // later version. It takes an `ahead` of at least 1, and no other block waiting at the
        // time.
        ASSERT_TRUE(waitFor([] { return OVManagerState::instance()->waitingBlockCount() == 1; }));
    }
    // A second server, B, saved beside the first, while the first converts `v`, a Matroska video
    // made here as `id`, for download behind five of its own. Call under ASSERT_NO_FATAL_FAILURE.
    void convertOnABesideB(Video& v, const std::string& id)
    {
        // B runs and is saved but is not made current, so the request below still goes to the
        // first server.
        b = std::make_unique<Peer>(mediaDir);
        recordB = saveConnection(*b, "B");
        v = matroska(id, "Concert.mkv");
        // Five publications are needed before the named version is reached, which keeps the
        // download waiting while the test switches or removes a connection.
        ASSERT_NO_FATAL_FAILURE(convertBehind(v, 5));
    }
    static ui::PresentationRegistry& sheets() { return ui::PresentationRegistry::shared(); }
    // The last visible sheet is taken as the top one; null stands for no sheet on screen.
    static std::shared_ptr<ui::ActionSheet> topSheet()
    {
        const auto& visible = sheets().visibleActionSheets();
        return visible.empty() ? nullptr : visible.back();
    }
    static void tap(const std::shared_ptr<ui::ActionSheet>& sheet, const std::string& title)
    {
        // Buttons are found by title, so a test does not depend on their order. The first match is
        // pressed and ends the search; a title that is not there fails the test without stopping
        // it. The sheet must not be null.
        for (int64_t i = 0; i < sheet->numberOfButtons(); ++i)
            if (sheet->buttonTitleAtIndex(i) == title) return sheet->dismissWithClickedButtonIndex(i, true);
        ADD_FAILURE() << "no button " << title;
    }

    std::string mediaDir;
    std::unique_ptr<Peer> a, b;
    std::shared_ptr<OVConnectionConfiguration> recordA, recordB;
    std::shared_ptr<OVRootController> root;
    std::optional<testing_support::ConsoleCapture> console;  // from SetUp to TearDown
};

TEST_F(ItemActionsTest, APlayableFileIsQueuedDirectlyAndASecondDownloadIsRefused)
{
    Video v = named("v-direct", "Holiday.mp4");
    // Checked first because the rest rests on it: were the file not directly playable, the
    // download would go by way of a conversion.
    ASSERT_TRUE(OVConversionRuleManager::instance()->isDirectlySupported(v.item, 3));
    // Still being prepared on the server: the transfer waits and the item stays in the queue.
    a->downloads.addVirtualItem("v-direct", 5000);
    a->downloads.setReady("v-direct", false);

    OVItemActions::downloadTappedForItem(v.item, nullptr, false);
    // Read without waiting: on the direct way the item is queued within the call, with no server
    // answer in between.
    EXPECT_EQ(flashText(), "File was added to download queue.");
    auto item = queued(recordA, "v-direct");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->fileName(), "Holiday.mp4");
    EXPECT_TRUE(logged("File was added to download queue"));

    // Asking for conversion with download takes the same direct way for a playable file, so it
    // meets the item queued above and is refused.
    OVItemActions::convertItem(v.item, true);
    EXPECT_EQ(flashText(), "File is already being downloaded.");
    auto manager = OVDownloadManager::managerForConnection(recordA);
    EXPECT_EQ(manager->activeItems().size(), 1u);
    EXPECT_EQ(a->initConversionCalls(), 0u) << "no conversion for a file the device plays";
}

// A file the device plays is queued with the size its listing gives, so that the transfer holds
// the server to it from the first byte: a body announced as a petabyte, or one that never ends,
// fails at once in words instead of running on until its end or the disk's.
TEST_F(ItemActionsTest, ADirectDownloadIsHeldToTheListedSizeFromItsStart)
{
    // 3 MiB, that is 3,145,728 bytes, given both to the item's listing and to the server's file.
    // Only the way the body is sent departs from it.
    constexpr int64_t kSize = int64_t(3) << 20;
    struct Case {
        std::string id;
        peers::DownloadMode mode;
    };
    const Case cases[] = {
        {"v-petabyte", peers::DownloadMode::announcedLength(int64_t(1) << 50)},
        {"v-endless", peers::DownloadMode::endlessChunked()},
    };
    auto manager = OVDownloadManager::managerForConnection(recordA);
    ASSERT_TRUE(manager);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Video v = named(c.id, c.id + ".mp4");
        (*v.item->properties())[kOVPropertySize] = OVValue(int64_t(kSize));
        a->downloads.addVirtualItem(c.id, kSize);
        // Set before the download is asked for, so that the transfer it starts is the one that
        // gets this body.
        a->downloads.queueMode(c.mode);
        // The server's counter runs on over both cases, so each is measured from its own start.
        // The limit checked below is 3 MiB plus 64 MiB, 67 MiB in all, far under the petabyte that
        // the first case announces.
        const uint64_t sentBefore = a->downloads.bodyBytesSent();
        OVItemActions::downloadTappedForItem(v.item, nullptr, false);
        ASSERT_EQ(flashText(), "File was added to download queue.");
        // A transfer that breaks the limit leaves its item among the failed ones, where the error
        // can be read.
        ASSERT_TRUE(waitFor([&] { return manager->failedItemForItemId(c.id) != nullptr; }));
        auto failed = manager->failedItemForItemId(c.id);
        ASSERT_TRUE(failed->error());
        EXPECT_EQ(failed->error()->localizedDescription(), "The server sent more data than " + c.id + ".mp4 holds.");
        // What the server got to send: the bound and what the connection's buffers took.
        EXPECT_LT(a->downloads.bodyBytesSent() - sentBefore, uint64_t(kSize + (int64_t(64) << 20)));
    }
}

TEST_F(ItemActionsTest, AConvertedDownloadIsQueuedOnlyOnceTheStateReachesTheNamedVersion)
{
    Video v = matroska("v-matroska", "Concert.mkv");
    auto state = OVManagerState::instance();
    // Leaves the download waiting two publications behind the one that queued the conversion.
    ASSERT_NO_FATAL_FAILURE(convertBehind(v, 2));
    EXPECT_TRUE(logged("Converted item: ahead-1"));
    // Read after the conversion was queued, so it is the same sum the server's answer made. If
    // queueing published version 5, the answer named 7: the first tick brings 6 and must not be
    // enough, the second brings 7.
    const int64_t named = a->state.version() + 2;

    // One publication short of the version: nothing is queued yet.
    a->state.publish(tick());
    ASSERT_TRUE(waitFor([&] { return state->currentVersion() == named - 1; }));
    // Gives a download released too early the chance to run, so that the two checks below can
    // catch it.
    fnd::RunLoop::main().runPending();
    EXPECT_FALSE(queued(recordA, "ahead-1"));
    EXPECT_EQ(flashText(), "");

    a->state.publish(tick());
    ASSERT_TRUE(waitFor([&] { return queued(recordA, "ahead-1") != nullptr; }));
    // The queue takes the file name from the server's answer, made of the item id, and not the
    // title "Concert.mkv".
    EXPECT_EQ(queued(recordA, "ahead-1")->fileName(), "v-matroska.mp4");
    EXPECT_EQ(flashText(), "File was added to download queue.");
    // The conversion request was the server's own "initConversion" for the item.
    EXPECT_EQ(a->conversions.unfinished(), std::vector<std::string>{"ahead-1"});
}

TEST_F(ItemActionsTest, AConvertedDownloadGoesToTheServerThatConvertsEvenAfterASwitch)
{
    Video v;
    ASSERT_NO_FATAL_FAILURE(convertOnABesideB(v, "v-switch"));

    // The user turns to the other server while the conversion runs: the shared state follows it,
    // and the waiting download still belongs to the first server.
    use(recordB);
    // The test publishes nothing on the first server after the switch, so the download does not
    // depend on the user staying there until the named version arrives.
    ASSERT_TRUE(waitFor([&] { return queued(recordA, "ahead-1") != nullptr; }));
    EXPECT_FALSE(queued(recordB, "ahead-1"));
    // The whole queue is checked as well, so a download filed there under some other id would show
    // too.
    EXPECT_TRUE(OVDownloadManager::managerForConnection(recordB)->activeItems().empty());
    EXPECT_EQ(flashText(), "File was added to download queue.");
}

TEST_F(ItemActionsTest, AConvertedDownloadWhoseConnectionWasRemovedIsDroppedWithALogLine)
{
    Video v;
    ASSERT_NO_FATAL_FAILURE(convertOnABesideB(v, "v-removed"));
    // The user removes the server while its conversion runs, and turns to another.
    OVConnectionManager::instance()->removeConnection(recordA);
    // The removal comes before the switch, so the connection is already gone when the waiting
    // download is let go.
    use(recordB);
    // A count of zero shows that the block no longer waits; the pending work run next lets it
    // finish before the log is read.
    ASSERT_TRUE(waitFor([] { return OVManagerState::instance()->waitingBlockCount() == 0; }));
    fnd::RunLoop::main().runPending();
    EXPECT_TRUE(logged("Converted item ahead-1 not queued for download: its connection is gone"));
    // No manager came back for the removed connection, and nothing went to the other one.
    for (const auto& m : OVDownloadManagerRegistry::instance()->allManagers()) {
        EXPECT_NE(m->connection()->connectionId(), recordA->connectionId());
        EXPECT_TRUE(m->activeItems().empty());
    }
    EXPECT_NE(flashText(), "File was added to download queue.");
}

TEST_F(ItemActionsTest, AServersItemIdStandsInOneConsoleLineOfBoundedLength)
{
    Video v = matroska("v-log", "Concert.mkv");
    // The target id comes to 539 characters with two line breaks: 38 up to the second break, 500
    // letters and the number 1. Printed as it stands, its middle part would look like a real
    // message of the app.
    a->answerConversionsAhead(1, "evil\nFile was added to download queue\n" + std::string(500, 'x'));
    OVItemActions::convertItem(v.item, true);
    // Each line break appears as a question mark. Only three of the letters are looked for, as the
    // long tail is cut.
    ASSERT_TRUE(waitFor([&] { return logged("Converted item: evil?File was added to download queue?xxx"); }));
    for (const auto& line : console->lines()) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << "a second, forged line";
        // Well under the 539 characters of the id alone, so this holds only if the id is
        // shortened.
        EXPECT_LT(line.size(), 300u);
    }
}

TEST_F(ItemActionsTest, TheServersFileNameIsQueuedInTheFormOfTheStoredFiles)
{
    // The server names the converted file after the item id, which may hold a slash and a
    // precomposed letter.
    Video v = matroska("Tom/Jos\u00e9", "Jos\u00e9.mkv");
    // No answer is set up here, so the target id is the server's own choice and is read from its
    // conversion list below.
    OVItemActions::convertItem(v.item, true);
    ASSERT_TRUE(waitFor([&] { return !a->conversions.unfinished().empty(); }));
    const std::string target = a->conversions.unfinished().front();
    ASSERT_TRUE(waitFor([&] { return queued(recordA, target) != nullptr; }));
    // The slash becomes an underscore, as it would otherwise split the name into a folder and a
    // file. The precomposed letter U+00E9 becomes a plain e followed by the combining accent
    // U+0301.
    EXPECT_EQ(queued(recordA, target)->fileName(), "Tom_Jose\u0301.mp4");
}

TEST_F(ItemActionsTest, ConvertOnlyTellsWhetherTheServerQueuedAConversion)
{
    struct Case {
        const char* what;
        bool convertedBefore;
        const char* flash;
    } cases[] = {
        {"a new conversion", false, "File was added to conversion queue."},
        {"converted before (version 0)", true, "File has already been converted."},
    };
    int n = 0;
    // The order of the cases counts: the answer set for the second stays in place, so the new
    // conversion has to come first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.convertedBefore) a->answerConversionsAhead(0);
        Video v = named("v-convert-" + std::to_string(++n), "Clip.mp4");  // playable, but convert only converts
        // Taken anew in each round, since the first round's conversion may still be in the list.
        // Only the difference counts: one more for a new conversion, none for a file converted
        // before.
        const size_t before = a->conversions.unfinished().size();
        // Clears the message of the round before, so that the wait below sees the one that this
        // call brings.
        root->hideFlashMessage();
        OVItemActions::convertTappedForItem(v.item);
        ASSERT_TRUE(waitFor([&] { return flashText() == c.flash; })) << flashText();
        EXPECT_EQ(a->conversions.unfinished().size(), before + (c.convertedBefore ? 0 : 1));
        // Lets any work still pending run first, so that a download queued after the message would
        // be noticed.
        fnd::RunLoop::main().runPending();
        EXPECT_TRUE(OVDownloadManager::managerForConnection(recordA)->activeItems().empty()) << "convert only downloads nothing";
    }
}

TEST_F(ItemActionsTest, AServerTooOldForDownloadsOrConversionShowsTheUpgradeAlertAndQueuesNothing)
{
    // A fixed version below what both features ask for, whatever the running server reports.
    OVAppInfo::setCurrentServerVersionProvider([] { return std::optional<double>(199.0); });
    struct Case {
        bool download;
        const char* alert;
    } cases[] = {{true, "File Download requires"}, {false, "Video Conversion requires"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alert);
        // Cleared in each round, so that exactly one alert means one from this call.
        ui::AlertPresenter::shared().reset();
        Video v = named("v-old", "Holiday.mp4");
        OVItemActions::convertItem(v.item, c.download);
        // Read straight after the call: the version is checked before anything is asked of the
        // server.
        auto alerts = ui::AlertPresenter::shared().visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        // Compares only the beginning, which tells the two features apart; the rest of the text is
        // left open.
        EXPECT_EQ(alerts[0]->message().rfind(c.alert, 0), 0u) << alerts[0]->message();
        EXPECT_TRUE(OVDownloadManager::managerForConnection(recordA)->activeItems().empty());
        fnd::RunLoop::main().runPending();
        EXPECT_EQ(a->initConversionCalls(), 0u);
        EXPECT_EQ(flashText(), "");
    }
}

TEST_F(ItemActionsTest, ALongPressOffersDownloadAndConvertFromTheButton)
{
    // Placed away from the origin on purpose: the expected anchor starts at 0, 0, which shows that
    // the rectangle is in the button's own coordinates and not in its parent's.
    auto button = std::make_shared<ui::View>(gfx::Rect{40, 50, 80, 30});
    Video v = matroska("v-long", "Concert.mkv");
    // The last argument marks the long press: a sheet opens and nothing is queued until a button
    // is chosen.
    OVItemActions::downloadTappedForItem(v.item, button, true);
    auto sheet = topSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->title());
    EXPECT_EQ(sheet->buttonTitles(), (std::vector<std::string>{"Download to Device", "Convert Only", "Cancel"}));
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");
    EXPECT_EQ(sheet->anchorView(), button);
    EXPECT_EQ(sheet->anchorRect(), (gfx::Rect{0, 0, 80, 30})) << "shown from the button's bounds";
    tap(sheet, "Convert Only");
    // The message follows the server's answer, so it has to be waited for.
    ASSERT_TRUE(waitFor([&] { return flashText() == "File was added to conversion queue."; }));

    // Cancel does nothing.
    OVItemActions::downloadTappedForItem(v.item, button, true);
    tap(topSheet(), "Cancel");
    fnd::RunLoop::main().runPending();
    // The one call comes from "Convert Only" above; Cancel has added none.
    EXPECT_EQ(a->initConversionCalls(), 1u);
}

// A host of the download pane that counts the requests to close it.
class PaneHost : public OVVideoDetailSettingsControllerDelegate {
public:
    // Pushing is part of the interface but plays no role in the test, so it is left empty.
    void settingsControllerPushController(OVVideoDetailSettingsController&,
                                          const std::shared_ptr<OVVideoDetailSettingsController>&) override
    {
    }
    void popSettingsController(OVVideoDetailSettingsController&) override { ++pops; }
    int pops = 0;
};

TEST_F(ItemActionsTest, TheDownloadPanesButtonsDownloadOrConvertTheItemAndCloseThePane)
{
    Video v = named("v-pane", "Evening.mp4");
    a->downloads.addVirtualItem("v-pane", 5000);
    // Holds the transfer back, so that the item is still in the queue when the test looks for it.
    a->downloads.setReady("v-pane", false);
    auto host = std::make_shared<PaneHost>();
    auto pane = OVViewController::controllerFromNib<OVDownloadController>();
    pane->setItem(v.item);
    pane->setDelegate(host);
    // Called for its effect: it loads the view, with item and delegate already set, before the
    // buttons are used.
    pane->view();

    pane->downloadButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    EXPECT_EQ(flashText(), "File was added to download queue.");
    EXPECT_TRUE(queued(recordA, "v-pane"));
    // One request to close for each tap, made in the same call.
    EXPECT_EQ(host->pops, 1);

    // The item is still in the download queue. That does not stop a conversion without download,
    // which makes its own request to the server.
    pane->convertButton()->sendActionsForControlEvents(ui::Control::TouchUpInside);
    // The pane asks to be closed at once and does not wait for the answer, which the next line
    // waits for.
    EXPECT_EQ(host->pops, 2);
    ASSERT_TRUE(waitFor([&] { return flashText() == "File was added to conversion queue."; }));
    EXPECT_EQ(a->conversions.unfinished().size(), 1u);
}

// Adds fresh playback positions and played marks to the base fixture, because the menu chooses its
// entries by them.
class ItemMenuTest : public ItemActionsTest {
protected:
    void SetUp() override
    {
        ItemActionsTest::SetUp();
        OVLastPositionManager::resetInstanceForTesting();
        OVItemPlaybackStateManager::resetInstanceForTesting();
    }
    static std::vector<std::string> menuTitles(const std::shared_ptr<ui::ActionSheet>& sheet)
    {
        // A missing sheet gives an empty list, so a comparison fails with a readable difference
        // instead of reading through null.
        return sheet ? sheet->buttonTitles() : std::vector<std::string>{};
    }
};

TEST_F(ItemMenuTest, TheMenuOfANewServerItemOffersPlayDownloadAndConvert)
{
    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 300, 60});
    Video v = named("v-menu-new", "Fresh.mp4");
    OVItemActions::showMoreMenuForItem(v.item, std::make_shared<OVItemHolder>(), view, nullptr);
    auto sheet = topSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->title());
    // With no saved position there is no "Resume Playback", with no played mark no "Mark as New",
    // and with no local file no "Delete".
    EXPECT_EQ(menuTitles(sheet),
              (std::vector<std::string>{"Play from Beginning", "Download to Device", "Convert Only", "Cancel"}));
    // -1 stands for no destructive button, in line with the missing "Delete".
    EXPECT_EQ(sheet->destructiveButtonIndex(), -1);
    EXPECT_EQ(sheet->anchorView(), view);
    // "Download to Device" from the menu downloads.
    a->downloads.addVirtualItem("v-menu-new", 5000);
    a->downloads.setReady("v-menu-new", false);
    tap(sheet, "Download to Device");
    EXPECT_EQ(flashText(), "File was added to download queue.");
    EXPECT_TRUE(queued(recordA, "v-menu-new"));
}

TEST_F(ItemMenuTest, TheMenuOfAPlayedDownloadedItemOffersResumeMarkAsNewAndDelete)
{
    const std::string file = testing_support::testHome() + "/item-actions-downloaded.mp4";
    // The unnamed stream closes at the end of the statement, so the bytes are on disk before the
    // item points to them.
    std::ofstream(file) << "downloaded bytes";
    Video v = named("v-menu-played", "Watched.mp4");
    (*v.info->properties())[kOVPropertyDuration] = OVValue(5400.0);
    // The local path is what makes this a downloaded item: the menu then offers "Delete" in place
    // of download and conversion.
    v.item->setPath(file);
    ASSERT_TRUE(OVItemStore::instance()->storeItem(*v.item));
    auto positions = OVLastPositionManager::instance();
    // 600 of a duration of 5400 lies well inside the video, so there is something to resume.
    positions->setLastPosition(600, v.item);
    positions->syncAndWait();
    OVItemPlaybackStateManager::instance()->markItemAsPlayed(v.item);
    // The mark takes effect later than the call. The menu is built from it, so opening it too
    // early could leave out "Mark as New".
    ASSERT_TRUE(waitFor([&] { return OVItemPlaybackStateManager::instance()->stateForItem(v.item) != 0; }));

    auto view = std::make_shared<ui::View>(gfx::Rect{0, 0, 300, 60});
    OVItemActions::showMoreMenuForItem(v.item, std::make_shared<OVItemHolder>(), view, nullptr);
    auto sheet = topSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(menuTitles(sheet), (std::vector<std::string>{"Play from Beginning", "Resume Playback", "Mark as New",
                                                           "Delete", "Cancel"}));
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->destructiveButtonIndex()), "Delete");

    // "Delete" opens the delete sheet from the same view once the menu has gone.
    tap(sheet, "Delete");
    EXPECT_FALSE(topSheet()) << "not while the menu goes";
    // The sheet is put off by this delay on the manual clock, so it can appear only once the test
    // moves the time on.
    fnd::Clock::manual()->advance(OVItemActions::kDeleteSheetDelay);
    ASSERT_TRUE(waitFor([&] { return topSheet() != nullptr; }));
    auto confirm = topSheet();
    EXPECT_EQ(confirm->title(), "Are you sure?");
    EXPECT_EQ(confirm->buttonTitles(), (std::vector<std::string>{"Delete File", "Cancel"}));
    EXPECT_EQ(confirm->buttonTitleAtIndex(confirm->destructiveButtonIndex()), "Delete File");
    EXPECT_EQ(confirm->anchorView(), view);
    tap(confirm, "Delete File");
    // Checked without waiting: file and stored item are gone when the tap returns.
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(OVItemStore::instance()->itemForId("v-menu-played"));
    EXPECT_TRUE(ui::AlertPresenter::shared().visibleAlerts().empty());
}

// The detail screen as the root sees it: what it was handed and how it was asked to open.
class DetailScreenRecord : public OVDetailScreen {
public:
    void setCurrentItem(std::shared_ptr<Orvane_OVItem> item) override { item_ = std::move(item); }
    std::shared_ptr<Orvane_OVItem> currentItem() const override { return item_; }
    void setItemHolder(std::shared_ptr<OVItemHolder> holder) override { holder_ = std::move(holder); }
    std::shared_ptr<OVItemHolder> itemHolder() const override { return holder_; }
    void showFromView(const std::shared_ptr<ui::View>& view, bool resume, bool playImmediately) override
    {
        // Adds to the list in order of arrival, so that a test can tell the first opening from the
        // second.
        shows.push_back({view, resume, playImmediately});
    }
    gfx::Rect currentMiniPlayerFrame() override { return {}; }
    std::shared_ptr<ui::View> miniPlayerCoordinateView() override { return nullptr; }
    struct Show {
        std::shared_ptr<ui::View> view;
        bool resume, play;
    };
    std::vector<Show> shows;

private:
    std::shared_ptr<Orvane_OVItem> item_;
    std::shared_ptr<OVItemHolder> holder_;
};

TEST_F(ItemMenuTest, PlayAndResumeFromTheMenuOpenTheDetailScreenFromTheThumbnail)
{
    auto detail = std::make_shared<DetailScreenRecord>();
    root->setDetailController(detail);
    Video v = named("v-menu-play", "Show.mp4");
    (*v.info->properties())[kOVPropertyDuration] = OVValue(5400.0);
    // Not waited for: the saved position counts for the menu at once.
    OVLastPositionManager::instance()->setLastPosition(600, v.item);
    auto holder = std::make_shared<OVItemHolder>();
    auto thumbnail = std::make_shared<ui::View>(gfx::Rect{0, 0, 60, 40});
    for (const char* title : {"Play from Beginning", "Resume Playback"}) {
        // The menu is opened anew for each title, since a tap closes it. It gets no view but a
        // thumbnail, and the detail screen must open from that thumbnail.
        OVItemActions::showMoreMenuForItem(v.item, holder, nullptr, thumbnail);
        tap(topSheet(), title);
    }
    // Item and holder are compared as pointers: the screen gets the very objects given to the
    // menu, not copies.
    EXPECT_EQ(detail->currentItem(), v.item);
    EXPECT_EQ(detail->itemHolder(), holder);
    ASSERT_EQ(detail->shows.size(), 2u);
    // The first opening starts over and the second resumes; both play at once.
    EXPECT_EQ(detail->shows[0].view, thumbnail);
    EXPECT_FALSE(detail->shows[0].resume);
    EXPECT_TRUE(detail->shows[0].play);
    EXPECT_EQ(detail->shows[1].view, thumbnail);
    EXPECT_TRUE(detail->shows[1].resume);
    EXPECT_TRUE(detail->shows[1].play);
    // Takes the recorder out of the root again before the fixture is torn down.
    root->setDetailController(nullptr);
}

TEST_F(ItemMenuTest, MarkAsNewForgetsThePlayedMarkAndThePosition)
{
    Video v = named("v-menu-mark", "Seen.mp4");
    (*v.info->properties())[kOVPropertyDuration] = OVValue(5400.0);
    auto positions = OVLastPositionManager::instance();
    positions->setLastPosition(600, v.item);
    positions->syncAndWait();
    auto states = OVItemPlaybackStateManager::instance();
    states->markItemAsPlayed(v.item);
    ASSERT_TRUE(waitFor([&] { return states->stateForItem(v.item) != 0; }));
    // Holder, view and thumbnail may all be null; the sheet then has neither an anchor view nor a
    // rectangle.
    OVItemActions::showMoreMenuForItem(v.item, nullptr, nullptr, nullptr);
    auto sheet = topSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->anchorView(), nullptr);
    EXPECT_EQ(sheet->anchorRect(), gfx::Rect{});
    tap(sheet, "Mark as New");
    // The position is forgotten within the tap, while the played mark goes later and is waited
    // for.
    EXPECT_FALSE(positions->lastPosititonAvailableForItem(v.item));
    EXPECT_TRUE(waitFor([&] { return states->stateForItem(v.item) == 0; }));
}

TEST_F(ItemMenuTest, AFileThatCannotBeDeletedIsReportedAndItsStoredItemGoesAnyway)
{
    const std::string missing = testing_support::testHome() + "/item-actions-never-there.mp4";
    Video v = named("v-delete-missing", "Gone.mp4");
    v.item->setPath(missing);
    ASSERT_TRUE(OVItemStore::instance()->storeItem(*v.item));
    bool done = false;
    // The callback reports the end of the deletion. It must come even when the file could not be
    // removed, as checked below.
    OVItemActions::deleteTappedForItem(v.item, nullptr, [&] { done = true; });
    tap(topSheet(), "Delete File");
    auto alerts = ui::AlertPresenter::shared().visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(alerts[0]->title());
    // Only the opening words are compared, since the reason after them comes from the failed
    // removal.
    EXPECT_EQ(alerts[0]->message().rfind("Failed to delete file: ", 0), 0u) << alerts[0]->message();
    EXPECT_EQ(alerts[0]->buttonTitles(), std::vector<std::string>{"Dismiss"});
    // The stored item goes although the file could not be deleted, so no entry is left pointing to
    // a file that is not there.
    EXPECT_FALSE(OVItemStore::instance()->itemForId("v-delete-missing"));
    EXPECT_TRUE(done);

    // A stored path that names a folder is refused: the folder and what it holds stay.
    const std::string folder = testing_support::testHome() + "/item-actions-folder";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/keep.mp4") << "other bytes";
    Video inFolder = named("v-delete-folder", "Folder.mp4");
    inFolder.item->setPath(folder);
    ASSERT_TRUE(OVItemStore::instance()->storeItem(*inFolder.item));
    // Removes the alert of the first half, so that the count of one below belongs to the folder.
    ui::AlertPresenter::shared().reset();
    done = false;
    OVItemActions::deleteTappedForItem(inFolder.item, nullptr, [&] { done = true; });
    tap(topSheet(), "Delete File");
    // The file inside is checked, not just the folder, so a removal of the contents would show as
    // well.
    EXPECT_TRUE(std::filesystem::exists(folder + "/keep.mp4"));
    ASSERT_EQ(ui::AlertPresenter::shared().visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertPresenter::shared().visibleAlerts()[0]->message(), "Failed to delete file: Is a directory");
    // As with the missing file, the refusal spares what is on disk but not the stored item.
    EXPECT_FALSE(OVItemStore::instance()->itemForId("v-delete-folder"));
    EXPECT_TRUE(done);

    // Cancel leaves file, item and done alone.
    done = false;
    // The stored item of this video went in the first half; the sheet opens all the same, from the
    // item object passed in.
    OVItemActions::deleteTappedForItem(v.item, nullptr, [&] { done = true; });
    tap(topSheet(), "Cancel");
    EXPECT_FALSE(done);
}

}  // namespace
