/*
 * Exercises a process-wide password store through add, query, update and remove, then checks the
 * file behind it when it is reloaded, damaged, unwritable or written from several threads. Items
 * are built by item() and looked up by byItem(), and results are judged by status code and by the
 * stored bytes. resetForTesting() drops the loaded state but leaves the file, so tests call it in
 * mid-run to make the next lookup come from disk. A new test home, by contrast, starts with no
 * items.
 */
#include "Platform/Security/Keychain.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/FileUtil.h"
#include "Platform/Foundation/Paths.h"
#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kConn = 0x636F6E6E;
constexpr uint32_t kOther = 0x61626364;  // "abcd"

fnd::Data bytes(const std::string& s) { return fnd::Data(s.begin(), s.end()); }

// The service is used as the label too, which is why a later update can match on the label
// "conn-1".
sec::GenericPassword item(const std::string& service, const std::string& account, uint32_t type,
                          const std::string& value)
{
    return sec::GenericPassword{service, account, service, type, bytes(value)};
}

// Account, service and type are assigned even when they are empty strings, while the label stays
// untouched. A query meant to leave a field open, such as one by type alone, has to be built by
// hand.
sec::KeychainQuery byItem(const std::string& account, const std::string& service, uint32_t type)
{
    sec::KeychainQuery q;
    q.account = account;
    q.service = service;
    q.type = type;
    return q;
}

// The mask drops the file-type bits, so the result compares directly with 0600 or 0700. If stat
// fails, the test goes on with the zeroed struct and the returned mode is 0, so the caller's
// comparison fails as well.
mode_t modeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

class KeychainTest : public ::testing::Test {
protected:
    // Resetting before and after each test keeps loaded items from leaking in from an earlier test
    // or out to a later one.
    void SetUp() override { sec::Keychain::resetForTesting(); }
    void TearDown() override { sec::Keychain::resetForTesting(); }
    sec::Keychain& keychain() { return sec::Keychain::shared(); }
};

TEST_F(KeychainTest, FourCharCodeHasTheFirstLetterInTheHighByte)
{
    // 'c' is 0x63, 'o' 0x6F and 'n' 0x6E, so "conn" packs to 0x636F6E6E. Being a static_assert, a
    // wrong byte order stops the build instead of failing at run time.
    static_assert(sec::fourCharCode("conn") == kConn);
    static_assert(sec::fourCharCode("abcd") == kOther);
}

TEST_F(KeychainTest, AddThenQueryAttributesAndData)
{
    // The label differs from the service here, unlike in item(), so returning one in place of the
    // other would be noticed.
    ASSERT_EQ(keychain().add({"conn-1", "bob", "conn-1 label", kConn, bytes("HASH")}), sec::kStatusSuccess);

    sec::GenericPassword attributes;
    ASSERT_EQ(keychain().copyAttributes(byItem("bob", "conn-1", kConn), &attributes), sec::kStatusSuccess);
    EXPECT_EQ(attributes.service, "conn-1");
    EXPECT_EQ(attributes.account, "bob");
    EXPECT_EQ(attributes.label, "conn-1 label");
    EXPECT_EQ(attributes.type, kConn);
    EXPECT_TRUE(attributes.value.empty()) << "an attribute query must not hand out the secret";

    fnd::Data value;
    ASSERT_EQ(keychain().copyData(byItem("bob", "conn-1", kConn), &value), sec::kStatusSuccess);
    EXPECT_EQ(value, bytes("HASH"));
}

