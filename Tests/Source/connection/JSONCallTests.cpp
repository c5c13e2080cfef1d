// The JSON method call against the local media server: what goes on the wire (method, params,
// the client information), how answers are read (results, server errors mapped to local codes,
// missing or foreign server information), and bodies that are not JSON at all.

#include "Tests/Source/connection/CallTestSupport.h"

#include "Platform/Foundation/Json.h"
#include "Source/connection/OVJSONCall.h"
#include "Source/connection/OVPasswordManager.h"
#include "Source/core/OVExecution.h"

#include <gtest/gtest.h>

namespace {

using call_test::CallTest;
using call_test::Outcome;

// Sends the method "echo" to a scripted local server and checks both ends: the single outcome the
// caller gets and the requests the server logged. A test normally scripts the answer first, starts
// the call, waits for its end and only then reads the outcome. The number of logged requests
// matters as much as the error code, because it tells a failure that is reported at once from one
// that is tried a second time. The fixture adds nothing to its base and only gives the tests their
// group name.
class JSONCallTest : public CallTest {};

TEST_F(JSONCallTest, ClientInformationCarriesTheStoredCredentialsAndTheProof)
{
    auto record = typedRecord();
    fnd::Value bare = OVCall::clientInfoForConnection(record);
    // Three filled entries plus three null ones make six: a value that is not known yet is sent as
    // null, not left out.
    EXPECT_EQ(6u, bare.size());
    EXPECT_TRUE(bare["version"].isNumber());
    EXPECT_EQ(OVAppInfo::instance()->clientId(), bare["clientId"].asString());
    EXPECT_EQ(OVAppInfo::instance()->deviceName(), bare["deviceName"].asString());
    for (const char* key : {"userName", "password", "verification"}) {
        EXPECT_TRUE(bare.contains(key)) << key;
        EXPECT_TRUE(bare[key].isNull()) << key;
    }

    record->setCertificateHash(server.pin());
    record->setMultiUserMode(true);
    // Credentials are filed under the record's connection id, so the record must already have one
    // here. The dictionary is then built anew, since the earlier one was made before these
    // changes.
    OVPasswordManager::instance()->storeUserName("bob", "HASH-1", *record->connectionId());
    fnd::Value full = OVCall::clientInfoForConnection(record);
    EXPECT_EQ("bob", full["userName"].asString());
    EXPECT_EQ("HASH-1", full["password"].asString());
    EXPECT_EQ(server.expectedProof(), full["verification"].asString());
}

TEST_F(JSONCallTest, RequestCarriesMethodParamsAndClientInformationOverTls)
{
    // Both calls share this record and run one after the other, because the proof checked at the
    // end depends on the first call having finished.
    auto record = typedRecord();
    fnd::Value arguments = fnd::Value::dictionary();
    arguments["itemId"] = "root";
    // Mixes an integer, a fraction, a text and a null, so the comparison with the echoed data
    // covers each kind inside a nested array.
    arguments["list"] = fnd::Value::Array{1, 2.5, "x", nullptr};
    Outcome& first = rawCall("echo", record, arguments);
    ASSERT_TRUE(waitForEnd(first));
    ASSERT_EQ(1, first.responses) << first.message();
    EXPECT_EQ(arguments, first.response->data());
    EXPECT_EQ("application/json", first.response->contentType());
    ASSERT_TRUE(first.response->serverAddress());
    EXPECT_EQ(server.port(), first.response->serverAddress()->port());
    ASSERT_TRUE(first.response->serverInfo());
    EXPECT_EQ("SRV-1", first.response->serverInfo()->id());

    Outcome& second = rawCall("echo", record);  // no arguments
    ASSERT_TRUE(waitForEnd(second));
    ASSERT_EQ(1, second.responses) << second.message();
    EXPECT_TRUE(second.response->data().isNull());

    auto entries = server.log().entries("/json-1.0");
    ASSERT_EQ(2u, entries.size());
    for (const auto& entry : entries) {
        EXPECT_TRUE(entry.tls);
        EXPECT_EQ("POST", entry.method);
        bool jsonType = false;
        // One matching header is enough, hence the accumulating "or". Name and value are compared
        // exactly, including upper and lower case.
        for (const auto& [name, value] : entry.headers) jsonType |= name == "Content-Type" && value == "application/json";
        EXPECT_TRUE(jsonType);
    }
    ASSERT_TRUE(entries[1].json);
    EXPECT_EQ("echo", (*entries[1].json)["method"].asString());
    // Membership is checked separately because reading an absent key also yields null, which would
    // hide a request sent without "params".
    EXPECT_TRUE((*entries[1].json).isMember("params"));
    EXPECT_TRUE((*entries[1].json)["params"].isNull());
    // The first call went out before the certificate was pinned, the second with the proof.
    EXPECT_TRUE(sentClientInfo(0)["verification"].isNull());
    EXPECT_EQ(server.expectedProof(), sentClientInfo(1)["verification"].asString());
    EXPECT_TRUE(server.log().faults().empty());
}

TEST_F(JSONCallTest, ArgumentsJsonCannotHoldFailAtOnceWithCodeNine)
{
    auto record = typedRecord();
    fnd::Value arguments = fnd::Value::dictionary();
    arguments["blob"] = fnd::Data{1, 2, 3};
    // Passing 0 leaves out the silent flag, so the failure is also shown as the alert examined
    // below.
    Outcome& outcome = rawCall("echo", record, arguments, 0);
    // Reported before the call returned, and no handle.
    EXPECT_TRUE(outcome.returnedNull);
    ASSERT_EQ(1, outcome.errors);
    EXPECT_EQ(kOVErrorInvalidJSONRequest, outcome.code());
    EXPECT_EQ("JSON Request contains invalid objects.", outcome.message());
    ASSERT_TRUE(front());
    EXPECT_EQ("Error", front()->title());
    EXPECT_EQ("JSON Request contains invalid objects.", front()->message());
    // Leaves time for a stray request to arrive. Counting straight away would give zero even if
    // one were on its way.
    settle(0.2);
    EXPECT_EQ(0u, jsonRequests());
}

TEST_F(JSONCallTest, ServerErrorCodesBecomeLocalCodesWithTheServerInformation)
{
    struct Case {
        int serverCode;
        // When absent, the expected text is made from the server's code, so -5 gives "Unknown
        // server side error (-5)". The last row shows that code 0 together with a message still
        // ends as an error.
        std::optional<std::string> message;
        int64_t code;
        std::string text;
    } cases[] = {
        {-666, "Wrong user name or password", kOVErrorWrongPassword, "Wrong user name or password"},
        {-666, std::nullopt, kOVErrorWrongPassword, "Unknown server side error (-666)"},
        {-5, std::nullopt, kOVErrorVerificationRequired, "Unknown server side error (-5)"},
        {-4, "Item not found", kOVErrorServerErrorMinus4, "Item not found"},
        {-2, "Unknown method", kOVErrorServerErrorMinus2, "Unknown method"},
        {-1, std::nullopt, kOVErrorServerErrorMinus1, "Unknown server side error (-1)"},
        {-42, "odd", kOVErrorServerError, "odd"},
        {0, "only a message", kOVErrorServerError, "only a message"},
    };
    auto record = typedRecord();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serverCode);
        server.queueMethodAnswer("echo", peers::JsonAnswer::error(c.serverCode, c.message));
        Outcome& outcome = rawCall("echo", record);
        ASSERT_TRUE(waitForEnd(outcome));
        ASSERT_EQ(1, outcome.errors);
        EXPECT_EQ(kOVErrorDomain, outcome.error->domain);
        EXPECT_EQ(c.code, outcome.code());
        EXPECT_EQ(c.text, outcome.message());
        auto info = outcome.error->objects.find(kOVServerInfoKey);
        // Must stop the test here, since the next line dereferences the iterator.
        ASSERT_NE(info, outcome.error->objects.end());
        auto serverInfo = std::any_cast<std::shared_ptr<OVServerInfo>>(info->second);
        ASSERT_TRUE(serverInfo);
        EXPECT_EQ("SRV-1", serverInfo->id());
    }
    // The log is not cleared between rows, so this is the total: eight rows, eight requests. A
    // single retry would make it nine.
    EXPECT_EQ(std::size(cases), jsonRequests());  // none retried
}

