/*
 * Checks how requests and responses treat their header fields, and that a request survives copying
 * and archiving. Requests are built, changed and compared as plain values; responses are built
 * from a URL, a status and headers, then asked for what they derive from them. No connection is
 * opened.
 */
#include "Platform/Network/Request.h"
#include "Platform/Network/Response.h"

#include <gtest/gtest.h>

namespace {

TEST(RequestTest, HeaderFieldsIgnoreCaseAndCopiesAreIndependent)
{
    net::Request request("http://127.0.0.1:45000/json-1.0", net::CachePolicy::ReloadIgnoringLocalCacheData, 30);
    request.setValueForHeaderField("text/plain", "Content-Type");
    request.setValueForHeaderField("application/json", "content-type");  // replaces, keeps the first spelling
    request.addValueForHeaderField("a", "Accept");
    request.addValueForHeaderField("b", "ACCEPT");
    EXPECT_EQ(request.valueForHeaderField("CONTENT-TYPE"), "application/json");
    // First by name order, though Content-Type was set earlier, and still in the spelling of the
    // first add.
    EXPECT_EQ(request.allHeaderFields().begin()->first, "Accept");
    EXPECT_EQ(request.valueForHeaderField("accept"), "a, b");

    net::Request copy = request;
    copy.setValueForHeaderField("", "Accept");  // removes
    copy.setMethod("POST");
    EXPECT_FALSE(copy.valueForHeaderField("Accept"));
    EXPECT_EQ(request.valueForHeaderField("Accept"), "a, b");
    EXPECT_EQ(request.method(), "GET");
    EXPECT_EQ(request.timeoutInterval(), 30);
    // An unset time-out reads as 60 but is not explicit, so a default can be told from a chosen
    // 60.
    EXPECT_EQ(net::Request("http://h/").timeoutInterval(), 60);
    EXPECT_FALSE(net::Request("http://h/").hasExplicitTimeoutInterval());
}

TEST(RequestTest, ArchivedFormRoundTrips)
{
    net::Request request("https://[fe80::1]:45001/item?id=7", net::CachePolicy::ReloadIgnoringLocalCacheData, 600);
    request.setMethod("POST");
    request.setValueForHeaderField("bytes=100-", "Range");
    // The zero and 255 bytes would not survive being archived as text.
    request.setBody(fnd::Data{0, 1, 2, 255});
    std::optional<net::Request> back = net::Request::fromValue(request.toValue());
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, request);
    EXPECT_FALSE(net::Request::fromValue(fnd::Value("http://h/")));
    EXPECT_FALSE(net::Request::fromValue(fnd::Value::dictionary()));
}

TEST(ResponseTest, ReadsTypeEncodingAndLengthFromTheHead)
{
    struct Case {
        net::HeaderFields headers;
        std::string mime;
        std::string encoding;
        int64_t length;
    };
    // A length of -1 means unknown: trailing letters, a negative number or chunked encoding all
    // give it, whereas " 0 " is trimmed and is a real zero.
    const std::vector<Case> cases = {
        {{{"Content-Type", "Text/HTML; Charset=\"ISO-8859-1\""}, {"Content-Length", "12"}}, "text/html", "iso-8859-1", 12},
        {{{"content-type", "application/json"}, {"content-length", " 0 "}}, "application/json", "", 0},
        {{{"Content-Length", "12abc"}}, "", "", -1},
        {{{"Content-Length", "-5"}}, "", "", -1},
        {{{"Content-Length", "12"}, {"Transfer-Encoding", "chunked"}}, "", "", -1},
        {{}, "", "", -1},
    };
    for (const Case& c : cases) {
        net::Response response("http://h/", 206, c.headers);
        EXPECT_EQ(response.mimeType(), c.mime);
        EXPECT_EQ(response.textEncodingName(), c.encoding);
        EXPECT_EQ(response.expectedContentLength(), c.length);
    }
    net::Response response("http://h/", 206, {{"Content-Range", "bytes 0-9/100"}});
    EXPECT_EQ(response.valueForHeaderField("content-range"), "bytes 0-9/100");
    EXPECT_EQ(response.statusCode(), 206);
}

}  // namespace
