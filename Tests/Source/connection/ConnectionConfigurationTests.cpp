// Connection records: the saved dictionary form and its round trip through the user
// defaults, bad saved entries, the identity proof, the cached address and observation.

#include "Source/connection/OVConnectionConfiguration.h"

#include "Platform/Foundation/LifeCycle.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Security/Digest.h"
#include "Server/Foundation/ProtocolConstants.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Record = std::shared_ptr<OVConnectionConfiguration>;

// A record as a user would enter it, with each number and flag set away from its default. The
// damage cases start from this one, so a field that falls back shows up: the type drops from 1 to
// 0, the system from 3 to 0 and the multi-user flag from true to false.
Record typedRecord()
{
    auto r = std::make_shared<OVConnectionConfiguration>();
    r->setDisplayName("Office");
    r->setConnectionId("generated-id-6B1F0C9E-2F4B-4E8C-9D0A-1B2C3D4E5F60");
    r->setConnectionType(OVConnectionConfiguration::kConnectionTypeCustom);
    r->setCustomAddress(OVServerAddress::addressWithHostName("media.example.lan", 45631));
    r->setCertificateHash("0123456789abcdef0123456789abcdef01234567");
    r->setMultiUserMode(true);
    r->setOperatingSystem(3);
    return r;
}

// Leaves the type, the typed address and the certificate hash unset. DictionaryForms depends on
// these gaps to show which keys are left out and which are written with a default, so setting more
// here would break it.
Record discoveredRecord()
{
    auto r = std::make_shared<OVConnectionConfiguration>();
    r->setDisplayName("Mac mini");
    r->setConnectionId("SRV-1234");
    r->setRemoteId("R-77");
    r->setOperatingSystem(1);
    r->setAddressesHash("aabbcc");
    return r;
}

// The only builder that sets a server PIN. Together the three records give every field compared by
// expectSameSavedFields a set value at least once in the round trip.
Record pinRecord()
{
    auto r = std::make_shared<OVConnectionConfiguration>();
    r->setDisplayName("Remote PC");
    r->setServerPin("482913");
    r->setConnectionId("SRV-9");
    r->setRemoteId("R-9");
    r->setOperatingSystem(2);
    r->setCertificateHash("ffeeddccbbaa99887766554433221100ffeeddcc");
    return r;
}

// The typed address as read back: its host kept, its port the one given.
void expectPort(const OVConnectionConfiguration& r, int32_t port)
{
    // A null address ends the helper here, before the dereferences below. The fatal failure
    // returns from this helper only, so the calling test goes on.
    ASSERT_NE(r.customAddress(), nullptr);
    EXPECT_EQ(r.customAddress()->hostName(), "media.example.lan");
    EXPECT_EQ(r.customAddress()->port(), port);
}

// Compares the fields that the dictionary carries. The two statuses and the cached address are
// left out on purpose, because they are expected to differ after a reload.
void expectSameSavedFields(const OVConnectionConfiguration& a, const OVConnectionConfiguration& b)
{
    EXPECT_EQ(a.displayName(), b.displayName());
    EXPECT_EQ(a.serverPin(), b.serverPin());
    EXPECT_EQ(a.connectionId(), b.connectionId());
    EXPECT_EQ(a.remoteId(), b.remoteId());
    EXPECT_EQ(a.certificateHash(), b.certificateHash());
    EXPECT_EQ(a.addressesHash(), b.addressesHash());
    EXPECT_EQ(a.connectionType(), b.connectionType());
    EXPECT_EQ(a.operatingSystem(), b.operatingSystem());
    EXPECT_EQ(a.multiUserMode(), b.multiUserMode());
    // Presence is compared first and ends the helper on a mismatch. After that, a set address in
    // the first record means that the second has one too.
    ASSERT_EQ(bool(a.customAddress()), bool(b.customAddress()));
    if (a.customAddress()) {
        EXPECT_TRUE(a.customAddress()->isEqualToAddress(b.customAddress()));
    }
}

