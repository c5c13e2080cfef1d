/*
 * Checks how passwords are hashed, stored, looked up and asked for, from the keychain helper up to
 * the prompt. A password typed into the alert is hashed with the server's salt, the hash goes to
 * the keychain under connection id and account, and the user name goes to the user defaults; a
 * later lookup joins the two again or takes a fallback. The manager, keychain, defaults and alert
 * presenter are shared by the whole process, so each test starts and ends with a reset. Prompt
 * tests open an alert, answer it through the presenter and then check the waiting blocks, whose
 * argument is true for a cancelled prompt.
 */
#include "Source/connection/OVKeychainUtils.h"
#include "Source/connection/OVPasswordManager.h"

#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Security/Keychain.h"
#include "Platform/UI/Alert.h"
#include "Server/Foundation/PasswordDerivation.h"
#include "Source/connection/OVError.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kConn = kOVPasswordManagerKeychainType;

// A server salt and the hashes it gives, computed once (the first stage is deliberately slow).
const std::string kSalt = "server-salt";

// Works out the expected hash straight from the derivation functions, without the manager. The
// first stage hashes the password and the second hashes that result with the salt; passing
// std::nullopt as the salt stops after the first.
std::string hashOf(const std::string& password, const std::optional<std::string>& salt = kSalt)
{
    using Orvane::Foundation::String;
    String h = Orvane::Foundation::encryptPassword(String(password));
    if (salt) h = Orvane::Foundation::encryptPassword(h, String(*salt));
    return h.str();
}

// A missing error reads as 0, so a test expecting a code fails with a readable comparison instead
// of dereferencing null.
int64_t codeOf(const fnd::ErrorPtr& e) { return e ? e->code : 0; }

class PasswordTest : public ::testing::Test {
protected:
    // Resetting before the test as well as after it keeps out anything that code outside this
    // fixture left in the shared objects.
    void SetUp() override { reset(); }
    void TearDown() override
    {
        // The hook holds a pointer to this fixture, so it has to go before the fixture does; a
        // later console line would otherwise be written into a destroyed object.
        fnd::Console::clearCaptureHook();
        reset();
    }
    static void reset()
    {
        OVPasswordManager::resetForTesting();
        ui::AlertPresenter::shared().reset();
    }

    std::shared_ptr<OVPasswordManager> manager() { return OVPasswordManager::instance(); }
    ui::AlertPresenter& presenter() { return ui::AlertPresenter::shared(); }

    // Records every console line.
    void captureConsole()
    {
        fnd::Console::setCaptureHook([this](const std::string& line) {
            // The lock lets a line arrive from another thread while a test is reading the list.
            std::lock_guard lock(consoleMutex_);
            console_.push_back(line);
        });
    }
    std::vector<std::string> consoleLines()
    {
        // The copy is made under the lock, so callers can walk through the lines without holding
        // it.
        std::lock_guard lock(consoleMutex_);
        return console_;
    }

private:
    std::mutex consoleMutex_;
    std::vector<std::string> console_;
};

// ---------------------------------------------------------------------------------------------
// OVKeychainUtils

TEST_F(PasswordTest, CacheKeyText)
{
    // The key is the user name, five dashes, the service, four dashes and the type in decimal. An
    // empty user name leaves the dashes in front, and a missing service is written as "(null)",
    // which the next check shows.
    EXPECT_EQ(OVKeychainUtils::keychainCacheKeyForUserName("bob", "conn-1", kConn), "bob-----conn-1----1668247150");
    EXPECT_EQ(OVKeychainUtils::keychainCacheKeyForUserName("", std::nullopt, 7), "-----(null)----7");
}