TEST_F(JSONCallTest, AnswersWithoutServerInformationAreNeverDelivered)
{
    for (bool asNull : {false, true}) {
        SCOPED_TRACE(asNull);
        // Makes the count below belong to this pass alone; otherwise the second pass would see
        // four requests instead of two.
        server.log().clear();
        // Set as a mode and not queued as one answer, because the call asks twice and both answers
        // have to lack the information.
        server.setMethodMode("echo", peers::answerWithoutServerInfo(Json::Value("a result"), asNull));
        Outcome& outcome = rawCall("echo", typedRecord());
        ASSERT_TRUE(waitForEnd(outcome));
        EXPECT_EQ(0, outcome.responses);
        ASSERT_EQ(1, outcome.errors);
        EXPECT_EQ(kOVErrorServerVerificationFailed, outcome.code());
        EXPECT_EQ("Server Verification Failed", outcome.message());
        EXPECT_EQ(2u, jsonRequests());  // once more on a verified address
    }
}

TEST_F(JSONCallTest, TypedAddressAcceptsAnotherServerId)
{
    server.queueMethodAnswer("echo", peers::answerAsServer("SRV-ELSEWHERE", Json::Value("fine")));
    Outcome& outcome = rawCall("echo", typedRecord());
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_EQ(1, outcome.responses) << outcome.message();
    EXPECT_EQ(fnd::Value("fine"), outcome.response->data());
    EXPECT_EQ("SRV-ELSEWHERE", outcome.response->serverInfo()->id());
    // One request shows that the foreign id was accepted at the first answer, not after another
    // attempt.
    EXPECT_EQ(1u, jsonRequests());
}