TEST(ConnectionConfigurationTests, DictionaryForms)
{
    fnd::Value typed = typedRecord()->toDictionary();
    EXPECT_EQ(typed["customHost"], fnd::Value("media.example.lan"));
    EXPECT_EQ(typed["customPort"], fnd::Value(45631));
    EXPECT_EQ(typed["connectionType"], fnd::Value(uint64_t(1)));
    // The kind of number is checked apart from its value, so writing the type as a signed number
    // would fail here even if the comparison above took both kinds as equal.
    EXPECT_TRUE(typed["connectionType"].isUnsigned());
    EXPECT_EQ(typed["system"], fnd::Value(uint64_t(3)));
    EXPECT_EQ(typed["multiUserMode"], fnd::Value(true));
    EXPECT_FALSE(typed.contains("serverPin"));  // unset strings are left out

    fnd::Value discovered = discoveredRecord()->toDictionary();
    EXPECT_FALSE(discovered.contains("customHost"));
    EXPECT_FALSE(discovered.contains("customPort"));
    EXPECT_FALSE(discovered.contains("certificateHash"));
    EXPECT_EQ(discovered["multiUserMode"], fnd::Value(false));  // always written
    // The type was never set on this record, so 0 is the default, and it is written out all the
    // same. Only unset strings and a missing address leave their keys out.
    EXPECT_EQ(discovered["connectionType"], fnd::Value(uint64_t(0)));
    // Never saved: status and cached address.
    for (const char* key : {"bonjourStatus", "remoteStatus", "cachedAddress"}) EXPECT_FALSE(discovered.contains(key));
}

TEST(ConnectionConfigurationTests, RoundTripThroughTheSavedList)
{
    std::vector<Record> records{typedRecord(), discoveredRecord(), pinRecord()};
    // The unsaved fields get values other than their defaults first. Without this, the later
    // checks for 0 and null would pass even if nothing had been dropped.
    for (auto& r : records) {
        r->setBonjourStatus(1);
        r->setRemoteStatus(-1);
        r->setCachedAddress(OVServerAddress::addressWithHostName("10.0.0.9", 1));
    }
    fnd::Value list = fnd::Value::array();
    for (const auto& r : records) list.append(r->toDictionary());
    fnd::UserDefaults::standard().set("connections", list);
    // Has to come before the reset: the next use of the shared defaults is meant to find the list
    // in the file, not in the object that held it.
    fnd::UserDefaults::standard().synchronize();
    fnd::UserDefaults::resetStandardForTesting();  // read back from the file

    const fnd::Value saved = fnd::UserDefaults::standard().object("connections");
    // Stops the test on a short list, so the loop below cannot index past the saved entries.
    ASSERT_EQ(saved.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        auto back = OVConnectionConfiguration::fromDictionary(saved[i]);
        expectSameSavedFields(*back, *records[i]);
        EXPECT_EQ(back->bonjourStatus(), 0);
        EXPECT_EQ(back->remoteStatus(), 0);
        EXPECT_EQ(back->cachedAddress(), nullptr);
        // Writing the reloaded record out again covers the whole dictionary, including a key that
        // might be added later and forgotten in the field comparison above.
        EXPECT_EQ(back->toDictionary(), records[i]->toDictionary());
    }
}