TEST_F(PasswordTest, ReadAndStoreThroughTheKeychain)
{
    fnd::ErrorPtr error;
    // The empty text is a valid account, the one used for single-user passwords. Only a missing
    // value is refused as an argument.
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn, &error), std::nullopt);
    EXPECT_EQ(error, nullptr) << "a missing item is no error";

    ASSERT_TRUE(OVKeychainUtils::storeUserName("", "HASH-1", "conn-1", kConn, true, &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn), "HASH-1");

    // The item carries the five attributes.
    sec::GenericPassword attributes;
    sec::KeychainQuery q;
    // The service alone is enough to find the item, because conn-1 has just one at this point.
    q.service = "conn-1";
    ASSERT_EQ(sec::Keychain::shared().copyAttributes(q, &attributes), sec::kStatusSuccess);
    EXPECT_EQ(attributes.account, "");
    EXPECT_EQ(attributes.label, "conn-1");
    EXPECT_EQ(attributes.type, kConn);

    // Without updating, an existing password stays; with it, it is replaced.
    ASSERT_TRUE(OVKeychainUtils::storeUserName("", "HASH-2", "conn-1", kConn, false));
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn), "HASH-1");
    ASSERT_TRUE(OVKeychainUtils::storeUserName("", "HASH-2", "conn-1", kConn, true));
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn), "HASH-2");

    // Storing the same password again writes nothing.
    uint64_t generation = sec::Keychain::shared().generation();
    ASSERT_TRUE(OVKeychainUtils::storeUserName("", "HASH-2", "conn-1", kConn, true));
    // Reading the password back could not tell a skipped write from a repeated one; the unchanged
    // generation can.
    EXPECT_EQ(sec::Keychain::shared().generation(), generation);
}

TEST_F(PasswordTest, MissingArgumentsGiveMinus2000)
{
    using U = OVKeychainUtils;
    // These cases need a value that is absent. An empty string would not do, since an empty user
    // name is accepted.
    const std::optional<std::string> none;
    struct Case {
        const char* name;
        // Reads return an optional and the other calls a bool. Converting the optional to bool
        // lets one table and one loop check them all for failure.
        std::function<bool(fnd::ErrorPtr*)> call;
    };
    const Case cases[] = {
        {"read without user", [&](auto* e) { return bool(U::getPasswordForUserName(none, "s", kConn, e)); }},
        {"read without service", [&](auto* e) { return bool(U::getPasswordForUserName("u", none, kConn, e)); }},
        {"store without user", [&](auto* e) { return U::storeUserName(none, "p", "s", kConn, true, e); }},
        {"store without password", [&](auto* e) { return U::storeUserName("u", none, "s", kConn, true, e); }},
        {"store without service", [&](auto* e) { return U::storeUserName("u", "p", none, kConn, true, e); }},
        {"delete without user", [&](auto* e) { return U::deleteItemForUserName(none, "s", kConn, e); }},
        {"delete without service", [&](auto* e) { return U::deleteItemForUserName("u", none, kConn, e); }},
        {"delete service without service", [&](auto* e) { return U::deleteItemsForServiceName(none, kConn, e); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh error for each case ensures that a code left by the previous call cannot satisfy
        // the checks.
        fnd::ErrorPtr error;
        EXPECT_FALSE(c.call(&error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain, kOVKeychainUtilsErrorDomain);
        EXPECT_EQ(error->code, -2000);
        EXPECT_FALSE(c.call(nullptr)) << "a null error argument is allowed";
    }
}

TEST_F(PasswordTest, DeletesReportTheKeychainStatus)
{
    // The three items differ in account or service so that each wider delete has a survivor to
    // check: deleting bob leaves the empty account of conn-1, deleting conn-1 leaves conn-2, and
    // deleting by type leaves nothing.
    ASSERT_TRUE(OVKeychainUtils::storeUserName("", "A", "conn-1", kConn, true));
    ASSERT_TRUE(OVKeychainUtils::storeUserName("bob", "B", "conn-1", kConn, true));
    ASSERT_TRUE(OVKeychainUtils::storeUserName("", "C", "conn-2", kConn, true));
    // Read through the cache first: a delete must not leave a stale answer behind.
    ASSERT_EQ(OVKeychainUtils::getPasswordForUserName("bob", "conn-1", kConn), "B");

    fnd::ErrorPtr error;
    EXPECT_TRUE(OVKeychainUtils::deleteItemForUserName("bob", "conn-1", kConn, &error));
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("bob", "conn-1", kConn), std::nullopt);
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn), "A");

    // Deleting what is already gone is a failure with a status, not a silent success, so callers
    // that don't care must ignore the result themselves.
    EXPECT_FALSE(OVKeychainUtils::deleteItemForUserName("bob", "conn-1", kConn, &error));
    EXPECT_EQ(codeOf(error), sec::kStatusItemNotFound);

    EXPECT_TRUE(OVKeychainUtils::deleteItemsForServiceName("conn-1", kConn, &error));
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn), std::nullopt);
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-2", kConn), "C");

    EXPECT_TRUE(OVKeychainUtils::deleteItemsOfType(kConn, &error));
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-2", kConn), std::nullopt);
    // The same holds for a delete by type once no item of that type is left.
    EXPECT_FALSE(OVKeychainUtils::deleteItemsOfType(kConn, &error));
    EXPECT_EQ(codeOf(error), sec::kStatusItemNotFound);
}