TEST_F(KeychainTest, StatusCodes)
{
    ASSERT_EQ(keychain().add(item("conn-1", "", kConn, "A")), sec::kStatusSuccess);
    fnd::Data value;

    // Same service and account is the same item, whatever the other attributes.
    EXPECT_EQ(keychain().add(item("conn-1", "", kConn, "B")), sec::kStatusDuplicateItem);
    EXPECT_EQ(keychain().add(item("conn-1", "", kOther, "B")), sec::kStatusDuplicateItem);
    // Another account or service is another item.
    EXPECT_EQ(keychain().add(item("conn-1", "bob", kConn, "C")), sec::kStatusSuccess);
    EXPECT_EQ(keychain().add(item("conn-2", "", kConn, "D")), sec::kStatusSuccess);

    struct Case {
        const char* name;
        sec::KeychainQuery query;
        sec::Status status;
    };
    const Case cases[] = {
        {"match", byItem("", "conn-1", kConn), sec::kStatusSuccess},
        {"other account", byItem("alice", "conn-1", kConn), sec::kStatusItemNotFound},
        {"other service", byItem("", "conn-3", kConn), sec::kStatusItemNotFound},
        {"other type", byItem("", "conn-1", kOther), sec::kStatusItemNotFound},
        {"empty query", sec::KeychainQuery{}, sec::kStatusParam},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lookups must report the same status for a query, and the attribute lookup takes a
        // null output when only the status matters.
        EXPECT_EQ(keychain().copyAttributes(c.query, nullptr), c.status);
        EXPECT_EQ(keychain().copyData(c.query, &value), c.status);
        if (c.status == sec::kStatusSuccess) {
            // "A" also proves that the two refused adds left the first value alone, and that bob's
            // "C" under the same service was not picked.
            EXPECT_EQ(value, bytes("A"));
        }
    }
    // A query that sets no field is refused instead of matching everything, so a forgotten
    // criterion cannot rewrite or empty the whole store.
    EXPECT_EQ(keychain().update(sec::KeychainQuery{}, bytes("X")), sec::kStatusParam);
    EXPECT_EQ(keychain().remove(sec::KeychainQuery{}), sec::kStatusParam);
    EXPECT_EQ(keychain().remove(byItem("nobody", "conn-1", kConn)), sec::kStatusItemNotFound);
}

TEST_F(KeychainTest, UpdateFindsTheItemByServiceLabelAccountAndType)
{
    ASSERT_EQ(keychain().add(item("conn-1", "bob", kConn, "OLD")), sec::kStatusSuccess);
    ASSERT_EQ(keychain().add(item("conn-1", "alice", kConn, "ALICE")), sec::kStatusSuccess);

    sec::KeychainQuery q = byItem("bob", "conn-1", kConn);
    // Account, service and type all fit bob's item, so the miss can only come from the label: once
    // set, it takes part in the match.
    q.label = "wrong label";
    EXPECT_EQ(keychain().update(q, bytes("NEW")), sec::kStatusItemNotFound);

    q.label = "conn-1";
    EXPECT_EQ(keychain().update(q, bytes("NEW")), sec::kStatusSuccess);

    fnd::Data value;
    ASSERT_EQ(keychain().copyData(byItem("bob", "conn-1", kConn), &value), sec::kStatusSuccess);
    EXPECT_EQ(value, bytes("NEW"));
    // Alice's item shares service, label and type with bob's. Only the account tells them apart,
    // so an update that ignored it could change her value.
    ASSERT_EQ(keychain().copyData(byItem("alice", "conn-1", kConn), &value), sec::kStatusSuccess);
    EXPECT_EQ(value, bytes("ALICE"));
}