TEST(ConnectionConfigurationTests, BadSavedEntriesReadWithDefaults)
{
    // One way to spoil a saved entry. The first function changes a good dictionary in place or
    // replaces it, and the second looks at the record that was read from the result.
    struct Case {
        const char* name;
        std::function<void(fnd::Value&)> damage;
        std::function<void(const OVConnectionConfiguration&)> check;
    };
    const Case cases[] = {
        {"empty dictionary", [](fnd::Value& d) { d = fnd::Value::dictionary(); },
         [](const OVConnectionConfiguration& r) {
             EXPECT_FALSE(r.displayName());
             EXPECT_FALSE(r.connectionId());
             EXPECT_EQ(r.connectionType(), 0);
             EXPECT_EQ(r.operatingSystem(), 0);
             EXPECT_FALSE(r.multiUserMode());
             EXPECT_EQ(r.customAddress(), nullptr);
         }},
        {"not a dictionary", [](fnd::Value& d) { d = fnd::Value("junk"); },
         [](const OVConnectionConfiguration& r) { EXPECT_FALSE(r.connectionId()); }},
        {"mistyped strings", [](fnd::Value& d) {
             // A number, an array and raw bytes stand where strings belong. None is turned into
             // text; each field reads as unset.
             d["displayName"] = 5;
             d["connectionId"] = fnd::Value::array();
             d["certificateHash"] = fnd::Data{1, 2};
         },
         [](const OVConnectionConfiguration& r) {
             EXPECT_FALSE(r.displayName());
             EXPECT_FALSE(r.connectionId());
             EXPECT_FALSE(r.certificateHash());
             // The proof is derived from the certificate hash, so a hash that could not be read
             // leaves no proof either.
             EXPECT_FALSE(r.certificateHash2());
             EXPECT_EQ(r.connectionType(), 1);  // the other fields still read
         }},
        {"mistyped numbers", [](fnd::Value& d) {
             // Text that spells a number is not converted: "1" reads as type 0, not 1. The
             // undamaged entry held 1, 3 and true, so the defaults seen below come from the
             // refusal.
             d["connectionType"] = "1";
             d["system"] = fnd::Value::dictionary();
             d["multiUserMode"] = "yes";
         },
         [](const OVConnectionConfiguration& r) {
             EXPECT_EQ(r.connectionType(), 0);
             EXPECT_EQ(r.operatingSystem(), 0);
             EXPECT_FALSE(r.multiUserMode());
         }},
        {"numbers of other kinds", [](fnd::Value& d) {
             // Unlike text, the numeric kinds do convert into each other: the real number 1.0
             // gives type 1, true gives system 1 in place of the saved 3, and the integer 1 turns
             // the flag on.
             d["connectionType"] = 1.0;
             d["system"] = true;
             d["multiUserMode"] = 1;
         },
         [](const OVConnectionConfiguration& r) {
             EXPECT_EQ(r.connectionType(), 1);
             EXPECT_EQ(r.operatingSystem(), 1);
             EXPECT_TRUE(r.multiUserMode());
         }},
        {"host without port", [](fnd::Value& d) { d.remove("customPort"); },
         [](const OVConnectionConfiguration& r) {
             // A host alone is enough to build an address; port 0 then stands for no port given.
             ASSERT_NE(r.customAddress(), nullptr);
             EXPECT_EQ(r.customAddress()->hostName(), "media.example.lan");
             EXPECT_EQ(r.customAddress()->port(), 0);
         }},
        {"mistyped host and port", [](fnd::Value& d) {
             // Without a readable host there is no address at all, whatever the port entry holds.
             d["customHost"] = 17;
             d["customPort"] = "80";
         },
         [](const OVConnectionConfiguration& r) { EXPECT_EQ(r.customAddress(), nullptr); }},
        // A port outside 1..65535 reads as none (0), the host kept; cut to 32 bits 2^40 + 80 would read as 80.
        {"port out of range", [](fnd::Value& d) { d["customPort"] = int64_t(1) << 40; },
         [](const OVConnectionConfiguration& r) { expectPort(r, 0); }},
        {"port out of range by a whole 2^32", [](fnd::Value& d) { d["customPort"] = (int64_t(1) << 40) + 80; },
         [](const OVConnectionConfiguration& r) { expectPort(r, 0); }},
        {"port one past the highest", [](fnd::Value& d) { d["customPort"] = 65536; },
         [](const OVConnectionConfiguration& r) { expectPort(r, 0); }},
        {"negative port", [](fnd::Value& d) { d["customPort"] = -8080; },
         [](const OVConnectionConfiguration& r) { expectPort(r, 0); }},
        {"the highest port", [](fnd::Value& d) { d["customPort"] = 65535; },
         [](const OVConnectionConfiguration& r) { expectPort(r, 65535); }},
        {"a port written as a real number", [](fnd::Value& d) { d["customPort"] = 8080.0; },
         [](const OVConnectionConfiguration& r) { expectPort(r, 8080); }},
        {"missing multi-user mode", [](fnd::Value& d) { d.remove("multiUserMode"); },
         [](const OVConnectionConfiguration& r) { EXPECT_FALSE(r.multiUserMode()); }},
    };
    // Each case damages a dictionary built afresh, so no damage carries over to the next one. The
    // trace puts the case name into any failure, including those raised inside expectPort.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fnd::Value d = typedRecord()->toDictionary();
        c.damage(d);
        auto r = OVConnectionConfiguration::fromDictionary(d);
        // Even an entry that is no dictionary must give a record rather than null, since the check
        // dereferences it.
        ASSERT_NE(r, nullptr);
        c.check(*r);
    }
}