TEST_F(PasswordTest, UnreadableDataIsMinus1999UntilTheNextStoreReplacesIt)
{
    // An item whose value is no UTF-8 text.
    ASSERT_EQ(sec::Keychain::shared().add({"conn-1", "", "conn-1", kConn, fnd::Data{0xff, 0xfe}}),
              sec::kStatusSuccess);
    fnd::ErrorPtr error;
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn, &error), std::nullopt);
    EXPECT_EQ(codeOf(error), -1999);
    // The failed read is remembered as absent: no second keychain query, no error.
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn, &error), std::nullopt);
    // The variable still held the -1999 error from the first read, so null here also shows that a
    // read without an error clears it.
    EXPECT_EQ(error, nullptr);

    // Storing replaces the damaged item.
    ASSERT_TRUE(OVKeychainUtils::storeUserName("", "GOOD", "conn-1", kConn, false, &error));
    // The store was made with updating off and still replaced the item: that flag protects a
    // readable password, not one that cannot be decoded.
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn), "GOOD");
}

TEST_F(PasswordTest, CacheNeverHidesAChangeOfTheKeychain)
{
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn), std::nullopt);  // cached absent
    // Added directly to the keychain, past OVKeychainUtils, as another writer would do it. A cache
    // that trusted its remembered "absent" would still answer with nothing on the next line.
    ASSERT_EQ(sec::Keychain::shared().add({"conn-1", "", "conn-1", kConn, fnd::Data{'X'}}), sec::kStatusSuccess);
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("", "conn-1", kConn), "X");
}

// ---------------------------------------------------------------------------------------------
// OVPasswordManager: hashing, user names, credentials

TEST_F(PasswordTest, EncryptPaswordChainsTheTwoStages)
{
    auto m = manager();
    // No password gives no hash, even when there is a salt. An empty password is different: it is
    // hashed like any other text.
    EXPECT_EQ(m->encryptPasword(std::nullopt, kSalt), std::nullopt);
    EXPECT_EQ(m->encryptPasword("secret", std::nullopt), hashOf("secret", std::nullopt));
    std::string salted = *m->encryptPasword("secret", kSalt);
    EXPECT_EQ(salted, hashOf("secret"));
    EXPECT_EQ(salted.size(), 64u);
    EXPECT_NE(salted, hashOf("secret", std::nullopt));
}