TEST_F(KeychainTest, DeleteByItemByServiceAndByType)
{
    struct Case {
        const char* name;
        sec::KeychainQuery query;
        std::vector<std::string> remaining;  // "service/account" still found afterwards
    };
    // The account is left unset, so this query covers both the empty account and "bob" under
    // "conn-1". byType leaves the service open too and reaches across "conn-1" and "conn-2".
    sec::KeychainQuery byService;
    byService.service = "conn-1";
    byService.type = kConn;
    sec::KeychainQuery byType;
    byType.type = kConn;
    const Case cases[] = {
        {"account, service and type", byItem("bob", "conn-1", kConn), {"conn-1/", "conn-2/", "other/"}},
        {"service and type", byService, {"conn-2/", "other/"}},
        {"type", byType, {"other/"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping the loaded state would not be enough, since the file would bring the previous
        // case's items back. The new environment gives each case an empty store, so the four adds
        // cannot collide as duplicates.
        sec::Keychain::resetForTesting();
        testing_support::resetEnvironment();
        ASSERT_EQ(keychain().add(item("conn-1", "", kConn, "1")), sec::kStatusSuccess);
        ASSERT_EQ(keychain().add(item("conn-1", "bob", kConn, "2")), sec::kStatusSuccess);
        ASSERT_EQ(keychain().add(item("conn-2", "", kConn, "3")), sec::kStatusSuccess);
        ASSERT_EQ(keychain().add(item("other", "", kOther, "4")), sec::kStatusSuccess);

        // One call has to delete every match, not just the first: the "type" case covers three
        // items, and the second call must already find none.
        EXPECT_EQ(keychain().remove(c.query), sec::kStatusSuccess);
        EXPECT_EQ(keychain().remove(c.query), sec::kStatusItemNotFound) << "nothing left to delete";

        std::vector<std::string> found;
        // Each key splits at the slash: "conn-1/" asks for an empty account, "conn-1/bob" for bob.
        // Hits are collected in the order of this list, so the expected lists must follow the same
        // order.
        for (const char* key : {"conn-1/", "conn-1/bob", "conn-2/", "other/"}) {
            std::string k = key;
            auto slash = k.find('/');
            sec::KeychainQuery q;
            // The type stays unset, so one query form finds items of both types.
            q.service = k.substr(0, slash);
            q.account = k.substr(slash + 1);
            if (keychain().copyAttributes(q, nullptr) == sec::kStatusSuccess) found.push_back(k);
        }
        EXPECT_EQ(found, c.remaining);
    }
}

TEST_F(KeychainTest, PersistsInAPrivateFileWrittenAtomically)
{
    ASSERT_EQ(keychain().add(item("conn-1", "bob", kConn, "HASH-1")), sec::kStatusSuccess);
    // The length 9 counts the zero byte, 0xff and the seven characters of " binary". Without it
    // the string would be empty. The space also ends the hex escape, which would otherwise swallow
    // the "b".
    ASSERT_EQ(keychain().add(item("conn-2", "", kConn, std::string("\0\xff binary", 9))), sec::kStatusSuccess);

    const std::string path = sec::Keychain::storePath();
    // rfind with position 0 can match only at the start, so this is a prefix test: the store must
    // lie inside the keychain folder.
    EXPECT_EQ(path.rfind(fnd::Paths::keychain() + "/", 0), 0u) << path;
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(fnd::Paths::keychain()), 0700);
    // Only the store itself: no temporary file left behind.
    EXPECT_EQ(fnd::File::list(fnd::Paths::keychain()).size(), 1u);

    // A fresh process reads the same items back.
    sec::Keychain::resetForTesting();
    fnd::Data value;
    ASSERT_EQ(keychain().copyData(byItem("bob", "conn-1", kConn), &value), sec::kStatusSuccess);
    EXPECT_EQ(value, bytes("HASH-1"));
    ASSERT_EQ(keychain().copyData(byItem("", "conn-2", kConn), &value), sec::kStatusSuccess);
    EXPECT_EQ(value, bytes(std::string("\0\xff binary", 9)));

    // Deletion is persistent too, and the mode survives a rewrite.
    ASSERT_EQ(keychain().remove(byItem("bob", "conn-1", kConn)), sec::kStatusSuccess);
    EXPECT_EQ(modeOf(path), 0600);
    // Dropping the loaded state first makes the miss below prove that the deletion reached the
    // file.
    sec::Keychain::resetForTesting();
    EXPECT_EQ(keychain().copyAttributes(byItem("bob", "conn-1", kConn), nullptr), sec::kStatusItemNotFound);
}

TEST_F(KeychainTest, FollowsTheSandboxHome)
{
    ASSERT_EQ(keychain().add(item("conn-1", "", kConn, "FIRST HOME")), sec::kStatusSuccess);
    uint64_t before = keychain().generation();
    // Remembered so that the test can return to this home after the switch.
    std::string firstHome = testing_support::testHome();

    testing_support::resetEnvironment();
    // This test does not reset the store itself between the two homes: the lookup has to follow
    // the new one and must not answer from the items of the first.
    EXPECT_EQ(keychain().copyAttributes(byItem("", "conn-1", kConn), nullptr), sec::kStatusItemNotFound);
    EXPECT_NE(keychain().generation(), before) << "a switch of home must invalidate caches in front of the store";

    // Finding the item again shows that the switch left the first home's file in place.
    fnd::Paths::setHomeForTesting(firstHome);
    EXPECT_EQ(keychain().copyAttributes(byItem("", "conn-1", kConn), nullptr), sec::kStatusSuccess);
}

TEST_F(KeychainTest, GenerationChangesOnEveryWriteOnly)
{
    ASSERT_EQ(keychain().add(item("conn-1", "", kConn, "A")), sec::kStatusSuccess);
    uint64_t g = keychain().generation();
    // Status codes are ignored for the read and the refused add, because only their effect on the
    // counter matters: it must stay at g.
    keychain().copyData(byItem("", "conn-1", kConn), nullptr);
    keychain().add(item("conn-1", "", kConn, "A"));  // a duplicate writes nothing
    EXPECT_EQ(keychain().generation(), g);
    ASSERT_EQ(keychain().update(byItem("", "conn-1", kConn), bytes("B")), sec::kStatusSuccess);
    // Only a difference is required, not an increase, so a cache should compare generations for
    // equality and not rely on their order.
    EXPECT_NE(keychain().generation(), g);
}

TEST_F(KeychainTest, CorruptStoreIsMovedAsideAndSecretsStayOutOfTheLog)
{
    // The lock keeps the vector consistent should console lines arrive from more than one thread.
    std::mutex mutex;
    std::vector<std::string> lines;
    fnd::Console::setCaptureHook([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });

    ASSERT_EQ(keychain().add(item("conn-1", "", kConn, "SECRET-HASH-VALUE")), sec::kStatusSuccess);
    const std::string path = sec::Keychain::storePath();
    auto stored = fnd::File::read(path);
    ASSERT_TRUE(stored);
    // Cut the file inside the value: a torn or damaged store.
    fnd::Data damaged(stored->begin(), stored->end() - 4);
    ASSERT_TRUE(fnd::File::writeAtomically(path, damaged, 0600));

    // The damage was done on disk behind the store's back. The reset makes the next lookup load
    // the shortened file.
    sec::Keychain::resetForTesting();
    // A damaged store reads as empty instead of giving an error of its own. The bytes are kept:
    // the original path is gone, and the folder's one file carries ".corrupt-" in its name.
    EXPECT_EQ(keychain().copyAttributes(byItem("", "conn-1", kConn), nullptr), sec::kStatusItemNotFound);
    EXPECT_FALSE(fnd::File::exists(path));
    auto names = fnd::File::list(fnd::Paths::keychain());
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0].find(".corrupt-"), std::string::npos) << names[0];

    // The store works again from empty.
    EXPECT_EQ(keychain().add(item("conn-1", "", kConn, "SECRET-HASH-VALUE")), sec::kStatusSuccess);
    EXPECT_EQ(modeOf(path), 0600);

    // The hook comes off first, because the checks below read the lines without taking the mutex.
    fnd::Console::clearCaptureHook();
    ASSERT_FALSE(lines.empty()) << "the damaged store must be reported";
    // "SECRET" is only the beginning of the stored value, so a line that logs the value in part,
    // up to that point, is caught too.
    for (const auto& line : lines) EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
}