// The proof is the hex form of a SHA-1 over prefix, pinned hash and suffix joined in that order.
// The test works it out separately from the protocol constants, so a change of order or affix on
// one side only is noticed.
TEST(ConnectionConfigurationTests, IdentityProof)
{
    auto r = std::make_shared<OVConnectionConfiguration>();
    EXPECT_FALSE(r->certificateHash2().has_value());  // no proof without a pinned hash
    const std::string hash = "0123456789abcdef0123456789abcdef01234567";
    r->setCertificateHash(hash);
    namespace pc = Orvane::Foundation::ProtocolConstants;
    const std::string expected =
        sec::hexString(sec::sha1(std::string(pc::identityProofPrefix) + hash + pc::identityProofSuffix));
    ASSERT_TRUE(r->certificateHash2().has_value());
    EXPECT_EQ(*r->certificateHash2(), expected);
    // SHA-1 gives 20 bytes and each takes two hex digits, hence 40 characters.
    EXPECT_EQ(r->certificateHash2()->size(), 40u);
    EXPECT_NE(*r->certificateHash2(), sec::hexString(sec::sha1(hash)));  // the affixes take part
    r->setCertificateHash("ffffffffffffffffffffffffffffffffffffffff");
    // The proof must follow the current hash; one kept from the earlier hash would still equal the
    // expected text and fail here.
    EXPECT_NE(*r->certificateHash2(), expected);
}

TEST(ConnectionConfigurationTests, EnteringBackgroundDropsTheCachedAddress)
{
    auto r = discoveredRecord();
    r->setCachedAddress(OVServerAddress::addressWithHostName("10.0.0.2", 45631));
    // Losing the active state alone must leave the address in place. Only the background
    // notification that follows may drop it.
    fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationWillResignActiveNotification);
    EXPECT_NE(r->cachedAddress(), nullptr);
    fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationDidEnterBackgroundNotification);
    EXPECT_EQ(r->cachedAddress(), nullptr);
    EXPECT_EQ(r->connectionId(), std::optional<std::string>("SRV-1234"));  // nothing else changes

    // A freed record stops observing.
    size_t before = fnd::NotificationCenter::defaultCenter().observerCount();
    // The test holds the only reference, so this destroys the record, and the observer count must
    // fall by exactly one. The post that follows checks that delivery no longer touches the freed
    // record.
    r.reset();
    EXPECT_EQ(fnd::NotificationCenter::defaultCenter().observerCount(), before - 1);
    fnd::NotificationCenter::defaultCenter().post(fnd::kApplicationDidEnterBackgroundNotification);
}

TEST(ConnectionConfigurationTests, ObservableFields)
{
    auto r = discoveredRecord();
    std::vector<std::string> changes;
    // Each observer adds its own key, so the list records both which fields reported and in what
    // order. The key is captured by value because the loop variable changes with every pass.
    for (const char* key : {"displayName", "bonjourStatus", "remoteStatus"})
        r->addObserver(key, [&changes, key](fnd::Object*, const fnd::Change&) { changes.push_back(key); });
    r->setBonjourStatus(1);
    r->setRemoteStatus(-1);
    r->setDisplayName("Renamed");
    r->setRemoteId("other");  // not observable
    // The exact match also rules out extra entries: adding an observer reports nothing by itself,
    // each setter reports once, and the remote id stays silent.
    EXPECT_EQ(changes, (std::vector<std::string>{"bonjourStatus", "remoteStatus", "displayName"}));
}

}  // namespace