TEST_F(PasswordTest, UserNamesLiveInUserDefaults)
{
    auto m = manager();
    m->setUserName("bob", "conn-1");
    m->setUserName("", "conn-2");
    // Without a connection id there is no key to store the name under, so this call writes nothing
    // and the dictionary holds two entries after three calls.
    m->setUserName("ignored", std::nullopt);

    fnd::Value stored = fnd::UserDefaults::standard().object("connectionUserName");
    ASSERT_TRUE(stored.isDictionary());
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored["conn-1"].asString(), "bob");
    EXPECT_TRUE(stored["conn-2"].isString());

    // Written to the preferences file, not just kept in memory.
    fnd::UserDefaults::resetStandardForTesting();
    EXPECT_EQ(m->userNameForConnectionId("conn-1"), "bob");
    EXPECT_EQ(m->userNameForConnectionId("conn-2"), "") << "the empty text is a stored user name";
    EXPECT_EQ(m->userNameForConnectionId("conn-3"), std::nullopt);

    // A missing name removes the connection's entry, whereas the empty text would have been kept
    // as a name. The other connection's entry must survive the rewrite.
    m->setUserName(std::nullopt, "conn-1");
    EXPECT_EQ(m->userNameForConnectionId("conn-1"), std::nullopt);
    EXPECT_EQ(m->userNameForConnectionId("conn-2"), "");
}

