// The download records, the state file, resume-data edits, the managers following the saved
// connections, pausing with resume data, the cellular switch, the background completion handler,
// the totals and the pinned certificate of HTTPS transfers.

#include "Source/downloads/OVDownloadManager.h"
#include "Source/downloads/OVDownloadManagerRegistry.h"
#include "Source/downloads/OVURLSessionTaskResumeData.h"

#include "Platform/Foundation/Clock.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/KeyedArchive.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/PropertyList.h"
#include "Platform/Network/DnsSd.h"
#include "Source/connection/OVConnectionManager.h"
#include "Source/connection/OVNetServiceDiscovery.h"
#include "Tests/Peers/MediaServer/ItemDownloads.h"
#include "Tests/Peers/MediaServer/MediaServer.h"
#include "Tests/Source/downloads/DownloadTestFixture.h"
#include "Tests/Support/TestHelpers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using Item = OVDownloadManagerQueueItem;
using State = OVDownloadManagerDownloadState;

// The estimate goes in before the written count, so a count above the estimate meets one already
// set. The byte-rule test relies on this order and then tries the opposite one by hand. Sizes left
// out stay 0, which stands for "not known".
std::shared_ptr<Item> item(const std::string& id, int64_t written = 0, int64_t actual = 0, int64_t estimate = 0)
{
    auto i = std::make_shared<Item>();
    i->setItemId(id);
    i->setFileName(id + ".mp4");
    i->setBytesExpectedActual(actual);
    i->setBytesExpectedEstimation(estimate);
    i->setBytesWritten(written);
    return i;
}

// Turns the characters into bytes one by one, with no terminator. The tests use it for real
// property lists and also for short texts such as "resume" that are no resume data, where only the
// storing of the bytes matters.
fnd::Data bytesOf(const std::string& text)
{
    return fnd::Data(text.begin(), text.end());
}

// Adds nothing to the fixture. It gives the tests that need no server their suite name, and the
// transfer tests further down build on it.
class DownloadManagerTest : public DownloadTestFixture {};