// Takes the body as it arrives and gives it back whole, from another thread.
class PassThroughReader : public OVCallBodyReader {
public:
    // Drops whatever an earlier transfer left, so that a reader started again does not join two
    // bodies together.
    void begin() override { body_.clear(); }
    void append(const fnd::Data& piece) override { body_.insert(body_.end(), piece.begin(), piece.end()); }
    void finish(Finished done) override
    {
        // The block holds its own copy of the body, so the other thread never touches the reader's
        // member, which may be cleared or destroyed meanwhile.
        ovPerformBlockInBackground([done, body = body_] { done(body, std::string()); });
    }

private:
    fnd::Data body_;
};

TEST_F(JSONCallTest, UnreadableBodiesEndWithAnErrorAndNeverCrash)
{
    // Valid server information, placed in the array, truncated and non-UTF-8 bodies so that only
    // their form can be what makes them fail.
    const std::string info = R"("serverInfo":{"version":202.03,"name":"Test Server","id":"SRV-1"})";
    struct Case {
        const char* name;
        std::string body;
        int64_t code;
        size_t requests;  // a body that is too long counts as a failed transfer: one retry
    } cases[] = {
        {"garbage", "<html>Internal error</html>", kOVJSONReadCorruptError, 1},
        {"top-level array", "[{" + info + "}]", kOVJSONReadCorruptError, 1},
        {"top-level text", "\"text\"", kOVJSONReadCorruptError, 1},
        {"empty", "", kOVJSONReadCorruptError, 1},
        {"truncated", "{" + info + ",\"result\":[1,2", kOVJSONReadCorruptError, 1},
        {"not UTF-8", "{" + info + ",\"errorCode\":0,\"result\":\"caf\xE9\"}", kOVJSONReadCorruptError, 1},
        {"huge", std::string(kOVCallMaximumBodyLength + 1024, ' '), kOVURLErrorDataLengthExceedsMaximum, 2},
    };
    // Held by the call, and handed to a reader as it arrives: the same length cap, the same errors.
    for (const bool withReader : {false, true}) {
        // Seven bodies, each sent with and without a reader, make fourteen calls. The log is
        // cleared for each, so the expected request count holds per call.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + std::string(withReader ? " (reader)" : ""));
            server.log().clear();
            server.setMethodMode("echo", peers::JsonAnswer::raw(c.body));
            // Every call gets a new reader of its own, so no bytes pass from one case to the next.
            Outcome& outcome = rawCall("echo", typedRecord(), fnd::Value(), kOVCallFlagSilent,
                                       withReader ? std::make_shared<PassThroughReader>() : nullptr);
            ASSERT_TRUE(waitFor([&outcome] { return outcome.reports() > 0; }, 30));
            EXPECT_EQ(0, outcome.responses);
            // Exactly one error is expected even for the body that is requested twice: the first
            // failed transfer is not reported.
            ASSERT_EQ(1, outcome.errors);
            EXPECT_EQ(c.code, outcome.code()) << outcome.message();
            EXPECT_EQ(c.requests, jsonRequests());
        }
    }
}

TEST_F(JSONCallTest, ServerThatNeverAnswersEndsWithTheTimeOutCode)
{
    // Has to be closed before the call starts, or the server could answer before the clock is
    // moved.
    server.gate("json:echo").close();
    Outcome& outcome = rawCall("echo", typedRecord());
    // The request must have reached the server before time moves; advancing earlier could pass the
    // moment from which the call counts its time-out.
    ASSERT_TRUE(waitForJsonRequests(1));
    // The clock is driven by hand, so thirty seconds pass at once without real waiting.
    fnd::Clock::manual()->advance(30.0);
    // A time-out is a failed request: once more on a verified address, then the error.
    ASSERT_TRUE(waitForJsonRequests(2));
    EXPECT_EQ(0, outcome.reports());
    // The second attempt has a full time-out of its own, so the error comes after 30 + 30 = 60
    // seconds of clock time.
    fnd::Clock::manual()->advance(30.0);
    ASSERT_TRUE(waitForEnd(outcome));
    ASSERT_EQ(1, outcome.errors);
    EXPECT_EQ(kOVErrorConnectionTimeout, outcome.code());
    EXPECT_EQ("Connection Timeout", outcome.message());
}

}  // namespace