// The mode picks the keychain account: false reads the empty one, true the stored name, and
// unknown the stored name or, without one, the empty account. The fallback is used when that finds
// nothing. With "bob" stored and both H0 and H1 in the keychain, mode false gives H0 without a
// user name, while true gives H1 for "bob".
TEST_F(PasswordTest, CredentialsByModeStoredNameAndFallback)
{
    auto m = manager();
    auto fallback = std::make_shared<OVPasswordManagerCredentials>(std::string("url-user"), "URL-HASH");

    struct Case {
        const char* name;
        std::optional<std::string> storedUserName;  // in "connectionUserName"
        std::vector<std::pair<std::string, std::string>> items;  // account -> hash in the keychain
        bool withFallback;
        std::optional<bool> mode;
        // Expected: nullptr, or the user name and hash.
        bool found;
        std::optional<std::string> userName;
        std::string password;
    };
    const Case cases[] = {
        {"single-user mode reads the empty account", "bob", {{"", "H0"}, {"bob", "H1"}}, false, false, true,
         std::nullopt, "H0"},
        {"multi-user mode reads the stored name", "bob", {{"", "H0"}, {"bob", "H1"}}, false, true, true, "bob", "H1"},
        {"unknown mode reads the stored name", "bob", {{"", "H0"}, {"bob", "H1"}}, false, std::nullopt, true, "bob",
         "H1"},
        {"unknown mode without a name reads the empty account", std::nullopt, {{"", "H0"}}, false, std::nullopt,
         true, std::nullopt, "H0"},
        {"multi-user mode without a name skips the keychain", std::nullopt, {{"", "H0"}}, false, true, false,
         std::nullopt, ""},
        {"multi-user mode without a name takes the fallback", std::nullopt, {{"", "H0"}}, true, true, true,
         "url-user", "URL-HASH"},
        {"stored password wins over the fallback", std::nullopt, {{"", "H0"}}, true, false, true, std::nullopt,
         "H0"},
        {"nothing stored gives the fallback", "bob", {}, true, true, true, "url-user", "URL-HASH"},
        {"nothing at all", "bob", {}, false, std::nullopt, false, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come first in each round: it clears the user name, keychain items and fallback of
        // the previous case, any of which could change the result of this one.
        m->removeCredentialsForAllConnections();
        if (c.storedUserName) m->setUserName(c.storedUserName, "conn-1");
        // The hashes are stored through the helper rather than the manager, because the manager's
        // own store would also overwrite the user name set just above.
        for (const auto& [account, hash] : c.items)
            ASSERT_TRUE(OVKeychainUtils::storeUserName(account, hash, "conn-1", kConn, true));
        if (c.withFallback) m->setFallbackCredentials(fallback, "conn-1");

        auto credentials = m->credentialsForConnectionId("conn-1", c.mode);
        // Compares presence before touching the result, so a wrongly missing one ends the test
        // here instead of being dereferenced.
        ASSERT_EQ(credentials != nullptr, c.found);
        if (!credentials) continue;
        EXPECT_EQ(credentials->userName(), c.userName);
        EXPECT_EQ(credentials->password(), c.password);
    }
}

TEST_F(PasswordTest, StoreAndRemoveCredentials)
{
    auto m = manager();
    m->storeUserName(std::nullopt, "H-SINGLE", "conn-1");
    m->storeUserName("alice", "H-ALICE", "conn-2");
    m->storeUserName("", "H-OTHER", "conn-3");
    // conn-2 now has both a stored password and a fallback. The stored one must win in the lookup
    // below, and after the removal neither may come back.
    m->setFallbackCredentials(std::make_shared<OVPasswordManagerCredentials>(std::nullopt, "F"), "conn-2");

    EXPECT_EQ(m->userNameForConnectionId("conn-1"), "") << "a missing user name is stored as the empty text";
    auto c1 = m->credentialsForConnectionId("conn-1", std::nullopt);
    ASSERT_TRUE(c1);
    // The user defaults hold the empty text for this connection, but credentials read from the
    // empty account report no user name at all.
    EXPECT_EQ(c1->userName(), std::nullopt);
    EXPECT_EQ(c1->password(), "H-SINGLE");
    auto c2 = m->credentialsForConnectionId("conn-2", true);
    ASSERT_TRUE(c2);
    EXPECT_EQ(c2->userName(), "alice");
    EXPECT_EQ(c2->password(), "H-ALICE");

    // Storing the same hash again writes the keychain once only.
    uint64_t generation = sec::Keychain::shared().generation();
    m->storeUserName("alice", "H-ALICE", "conn-2");
    // An equal generation means the repeated store left the keychain untouched.
    EXPECT_EQ(sec::Keychain::shared().generation(), generation);

    m->removeCredentialsForConnectionId("conn-2");
    EXPECT_EQ(m->userNameForConnectionId("conn-2"), std::nullopt);
    EXPECT_EQ(m->credentialsForConnectionId("conn-2", std::nullopt), nullptr) << "the fallback goes too";
    EXPECT_EQ(OVKeychainUtils::getPasswordForUserName("alice", "conn-2", kConn), std::nullopt);
    EXPECT_TRUE(m->credentialsForConnectionId("conn-1", std::nullopt)) << "other connections keep theirs";

    // conn-4 has nothing but a fallback, so its lookup after the removal shows that fallbacks are
    // cleared along with the stored credentials.
    m->setFallbackCredentials(std::make_shared<OVPasswordManagerCredentials>(std::nullopt, "F"), "conn-4");
    m->removeCredentialsForAllConnections();
    // The whole entry is gone from the defaults; an empty dictionary left behind would fail here.
    EXPECT_TRUE(fnd::UserDefaults::standard().object("connectionUserName").isNull());
    for (const char* id : {"conn-1", "conn-3", "conn-4"})
        EXPECT_EQ(m->credentialsForConnectionId(id, std::nullopt), nullptr) << id;
}

// ---------------------------------------------------------------------------------------------
// The password prompt

TEST_F(PasswordTest, SingleUserPromptStoresTheSaltedHash)
{
    // Installed before the prompt opens so that the search at the end covers opening, answering
    // and storing.
    captureConsole();
    auto m = manager();
    // A list rather than a flag, so that a block called twice would be noticed.
    std::vector<bool> answers;
    m->displayPasswordPromptForConnectionId("conn-1", kSalt, false, [&](bool c) { answers.push_back(c); });

    auto alert = presenter().frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Authentication Required");
    EXPECT_EQ(alert->message(), "Please enter password");
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string>{"Cancel", "OK"}));
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->style(), ui::Alert::Style::SecureTextInput);
    EXPECT_EQ(m->currentPromptConnectionId(), "conn-1");
    EXPECT_EQ(m->currentPromptServerPasswordSalt(), kSalt);
    EXPECT_EQ(m->alertView(), alert);

    // The answer is handled inside this call, without running the loop: by the time it returns the
    // hash is stored, the block has run and the prompt's state is cleared.
    ASSERT_TRUE(presenter().answerFront("OK", {"typed secret"}));
    EXPECT_EQ(answers, std::vector<bool>{false});
    EXPECT_EQ(m->currentPromptConnectionId(), std::nullopt);
    EXPECT_EQ(m->alertView(), nullptr);
    EXPECT_EQ(m->numberOfWaitingBlocks(), 0u);

    auto credentials = m->credentialsForConnectionId("conn-1", false);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->userName(), std::nullopt);
    const std::string hash = hashOf("typed secret");
    EXPECT_EQ(credentials->password(), hash);

    // Neither the typed password nor its hash reaches the console.
    for (const auto& line : consoleLines()) {
        EXPECT_EQ(line.find("typed secret"), std::string::npos) << line;
        EXPECT_EQ(line.find(hash), std::string::npos) << line;
    }
}