// An item has two sizes, the estimate and the actual one. Without an actual size, bytesExpected()
// follows the estimate, and the estimate never reads below what has arrived: 100 with 150 written
// gives 150. Once the actual size is known (300), it is the answer and the estimate stays at 100.
// An estimate of 0 stays 0 even with 150 bytes written, so "unknown" is not mistaken for
// "complete".
TEST_F(DownloadManagerTest, QueueItemByteRules)
{
    struct Case {
        const char* name;
        int64_t actual, estimate, written;
        int64_t expectedEstimate, expectedBytes;
    };
    for (const Case& c : {
             Case{"estimate below what arrived", 0, 100, 150, 150, 150},
             Case{"estimate above what arrived", 0, 500, 150, 500, 500},
             Case{"actual size wins and keeps the estimate", 300, 100, 150, 100, 300},
             Case{"no estimate stays 0", 0, 0, 150, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        auto i = item("v-1", c.written, c.actual, c.estimate);
        EXPECT_EQ(i->bytesExpectedEstimation(), c.expectedEstimate);
        EXPECT_EQ(i->bytesExpected(), c.expectedBytes);
        EXPECT_EQ(i->bytesWritten(), c.written);
    }
    // The same rule with the calls the other way round: 150 bytes are there first, and the later
    // estimate of 20 is lifted to 150.
    auto i = item("v-1", 150, 0, 0);
    i->setBytesExpectedEstimation(20);
    EXPECT_EQ(i->bytesExpectedEstimation(), 150);
    // After the reset the expected size is 0 although 150 bytes count as written, because the
    // lifting applies only to an estimate that is not 0.
    i->resetTotalBytes();
    EXPECT_EQ(i->bytesExpected(), 0);
}

// Saves one manager with something in each list, looks at the file itself (path, permissions,
// stored form) and then loads it back. The raw look matters because a change to the stored form
// that both save() and load() follow would pass the round trip and still break files written
// earlier.
TEST_F(DownloadManagerTest, StateFileRoundTripsTheListsPrivatelyAndAtomically)
{
    auto manager = OVDownloadManager::make(record("conn-1"));
    auto failed = item("v-2", 10, 20, 0);
    // A failed item has to bring its error back with code and text, and its resume data byte for
    // byte, since a retry continues from these.
    failed->setError(fnd::Error::make("URLErrorDomain", -1005, "The network connection was lost."));
    failed->setResumeData(bytesOf("resume"));
    auto done = item("v-3", 30, 30);
    done->setCompletionTime(1234.5);
    auto slot = std::make_shared<State>();  // no item, no task
    auto bound = std::make_shared<State>();
    bound->setItemId("v-1");
    bound->setTaskId(7);
    bound->setResumeData(bytesOf("slot"));
    manager->activeItems() = {item("v-1", 5, 0, 50)};
    manager->failedItems() = {failed};
    manager->completedItems() = {done};
    manager->downloadStates() = {slot, bound};
    // The paused flag lasts through this save only because v-1 is in the queue. The end of the
    // test empties the queue and the flag is gone.
    manager->setPaused(true, {});
    manager->setServerVersion(202.5);
    ASSERT_TRUE(manager->save());

    struct stat st {};
    ASSERT_EQ(::stat(manager->pathForDataFile().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. What remains is 0600: read and
    // write for the owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(manager->pathForDataFile(), fnd::Paths::documents() + "/DownloadManagerState2-conn-1");
    // The stored form: the state without a task keeps 4294967294.
    auto stored = fnd::KeyedArchive::unarchive(*fnd::File::read(manager->pathForDataFile()));
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["downloadStates"][0]["taskId"].asUInt(), 4294967294u);
    EXPECT_TRUE((*stored)["downloadStates"][0]["itemId"].isNull());
    // Pins the number of fields in a stored item, so a field added to or dropped from the archive
    // shows up here.
    EXPECT_EQ((*stored)["activeItems"][0].size(), 8u);

    manager->load();
    ASSERT_EQ(manager->activeItems().size(), 1u);
    EXPECT_EQ(manager->activeItems()[0]->bytesExpectedEstimation(), 50);
    ASSERT_EQ(manager->failedItems().size(), 1u);
    EXPECT_EQ(manager->failedItems()[0]->error()->code, -1005);
    EXPECT_EQ(manager->failedItems()[0]->error()->localizedDescription(), "The network connection was lost.");
    EXPECT_EQ(manager->failedItems()[0]->resumeData(), bytesOf("resume"));
    EXPECT_DOUBLE_EQ(manager->completedItems()[0]->completionTime(), 1234.5);
    ASSERT_EQ(manager->downloadStates().size(), 2u);
    // The stored 4294967294 is read back as "no task", and the missing item id as an absent value,
    // not as an empty string. Code that looks up a slot by its item depends on that difference.
    EXPECT_EQ(manager->downloadStates()[0]->taskId(), State::kNoTaskId);
    EXPECT_FALSE(manager->downloadStates()[0]->itemId());
    EXPECT_EQ(manager->downloadStates()[1]->taskId(), 7u);
    EXPECT_TRUE(manager->paused());
    EXPECT_DOUBLE_EQ(manager->serverVersion(), 202.5);

    // An empty queue is never stored paused.
    manager->activeItems().clear();
    manager->save();
    manager->load();
    EXPECT_FALSE(manager->paused());
}

// Three kinds of bad content: a proper archive without any of the expected keys, bytes that are no
// archive, and a proper archive whose root is a number where a dictionary belongs. Each has to
// load as an empty, running manager with server version 0.
TEST_F(DownloadManagerTest, UnreadableStateFilesGiveEmptyLists)
{
    auto manager = OVDownloadManager::make(record("conn-1"));
    for (const fnd::Data& content : {fnd::KeyedArchive::archive(fnd::Value::dictionary()), bytesOf("not an archive"),
                                     fnd::KeyedArchive::archive(fnd::Value(int64_t(5)))}) {
        // Filled and paused anew in each round, so the checks show that load() replaces what the
        // manager held. A load() that merely gave up on bad content would leave v-1 and the pause
        // in place.
        manager->activeItems() = {item("v-1")};
        manager->setPaused(true, {});
        ASSERT_TRUE(fnd::File::writeAtomically(manager->pathForDataFile(), content));
        manager->load();
        EXPECT_TRUE(manager->activeItems().empty());
        EXPECT_FALSE(manager->paused());
        EXPECT_EQ(manager->serverVersion(), 0);
    }
}

// A save that fails halfway must leave the earlier file as it was, return false, say so on the
// console and leave no partly written file behind.
TEST_F(DownloadManagerTest, AFailedSaveKeepsTheOldFileAndIsReported)
{
    auto manager = OVDownloadManager::make(record("conn-1"));
    manager->activeItems() = {item("v-1")};
    ASSERT_TRUE(manager->save());
    const auto before = fnd::File::read(manager->pathForDataFile());
    // With 200 more items the archive grows well past the 4096 bytes allowed below, so the write
    // fails in the middle and not at the opening of the file.
    for (int i = 0; i < 200; ++i) manager->activeItems().push_back(item("v-" + std::to_string(i)));

    // The file system refuses files above 4 KiB (root passes permission checks, not this).
    testing_support::ConsoleCapture console;
    // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error instead, and that is the failure save() has to handle.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit goes down. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    const bool saved = manager->save();
    // The limit and the signal handler are restored before the first check, so that nothing but
    // the save runs under them.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved);
    EXPECT_EQ(fnd::File::read(manager->pathForDataFile()), before);
    EXPECT_TRUE(console.contains("Download state could not be saved"));
    // The old state file is the only one in the folder, so the failed attempt left no temporary
    // file next to it.
    EXPECT_EQ(fnd::File::list(fnd::Paths::documents()).size(), 1u);
}

// A connection id becomes part of a file name and of a session id, so it is percent-encoded first.
// A slash, a control character, a percent sign and a leading dot are encoded. In
// "../../etc/passwd" only the very first dot changes: with the slashes turned into %2F the later
// dots are plain characters of a single name. Encoding "%" itself keeps an id that already
// contains "%2F" apart from one with a real slash.
TEST_F(DownloadManagerTest, ConnectionIdsFromTheNetworkNeverLeaveDocuments)
{
    struct Case {
        std::string id;
        std::string encoded;
    };
    for (const Case& c : {Case{"2F1C-77AB-server", "2F1C-77AB-server"}, Case{"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
                          Case{"..", "%2E."}, Case{"a/b", "a%2Fb"}, Case{std::string("tab\tnl\n"), "tab%09nl%0A"},
                          Case{"50%", "50%25"}}) {
        SCOPED_TRACE(c.id);
        auto manager = OVDownloadManager::make(record(c.id));
        EXPECT_EQ(manager->pathForDataFile(), fnd::Paths::documents() + "/DownloadManagerState2-" + c.encoded);
        EXPECT_EQ(manager->sessionId(), "downloadSession-" + c.encoded);
        ASSERT_TRUE(manager->save());
        // Saving shows that the encoded name really works as one file directly in the documents
        // folder, with no subfolder needed.
        EXPECT_TRUE(fnd::File::exists(manager->pathForDataFile()));
        manager->urlSession()->invalidateAndCancel();
    }
}

// Covers four operations on resume data: changing the URL, repairing the byte count, reading
// damaged data and deleting the partial file it names.
TEST_F(DownloadManagerTest, ResumeDataEdits)
{
    // Builds resume data that holds its URL twice, once as plain text and once inside the archived
    // request. Version 0 means that the version key is left out.
    auto archived = [](int64_t version) {
        fnd::Value d = fnd::Value::dictionary();
        if (version) d[net::kResumeInfoVersionKey] = version;
        d[net::kResumeDownloadURLKey] = std::string("http://10.0.0.2:5000/itemDownload?x=1");
        d[net::kResumeCurrentRequestKey] = net::archiveRequest(net::Request("http://10.0.0.2:5000/itemDownload?x=1"));
        return bytesOf(fnd::PropertyList::writeXML(d));
    };
    const std::string moved = "http://127.0.0.1:6000/itemDownload?x=1";
    // setURL() takes effect only for version 1. Version 2 and data without a version keep the old
    // address, and no error is raised, so callers must not count on the move.
    for (int64_t version : {1, 2, 0}) {
        SCOPED_TRACE(version);
        OVURLSessionTaskResumeData r(archived(version));
        r.setURL(moved);
        // Reads back what createData() wrote, because the archived request is nested inside the
        // list. Had only the plain URL changed, r.URL() would look right while the request still
        // pointed at 10.0.0.2.
        auto back = fnd::PropertyList::read(*r.createData());
        const std::string want = version == 1 ? moved : "http://10.0.0.2:5000/itemDownload?x=1";
        EXPECT_EQ(r.URL(), want);
        EXPECT_EQ(net::unarchiveRequest((*back)[net::kResumeCurrentRequestKey].asData())->url(), want);
    }

    // Bytes repair: 0 with a partial file of 5000 bytes becomes 5000; a missing count stays missing.
    const std::string partial = fnd::Paths::tmp() + "download-0123456789abcdef.part";
    // The stream is a temporary object, so the file is flushed and closed at the end of this
    // statement. The repair then sees all 5000 bytes when it takes the file's size.
    std::ofstream(partial) << std::string(5000, 'x');
    for (bool present : {true, false}) {
        fnd::Value d = fnd::Value::dictionary();
        d[net::kResumeInfoLocalPathKey] = partial;
        if (present) d[net::kResumeBytesReceivedKey] = uint64_t(0);
        OVURLSessionTaskResumeData repaired(OVDownloadManager::repairedResumeData(bytesOf(fnd::PropertyList::writeXML(d))));
        // bytesReceived() answers -1 for a missing count, which keeps it apart from a true 0.
        EXPECT_EQ(repaired.bytesReceived(), present ? 5000 : -1);
    }

    // Unreadable data: every getter absent, nothing written.
    testing_support::ConsoleCapture console;
    OVURLSessionTaskResumeData broken(bytesOf("<plist><dict><key>x"));
    EXPECT_FALSE(broken.localPath());
    EXPECT_EQ(broken.bytesReceived(), -1);
    EXPECT_FALSE(broken.createData());
    EXPECT_TRUE(console.contains("Error parsing URLSessionTask Resume Data"));

    // Deleting partial files: only inside the temporary folder.
    const std::string outside = fnd::Paths::documents() + "/keep.bin";
    std::ofstream(outside) << "keep";
    // The second path begins with the temporary folder and then climbs out of it, so comparing the
    // start of the path is not enough: the ".." has to be resolved first. The third is the partial
    // file from the repair above, the only one of the three that may go.
    for (const std::string& path : {outside, fnd::Paths::tmp() + "../Documents/keep.bin", partial}) {
        fnd::Value d = fnd::Value::dictionary();
        d[net::kResumeInfoLocalPathKey] = path;
        OVDownloadManager::deleteTemporaryFileForResumeData(bytesOf(fnd::PropertyList::writeXML(d)));
    }
    EXPECT_TRUE(fnd::File::exists(outside));
    EXPECT_FALSE(fnd::File::exists(partial));
}

// The absolute path in resume data goes stale when the home folder moves. relocatePartialFile()
// keeps a path that still exists, otherwise looks for the same file name in the temporary folder
// and rewrites the path. If neither is found it takes the slot out of the list and returns false.
TEST_F(DownloadManagerTest, PartialFilesAreFoundAgainInTheTemporaryFolder)
{
    auto manager = OVDownloadManager::make(record("conn-1"));
    std::ofstream(fnd::Paths::tmp() + "download-00000000000000aa.part") << "partial";
    std::ofstream(fnd::Paths::documents() + "/here.part") << "partial";
    struct Case {
        std::string localPath;
        bool stays;
        std::string pathAfter;
    };
    const std::string tmp = fnd::Paths::tmp();
    // The first path is gone, but its file name is found in the temporary folder, so the path is
    // rewritten. The second exists where it says and stays, though it is outside that folder. The
    // third is found nowhere. The last ends in "..", which names an existing folder when joined to
    // the temporary path, so a bare "does it exist" test would accept it.
    for (const Case& c : {Case{"/old/home/tmp/download-00000000000000aa.part", true, tmp + "download-00000000000000aa.part"},
                          Case{fnd::Paths::documents() + "/here.part", true, fnd::Paths::documents() + "/here.part"},
                          Case{"/old/home/tmp/download-00000000000000bb.part", false, ""},
                          Case{"/old/home/tmp/..", false, ""}}) {
        SCOPED_TRACE(c.localPath);
        fnd::Value d = fnd::Value::dictionary();
        d[net::kResumeInfoLocalPathKey] = c.localPath;
        auto state = std::make_shared<State>();
        state->setResumeData(bytesOf(fnd::PropertyList::writeXML(d)));
        // Set anew in each round because a failed search removes the slot from this list.
        manager->downloadStates() = {state};
        EXPECT_EQ(manager->relocatePartialFile(state), c.stays);
        EXPECT_EQ(manager->downloadStates().size(), c.stays ? 1u : 0u);
        if (c.stays) { EXPECT_EQ(OVURLSessionTaskResumeData(*state->resumeData()).localPath(), c.pathAfter); }
    }
}

// One connection is there before the registry is first asked for and one comes after, so both ways
// of getting a manager are covered: from the saved list at the start and from a later change. The
// managers keep the order of the connections.
TEST_F(DownloadManagerTest, TheRegistryFollowsTheConnectionList)
{
    auto connections = OVConnectionManager::instance();
    connections->addConnection(record("srv-a"));
    auto registry = OVDownloadManagerRegistry::instance();
    ASSERT_EQ(registry->allManagers().size(), 1u);
    connections->addConnection(record("srv-b"));
    ASSERT_EQ(registry->allManagers().size(), 2u);
    EXPECT_EQ(registry->allManagers()[0]->sessionId(), "downloadSession-srv-a");
    EXPECT_EQ(registry->allManagers()[1]->sessionId(), "downloadSession-srv-b");
    EXPECT_EQ(OVDownloadManager::managerForConnection(record("srv-b")), registry->allManagers()[1]);
    EXPECT_EQ(OVDownloadManager::managerForSessionId("downloadSession-srv-a"), registry->allManagers()[0]);

    auto b = registry->allManagers()[1];
    fnd::Value resume = fnd::Value::dictionary();
    const std::string partial = fnd::Paths::tmp() + "download-00000000000000ff.part";
    std::ofstream(partial) << "partial";
    resume[net::kResumeInfoLocalPathKey] = partial;
    // The partial file is named only by a failed item, with no slot for it, so the clean-up at
    // removal has to go through the failed items as well.
    auto failed = item("v-9");
    failed->setResumeData(bytesOf(fnd::PropertyList::writeXML(resume)));
    b->failedItems() = {failed};
    connections->removeConnection(connections->connectionForId("srv-b"));
    ASSERT_EQ(registry->allManagers().size(), 1u);
    EXPECT_EQ(OVDownloadManager::managerForSessionId("downloadSession-srv-b"), nullptr);
    EXPECT_FALSE(fnd::File::exists(partial));
}

// A state file can hold a slot waiting with the partial file of an item that had left the queue
// (the process ended before the pass that drops such slots), and the program may end again before
// its first pass. At start the slot is not taken back and its file goes; a waiting slot of a
// queued item, and a file a failed item holds, stay.
TEST_F(DownloadManagerTest, AtStartASlotOfAnItemNoLongerQueuedGivesUpItsPartialFile)
{
    auto connection = record("srv-stale");
    const std::string tmp = fnd::Paths::tmp();
    const std::string stale = tmp + "download-00000000000000c1.part", kept = tmp + "download-00000000000000c2.part",
                      held = tmp + "download-00000000000000c3.part";
    auto resumeFor = [](const std::string& path) {
        fnd::Value d = fnd::Value::dictionary();
        d[net::kResumeInfoLocalPathKey] = path;
        return bytesOf(fnd::PropertyList::writeXML(d));
    };
    {
        // The writer lives only in this block. It is gone before the registry makes its own
        // manager for the same connection, which then has just the state file to go by.
        OVDownloadManager writer(connection);
        for (const auto& path : {stale, kept, held}) std::ofstream(path) << "partial";
        writer.activeItems() = {item("v-1")};
        writer.completedItems() = {item("v-0")};
        auto failed = item("v-2");
        failed->setResumeData(resumeFor(held));
        writer.failedItems() = {failed};
        auto slot = [&](const std::string& id, const std::string& path) {
            auto state = std::make_shared<State>();
            state->setItemId(id);
            state->setResumeData(resumeFor(path));
            return state;
        };
        // v-0 is completed, so its slot and its file go. v-1 is queued and keeps both. v-2 has
        // failed: its slot goes too, but the failed item names the same file for a retry, so the
        // file must stay.
        writer.downloadStates() = {slot("v-0", stale), slot("v-1", kept), slot("v-2", held)};
        ASSERT_TRUE(writer.save());
    }
    OVConnectionManager::instance()->addConnection(connection);
    auto registry = OVDownloadManagerRegistry::instance();
    ASSERT_EQ(registry->allManagers().size(), 1u);
    // No run loop turn comes between the making of the manager and these checks, so the result has
    // to come from the start itself and not from a later pass.
    const auto& states = registry->allManagers()[0]->downloadStates();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0]->itemId(), "v-1");
    EXPECT_FALSE(fnd::File::exists(stale));
    EXPECT_TRUE(fnd::File::exists(kept));
    EXPECT_TRUE(fnd::File::exists(held));
    for (const auto& path : {kept, held}) fnd::File::remove(path);
}

// Resume data that reaches a slot after its transfer was let go (a cancellation's answer, a lost
// transfer's news): nothing new leaves what the slot holds, other resume data takes the place of
// the old (whose file goes), and a slot no longer in the list takes nothing (the file goes).
TEST_F(DownloadManagerTest, LateResumeDataKeepsOrTakesThePartialFilesItNames)
{
    auto connection = record("srv-late");
    const std::string tmp = fnd::Paths::tmp();
    const std::string a = tmp + "download-00000000000000d1.part", b = tmp + "download-00000000000000d2.part";
    auto resumeFor = [](const std::string& path) {
        fnd::Value d = fnd::Value::dictionary();
        d[net::kResumeInfoLocalPathKey] = path;
        return bytesOf(fnd::PropertyList::writeXML(d));
    };
    // Gives "-" for a slot without resume data and "?" for resume data without a path, so a failed
    // comparison tells the two apart.
    auto pathOf = [](const std::optional<fnd::Data>& data) {
        return data ? OVURLSessionTaskResumeData(*data).localPath().value_or("?") : std::string("-");
    };
    struct Case {
        const char* what;
        bool inList;
        std::optional<std::string> answer;  // the file the late resume data names
        bool kept;
        std::string holds;                  // what the slot names afterwards
        bool aLeft, bLeft;
    };
    // In the second case the old and the new data name the same file, so deleting "the old one"
    // without comparing would lose the bytes just taken over. In the third the slot moves from a
    // to b and a is deleted. In the fourth the answer is refused: the slot still names a, and b is
    // deleted since nobody holds it now.
    for (const Case& c : std::vector<Case>{{"no resume data in the answer", true, std::nullopt, true, a, true, true},
                                           {"the same file", true, a, true, a, true, true},
                                           {"another file", true, b, true, b, false, true},
                                           {"the slot left the list", false, b, false, a, true, false}}) {
        SCOPED_TRACE(c.what);
        // Both files are written anew in each round, because a case may delete one and the end of
        // the round removes the rest.
        for (const auto& path : {a, b}) std::ofstream(path) << "partial";
        OVDownloadManager manager(connection);
        auto slot = std::make_shared<State>();
        slot->setItemId(std::string("v-1"));
        slot->setResumeData(resumeFor(a));
        if (c.inList) manager.downloadStates() = {slot};
        const std::optional<fnd::Data> answer = c.answer ? std::optional<fnd::Data>(resumeFor(*c.answer)) : std::nullopt;
        EXPECT_EQ(manager.keepResumeDataForSlot(slot, answer), c.kept);
        EXPECT_EQ(pathOf(slot->resumeData()), c.holds);
        EXPECT_EQ(fnd::File::exists(a), c.aLeft);
        EXPECT_EQ(fnd::File::exists(b), c.bLeft);
        for (const auto& path : {a, b}) fnd::File::remove(path);
    }
}

TEST_F(DownloadManagerTest, TotalsAndPauseState)
{
    auto connections = OVConnectionManager::instance();
    connections->addConnection(record("srv-a"));
    connections->addConnection(record("srv-b"));
    auto a = OVDownloadManager::managerForConnection(record("srv-a"));
    auto b = OVDownloadManager::managerForConnection(record("srv-b"));
    // With nothing expected the progress is 0, so the division by a total of 0 has to be avoided.
    EXPECT_EQ(OVDownloadManager::totalProgress(), 0.0);
    EXPECT_EQ(OVDownloadManager::pauseState(), 0);

    auto old = item("v-old", 1000, 1000);
    // Completed items count only if they finished after the current batch began. This one ended 10
    // seconds before, the next one 10 seconds after.
    old->setCompletionTime(a->currentBatchStartTime() - 10);
    auto recent = item("v-new", 300, 300);
    recent->setCompletionTime(a->currentBatchStartTime() + 10);
    a->completedItems() = {old, recent};
    a->activeItems() = {item("v-1", 100, 400)};
    auto slot = std::make_shared<State>();
    slot->setItemId("v-1");
    slot->setResumeData(bytesOf("r"));
    a->downloadStates() = {slot};
    b->activeItems() = {item("v-2", 0, 0, 300)};
    b->setPaused(true, {});
    // Written: 300 from v-new, 100 from v-1 and 0 from v-2, together 400. Expected: 300, 400 and
    // the estimate of 300, together 1000. Had v-old been counted, the result would be 1400 of
    // 2000.
    EXPECT_DOUBLE_EQ(OVDownloadManager::totalProgress(), 400.0 / 1000.0);
    // The count is 1 although no transfer is running: the slot for v-1 holds resume data and no
    // task. The queued count covers both managers and includes v-1.
    EXPECT_EQ(OVDownloadManager::totalActiveDownloads(), 1);
    EXPECT_EQ(OVDownloadManager::totalQueuedDownloads(), 2);
    // 0 means that no manager is paused, 1 that some are and 2 that all are.
    EXPECT_EQ(OVDownloadManager::pauseState(), 1);
    a->setPaused(true, {});
    EXPECT_EQ(OVDownloadManager::pauseState(), 2);
}

// The handler may run only when the session has reported its last event and no finished download
// is still being dealt with. It then runs about a second later, and only once.
TEST_F(DownloadManagerTest, TheCompletionHandlerWaitsForFinishingDownloads)
{
    // Time moves only through advance(), so the delays are checked exactly and without waiting.
    auto& clock = fnd::Clock::installManual();
    auto manager = OVDownloadManager::make(record("conn-1"));
    int calls = 0;
    manager->registerBackgroundCompletionHandler([&] { ++calls; });
    manager->setFinishingDownloadsInProgress(1);
    manager->didFinishEventsForBackgroundSession(*manager->urlSession());
    // Three separate steps of one second, so a check that repeats itself while a download is
    // finishing would get its turn and be noticed.
    for (int i = 0; i < 3; ++i) {
        clock.advance(1.0);
        fnd::RunLoop::main().runPending();
    }
    EXPECT_EQ(calls, 0);
    manager->setFinishingDownloadsInProgress(0);
    manager->checkCompletionHandler();
    // The second call comes while the first one's delay is running. It must neither add another
    // call of the handler nor lose the first.
    manager->checkCompletionHandler();
    // 0.9 seconds is just short of the delay and the 0.2 that follow make 1.1, which puts the
    // delay between the two.
    clock.advance(0.9);
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(calls, 0);
    clock.advance(0.2);
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(calls, 1);
    clock.advance(5);
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(calls, 1);
}

// Transfers through the media server's "/itemDownload".
class DownloadManagerTransferTest : public DownloadManagerTest {
protected:
    void SetUp() override
    {
        DownloadManagerTest::SetUp();
        server = std::make_unique<peers::MediaServer>();
        downloads = std::make_unique<peers::ItemDownloads>(*server);
        server->start();
        // Each item has 2 MiB, far more than the 256 KiB after which the stalling tests stop the
        // server, so a stalled transfer cannot finish by accident.
        for (const char* id : {"v-1", "v-2", "v-3"}) downloads->addVirtualItem(id, 2 << 20);
        downloads->setQueue("client-1", {"v-1", "v-2", "v-3"});
    }
    void TearDown() override
    {
        server->stop();
        DownloadManagerTest::TearDown();
    }
    // The query names the client and no item: the server picks the item from that client's queue.
    // The scheme is the only difference between the plain and the pinned transfers.
    std::string url(const std::string& scheme = "http", const std::string& clientId = "client-1") const
    {
        return scheme + "://127.0.0.1:" + std::to_string(server->port()) +
               "/itemDownload?userName=u&password=p&clientId=" + clientId + "&clientVersion=300.000000";
    }
    // A slot with a running transfer that the server holds after 256 KiB. A transfer for an item
    // asks as a client whose queue holds only that item, so that the server names the same one;
    // the slot is in the manager's list before the first progress report (which cancels a
    // transfer no slot knows).
    std::shared_ptr<State> runningSlot(OVDownloadManager& manager, std::optional<std::string> itemId,
                                       const std::string& scheme = "http")
    {
        // A transfer without an item asks as client-1, whose queue SetUp filled. One for v-1 asks
        // as "slot-v-1", so two slots running side by side cannot be handed the same item.
        std::string client = "client-1";
        if (itemId) {
            client = "slot-" + *itemId;
            downloads->addVirtualItem(*itemId, 2 << 20);
            downloads->setQueue(client, {*itemId});
        }
        auto task = manager.urlSession()->downloadTask(url(scheme, client));
        auto state = std::make_shared<State>();
        // The id is moved away here, so everything that reads it has to come before this line.
        state->setItemId(std::move(itemId));
        state->setTask(task);
        // The number is kept beside the task itself because it is what the state file stores, and
        // a later manager finds the transfer again by it.
        state->setTaskId(task->taskIdentifier());
        manager.downloadStates().push_back(state);
        task->resume();
        return state;
    }
    // Returns false if the predicate has not come true within the limit. The callers wrap it in
    // ASSERT_TRUE because the lines after it depend on the state waited for.
    bool runUntil(std::function<bool()> predicate) { return fnd::RunLoop::main().runUntil(std::move(predicate), 10); }

    std::unique_ptr<peers::MediaServer> server;
    // Built on the server, so it is declared after it: members are destroyed in reverse order and
    // this one goes first.
    std::unique_ptr<peers::ItemDownloads> downloads;
};

// Pausing cancels each transfer and stores its resume data in its slot. The answers come later
// through the run loop, and the block passed to setPaused() runs once, after the last of them. A
// slot without an item has nothing to resume for and is dropped.
TEST_F(DownloadManagerTransferTest, PausingStoresResumeDataAndCancelsGenericTransfers)
{
    downloads->setMode(peers::DownloadMode::stallAt(256 * 1024));
    auto manager = OVDownloadManager::make(record("conn-1"));
    manager->activeItems() = {item("v-1"), item("v-2")};
    fnd::RunLoop::main().runPending();  // the start-up look at the session's tasks
    auto one = runningSlot(*manager, "v-1"), two = runningSlot(*manager, "v-2");
    // Both transfers must have reached the point where the server holds them, or the exact byte
    // count checked after the pause would depend on timing.
    ASSERT_TRUE(runUntil([&] {
        return one->task()->countOfBytesReceived() >= 256 * 1024 && two->task()->countOfBytesReceived() >= 256 * 1024;
    }));
    // Waits for a connection (two per host).
    auto generic = runningSlot(*manager, std::nullopt);
    // The generic slot is put between the other two, so removing it while the list is walked would
    // show if the slot after it were skipped.
    manager->downloadStates() = {one, generic, two};

    int notified = 0;
    size_t storedWhenNotified = 0;
    manager->setPaused(true, [&] {
        ++notified;
        // Counted inside the block, so it shows what was stored at the moment of the call and not
        // what arrived afterwards.
        for (const auto& s : manager->downloadStates()) storedWhenNotified += s->resumeData() ? 1 : 0;
    });
    EXPECT_EQ(manager->downloadStates().size(), 2u);  // the generic slot goes at once
    // setPaused() has returned, but the cancelled transfers have not answered yet, so the block
    // must not have run.
    EXPECT_EQ(notified, 0);
    ASSERT_TRUE(runUntil([&] { return notified == 1; }));
    EXPECT_EQ(storedWhenNotified, 2u);
    for (const auto& s : manager->downloadStates()) {
        EXPECT_EQ(s->taskId(), State::kNoTaskId);
        EXPECT_FALSE(s->task());
        EXPECT_EQ(OVURLSessionTaskResumeData(*s->resumeData()).bytesReceived(), 256 * 1024);
    }

    // Pausing again runs the block at once and changes nothing.
    manager->setPaused(true, [&] { ++notified; });
    EXPECT_EQ(notified, 2);
    // The server holds the stalled answers at this gate. They are let go before TearDown stops it.
    server->gate("itemDownload.stall").release();
}

// Whether cellular access is allowed belongs to the session's configuration, so the switch has to
// replace the session. The manager pauses first to save the running transfer as resume data,
// builds the new session half a second later and then goes on, unless it was paused before the
// switch.
TEST_F(DownloadManagerTransferTest, TheCellularSwitchRebuildsTheSessionHalfASecondAfterPausing)
{
    downloads->setMode(peers::DownloadMode::stallAt(256 * 1024));
    auto& clock = fnd::Clock::installManual();
    OVConnectionManager::instance()->addConnection(record("conn-1"));
    // The switch is a static call that names no manager, so the test takes the one belonging to a
    // saved connection instead of making its own.
    auto manager = OVDownloadManager::managerForConnection(record("conn-1"));
    manager->activeItems() = {item("v-1")};
    auto slot = runningSlot(*manager, "v-1");
    manager->downloadStates() = {slot};
    ASSERT_TRUE(runUntil([&] { return slot->task()->countOfBytesReceived() >= 256 * 1024; }));
    auto before = manager->urlSession();

    OVDownloadManager::setAllowCellularDownloads(true);
    ASSERT_TRUE(runUntil([&] { return slot->resumeData().has_value(); }));
    EXPECT_TRUE(manager->paused());
    // A turn of the run loop before the clock moves lets the end of the pause be dealt with, so
    // the half second is counted from the present time.
    fnd::RunLoop::main().runPending();
    // At 0.4 seconds the old session is still in use. The 0.2 below make 0.6, past the delay.
    clock.advance(0.4);
    fnd::RunLoop::main().runPending();
    EXPECT_EQ(manager->urlSession(), before);
    clock.advance(0.2);
    fnd::RunLoop::main().runPending();
    EXPECT_NE(manager->urlSession(), before);
    EXPECT_TRUE(manager->urlSession()->configuration().allowsCellularAccess);
    EXPECT_FALSE(manager->paused());

    // While paused the manager stays paused.
    manager->setPaused(true, {});
    before = manager->urlSession();
    OVDownloadManager::setAllowCellularDownloads(false);
    // Nothing is running this time, so there is no resume data to wait for and one step of 0.6
    // seconds passes the delay.
    clock.advance(0.6);
    fnd::RunLoop::main().runPending();
    EXPECT_NE(manager->urlSession(), before);
    EXPECT_FALSE(manager->urlSession()->configuration().allowsCellularAccess);
    EXPECT_TRUE(manager->paused());
    server->gate("itemDownload.stall").release();
}

// The transfer runs over HTTPS to the same server in both rounds, but only the first gives the
// connection the server's own pin. Without a match the transfer ends with a message and no bytes.
TEST_F(DownloadManagerTransferTest, HttpsTransfersNeedThePinnedCertificate)
{
    for (bool pinned : {true, false}) {
        SCOPED_TRACE(pinned ? "pinned certificate" : "another certificate");
        auto connection = record(pinned ? "conn-pinned" : "conn-other");
        connection->setCertificateHash(pinned ? server->pin() : std::string(40, '0'));
        auto manager = OVDownloadManager::make(connection);
        manager->activeItems() = {item("v-1")};
        testing_support::ConsoleCapture console;
        // Holds the task and not the slot, because the checks below read the task after it has
        // ended, when the manager may already have let go of it.
        auto task = runningSlot(*manager, "v-1", "https")->task();
        // A refused transfer reaches Completed as well, so this state alone says nothing about
        // success. The message and the byte count do.
        ASSERT_TRUE(runUntil([&] { return task->state() == net::DownloadTask::State::Completed; }));
        EXPECT_EQ(console.contains("Download refused"), !pinned);
        if (pinned)
            EXPECT_EQ(task->countOfBytesReceived(), 2 << 20);
        else
            EXPECT_EQ(task->countOfBytesReceived(), 0);
        manager->urlSession()->invalidateAndCancel();
    }
}

}  // namespace

namespace {

// Plays a restart with two transfers still running in the session. The new manager ties v-1 back
// to its slot by the task number. The transfer for v-gone, which is no longer queued, is
// cancelled, and its resume data goes to the failed item.
TEST_F(DownloadManagerTransferTest, AManagerMadeAfterARestartTakesBackItsTransfers)
{
    downloads->setMode(peers::DownloadMode::stallAt(256 * 1024));
    auto before = OVDownloadManager::make(record("conn-1"));
    fnd::RunLoop::main().runPending();
    // Both items are in the queue while their transfers run (a transfer for an item nobody waits
    // for is given up).
    before->activeItems() = {item("v-1"), item("v-gone")};
    auto kept = runningSlot(*before, "v-1");
    auto orphan = runningSlot(*before, "v-gone");
    ASSERT_TRUE(runUntil([&] {
        return kept->task()->countOfBytesReceived() >= 256 * 1024 && orphan->task()->countOfBytesReceived() >= 256 * 1024;
    }));
    // The progress reports of the writes so far have their turn.
    fnd::RunLoop::main().runUntil([] { return false; }, 0.2);
    // The failed item has an error but no resume data, so the wait after the restart can end only
    // with data taken from the running transfer.
    auto gone = item("v-gone");
    gone->setError(fnd::Error::make("URLErrorDomain", -1005));
    before->activeItems() = {item("v-1")};
    before->failedItems() = {gone};
    // The list is written out in full, so the saved file holds both slots whatever the manager's
    // own passes did to it before.
    before->downloadStates() = {kept, orphan};
    ASSERT_TRUE(before->save());
    const uint32_t keptId = kept->taskId();
    // Detaching leaves the transfers running for the next session with the same id. Cancelling the
    // session here would leave nothing to take back.
    before->urlSession()->detach();  // the process ends here

    auto after = OVDownloadManager::make(record("conn-1"));
    ASSERT_TRUE(runUntil([&] { return after->failedItems().size() == 1 && after->failedItems()[0]->resumeData(); }));
    ASSERT_EQ(after->downloadStates().size(), 1u);
    // The same number in the slot and in its task shows that the running transfer was taken over
    // and no new one started for v-1.
    EXPECT_EQ(after->downloadStates()[0]->taskId(), keptId);
    ASSERT_TRUE(after->downloadStates()[0]->task());
    EXPECT_EQ(after->downloadStates()[0]->task()->taskIdentifier(), keptId);
    // The bytes that had arrived before the restart are kept, so a retry of v-gone does not have
    // to begin at 0.
    EXPECT_GE(OVURLSessionTaskResumeData(*after->failedItems()[0]->resumeData()).bytesReceived(), 256 * 1024);
    server->gate("itemDownload.stall").release();
}

}  // namespace