TEST_F(KeychainTest, FailedWriteIsReportedAndChangesNothing)
{
    ASSERT_EQ(keychain().add(item("conn-1", "", kConn, "A")), sec::kStatusSuccess);
    // A plain file where the folder should be: no write can succeed, even for root.
    const std::string folder = fnd::Paths::keychain();
    std::string aside = folder + ".away";
    // The folder is moved and not deleted, so it can be put back at the end. Taking away write
    // permission would not do, since root may ignore the mode bits.
    ASSERT_EQ(::rename(folder.c_str(), aside.c_str()), 0);
    ASSERT_TRUE(fnd::File::writeAtomically(folder, std::string_view("not a folder"), 0600));

    // The failed add and update must leave nothing behind. There is no reset after them, so the
    // lookups below would show an item or value that was changed in memory and not rolled back
    // when the write failed: "conn-2" must be missing and "conn-1" still hold "A".
    EXPECT_EQ(keychain().add(item("conn-2", "", kConn, "B")), sec::kStatusIO);
    EXPECT_EQ(keychain().update(byItem("", "conn-1", kConn), bytes("C")), sec::kStatusIO);
    fnd::Data value;
    EXPECT_EQ(keychain().copyAttributes(byItem("", "conn-2", kConn), nullptr), sec::kStatusItemNotFound);
    ASSERT_EQ(keychain().copyData(byItem("", "conn-1", kConn), &value), sec::kStatusSuccess);
    EXPECT_EQ(value, bytes("A"));

    ::unlink(folder.c_str());
    ::rename(aside.c_str(), folder.c_str());
}

TEST_F(KeychainTest, ConcurrentWritersLoseNothing)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 12;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The 4 x 12 = 48 service names are all different, so no add can be refused as a
        // duplicate. Results are ignored inside the threads, and a lost item shows up in the check
        // after the join.
        threads.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i) {
                std::string service = "conn-" + std::to_string(t) + "-" + std::to_string(i);
                keychain().add(item(service, "", kConn, service));
                // Reading between the writes makes lookups overlap with the other threads' adds.
                keychain().copyData(byItem("", service, kConn), nullptr);
            }
        });
    }
    for (auto& th : threads) th.join();

    // Reloading from disk is the point of the test: if one writer saved a file without another's
    // item, that item would be missing here even if it had been in memory.
    sec::Keychain::resetForTesting();
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kPerThread; ++i) {
            std::string service = "conn-" + std::to_string(t) + "-" + std::to_string(i);
            fnd::Data value;
            ASSERT_EQ(keychain().copyData(byItem("", service, kConn), &value), sec::kStatusSuccess) << service;
            // Each value is its own service name, so a value stored under the wrong item is
            // noticed as well.
            EXPECT_EQ(value, bytes(service));
        }
    }
}

}  // namespace