TEST_F(PasswordTest, MultiUserPromptOffersTheStoredNameAndStoresAnEmptyPassword)
{
    auto m = manager();
    // Gives the prompt a name to offer; the answer below then has to replace both this name and
    // the old hash.
    m->storeUserName("bob", "OLD", "conn-1");
    bool called = false;
    m->displayPasswordPromptForConnectionId("conn-1", kSalt, true, [&](bool c) {
        EXPECT_FALSE(c);
        called = true;
    });
    auto alert = presenter().frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->style(), ui::Alert::Style::LoginAndPasswordInput);
    ASSERT_EQ(alert->numberOfTextFields(), 2u);
    EXPECT_EQ(alert->textFieldAtIndex(0)->text, "bob");
    EXPECT_TRUE(alert->textFieldAtIndex(1)->secure);

    // The texts are given in field order, name first and password second. With a user name present
    // an empty password is a real answer, so its salted hash is stored; in single-user mode the
    // same empty text removes the credentials.
    ASSERT_TRUE(presenter().answerFront("OK", {"alice", ""}));
    EXPECT_TRUE(called);
    EXPECT_EQ(m->userNameForConnectionId("conn-1"), "alice");
    auto credentials = m->credentialsForConnectionId("conn-1", true);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->userName(), "alice");
    EXPECT_EQ(credentials->password(), hashOf(""));
}

TEST_F(PasswordTest, EmptySingleUserAnswerRemovesAndCancelKeepsTheCredentials)
{
    auto m = manager();
    std::vector<bool> answers;
    auto record = [&](bool c) { answers.push_back(c); };

    m->storeUserName(std::nullopt, "OLD", "conn-1");
    m->displayPasswordPromptForConnectionId("conn-1", kSalt, false, record);
    // Text typed before cancelling is dropped, so the stored "OLD" must still be there afterwards.
    ASSERT_TRUE(presenter().answerFront("Cancel", {"ignored"}));
    EXPECT_EQ(answers, std::vector<bool>{true});
    ASSERT_TRUE(m->credentialsForConnectionId("conn-1", false));
    EXPECT_EQ(m->credentialsForConnectionId("conn-1", false)->password(), "OLD");

    m->displayPasswordPromptForConnectionId("conn-1", kSalt, false, record);
    // OK with an empty password counts as an answer, so the block gets false, but it deletes the
    // hash. The user name entry, stored as the empty text until now, disappears with it.
    ASSERT_TRUE(presenter().answerFront("OK", {""}));
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(m->credentialsForConnectionId("conn-1", false), nullptr);
    EXPECT_EQ(m->userNameForConnectionId("conn-1"), std::nullopt);
}

TEST_F(PasswordTest, RequestsForTheOpenConnectionShareOnePrompt)
{
    auto m = manager();
    std::vector<std::string> calls;
    // The inner block copies the name because the parameter is gone by the time the prompt is
    // answered; the list lives in the test and can be held by reference. A cancelled prompt would
    // add a "c" to the name.
    auto record = [&](std::string name) { return [&calls, name](bool c) { calls.push_back(c ? name + "c" : name); }; };
    m->displayPasswordPromptForConnectionId("conn-1", kSalt, false, record("1"));
    // This request differs in salt and mode, but it joins the alert already open for conn-1: its
    // block is added to the waiting ones and its other values do not change the prompt.
    m->displayPasswordPromptForConnectionId("conn-1", "other salt", true, record("2"));
    EXPECT_EQ(presenter().shownAlerts().size(), 1u);
    EXPECT_EQ(m->numberOfWaitingBlocks(), 2u);
    EXPECT_EQ(m->currentPromptServerPasswordSalt(), kSalt) << "the open prompt keeps its salt";

    ASSERT_TRUE(presenter().answerFront("OK", {"pw"}));
    // One answer runs both blocks, in the order in which they were registered.
    EXPECT_EQ(calls, (std::vector<std::string>{"1", "2"}));
    // The hash is made with the first request's salt; using "other salt" would give a different
    // value.
    EXPECT_EQ(m->credentialsForConnectionId("conn-1", false)->password(), hashOf("pw"));
}

TEST_F(PasswordTest, PromptForAnotherConnectionWaitsItsTurn)
{
    captureConsole();
    auto m = manager();
    std::vector<std::string> calls;
    auto block = [&](std::string name) {
        return [&calls, name](bool c) { calls.push_back(name + (c ? ":cancel" : ":ok")); };
    };

    // The order matters: B asks before C and then once more. The second request joins B's existing
    // place instead of going behind C, and its "salt-B" replaces "salt-B0" for the waiting prompt.
    m->displayPasswordPromptForConnectionId("conn-A", "salt-A", false, block("a1"));
    m->displayPasswordPromptForConnectionId("conn-B", "salt-B0", false, block("b1"));
    m->displayPasswordPromptForConnectionId("conn-C", "salt-C", true, block("c1"));
    m->displayPasswordPromptForConnectionId("conn-B", "salt-B", false, block("b2"));

    // One prompt on screen; the others wait, B's two requests sharing one place.
    EXPECT_EQ(presenter().visibleAlerts().size(), 1u);
    EXPECT_EQ(m->currentPromptConnectionId(), "conn-A");
    EXPECT_EQ(m->queuedPromptConnectionIds(), (std::vector<std::string>{"conn-B", "conn-C"}));
    bool logged = false;
    // The match must be at position 0, so the line has to begin with this text and not merely
    // contain it.
    for (const auto& line : consoleLines())
        logged |= line.find("Already displaying password prompt for different connection.") == 0;
    EXPECT_TRUE(logged);

    ASSERT_TRUE(presenter().answerFront("OK", {"pw-A"}));
    // Closing A's prompt runs A's block alone and opens the next prompt in the same call; B's
    // blocks wait for their own answer.
    EXPECT_EQ(calls, std::vector<std::string>{"a1:ok"});
    EXPECT_EQ(m->currentPromptConnectionId(), "conn-B");
    EXPECT_EQ(m->currentPromptServerPasswordSalt(), "salt-B") << "the newest request's server salt";
    EXPECT_EQ(presenter().visibleAlerts().size(), 1u);

    // One cancel answers both of B's requests and stores nothing for it.
    ASSERT_TRUE(presenter().answerFront("Cancel"));
    EXPECT_EQ(calls, (std::vector<std::string>{"a1:ok", "b1:cancel", "b2:cancel"}));
    EXPECT_EQ(m->credentialsForConnectionId("conn-B", false), nullptr);

    EXPECT_EQ(m->currentPromptConnectionId(), "conn-C");
    // C asked in multi-user mode, and the mode has to survive the wait in the queue just as its
    // salt does.
    EXPECT_EQ(presenter().frontAlert()->style(), ui::Alert::Style::LoginAndPasswordInput);
    ASSERT_TRUE(presenter().answerFront("OK", {"carol", "pw-C"}));
    EXPECT_EQ(calls, (std::vector<std::string>{"a1:ok", "b1:cancel", "b2:cancel", "c1:ok"}));

    EXPECT_EQ(m->currentPromptConnectionId(), std::nullopt);
    EXPECT_TRUE(presenter().visibleAlerts().empty());
    // Each connection used a different salt, so a prompt that took over its predecessor's would
    // show up in these hashes.
    EXPECT_EQ(m->credentialsForConnectionId("conn-A", false)->password(), hashOf("pw-A", "salt-A"));
    auto c = m->credentialsForConnectionId("conn-C", true);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->userName(), "carol");
    EXPECT_EQ(c->password(), hashOf("pw-C", "salt-C"));
}

// A block that asks again while its prompt is closing gets a new place at the end of the queue. If
// the same connection went straight back on screen, one that keeps failing would hold up all the
// others. Here the first cancel runs a1 and shows B with A queued, the second runs b1 and shows A,
// and the third runs a2.
TEST_F(PasswordTest, ARequestMadeWhileClosingQueuesBehindWaitingConnections)
{
    auto m = manager();
    std::vector<std::string> calls;
    m->displayPasswordPromptForConnectionId("conn-A", kSalt, false, [&](bool) {
        calls.push_back("a1");
        // The call failed again at once: ask again for the same connection.
        m->displayPasswordPromptForConnectionId("conn-A", kSalt, false, [&](bool) { calls.push_back("a2"); });
    });
    m->displayPasswordPromptForConnectionId("conn-B", kSalt, false, [&](bool) { calls.push_back("b1"); });

    ASSERT_TRUE(presenter().answerFront("Cancel"));
    EXPECT_EQ(m->currentPromptConnectionId(), "conn-B");
    // The repeated request waits as a separate prompt. Had it joined the one being closed, the
    // queue would be empty here.
    EXPECT_EQ(m->queuedPromptConnectionIds(), std::vector<std::string>{"conn-A"});
    ASSERT_TRUE(presenter().answerFront("Cancel"));
    EXPECT_EQ(m->currentPromptConnectionId(), "conn-A");
    ASSERT_TRUE(presenter().answerFront("Cancel"));
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1", "a2"}));
    EXPECT_TRUE(presenter().visibleAlerts().empty());
}

TEST_F(PasswordTest, PromptWithoutConnectionOrOffTheMainThreadStillAnswers)
{
    auto m = manager();
    std::vector<bool> answers;
    m->displayPasswordPromptForConnectionId(std::nullopt, kSalt, false, [&](bool c) { answers.push_back(c); });
    // With no connection to ask for, the block is told at once that the prompt was cancelled, so
    // the caller is not left waiting.
    EXPECT_EQ(answers, std::vector<bool>{true});
    EXPECT_TRUE(presenter().shownAlerts().empty());

    std::thread worker([&] {
        m->displayPasswordPromptForConnectionId("conn-1", kSalt, false, [&](bool c) { answers.push_back(c); });
    });
    // The join returns before the main loop has run, so the request must not wait for the prompt:
    // a blocking call on the worker would hang the test here.
    worker.join();
    EXPECT_TRUE(presenter().shownAlerts().empty()) << "the prompt is opened on the main thread";
    // Running the main loop is what carries out the work handed over by the worker and opens the
    // alert.
    ASSERT_TRUE(fnd::RunLoop::main().runUntil([&] { return presenter().frontAlert() != nullptr; }));
    ASSERT_TRUE(presenter().answerFront("OK", {"pw"}));
    // The worker's block runs while the main thread answers the alert, which is why this list
    // needs no lock.
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
}

}  // namespace
