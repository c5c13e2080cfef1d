// Reading a "loadItems" answer while it arrives: the children taken out of the text one by one and the rest
// read as the answer must mean what the whole text means to the JSON reader, however the text is cut into
// pieces, for well-formed answers, answers that name a member twice, and broken ones.

#include "Platform/Foundation/Json.h"
#include "Source/media/OVLoadItemsAnswerReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Split {
    bool scanned = false;
    std::optional<fnd::Value> rest;
    std::vector<fnd::Value> children;
    // An element that did not read: the whole answer is broken, even when the member it was in is named again.
    bool broken = false;
    bool childrenAreArray = false;
};

// Feeds the text in pieces of `piece` bytes.
Split scan(const std::string& text, size_t piece)
{
    Split out;
    OVLoadItemsAnswerScanner scanner(
        [&](std::string_view element) {
            if (auto child = fnd::Json::parse(element, nullptr, true))
                out.children.push_back(std::move(*child));
            else
                out.broken = true;
        },
        [&] { out.children.clear(); });
    bool ok = true;
    for (size_t at = 0; at < text.size() && ok; at += piece) ok = scanner.feed(std::string_view(text).substr(at, piece));
    std::optional<std::string> rest = scanner.finish();
    out.scanned = ok && rest.has_value();
    if (rest) out.rest = fnd::Json::parse(*rest);
    out.childrenAreArray = scanner.childrenAreArray();
    return out;
}

// What the split says the answer is: the rest with the children put back; nullopt when some part did not read.
std::optional<fnd::Value> reassemble(const Split& split)
{
    if (!split.scanned || !split.rest || split.broken) return std::nullopt;
    fnd::Value whole = *split.rest;
    if (!split.childrenAreArray) return whole;
    fnd::Value children = fnd::Value::array();
    for (const auto& child : split.children) children.append(child);
    whole["result"].mutableArray()[0]["children"] = children;
    return whole;
}

std::string nested(int depth, const std::string& inner)
{
    return std::string(size_t(depth), '[') + inner + std::string(size_t(depth), ']');
}

TEST(LoadItemsAnswerScanner, TheChildrenAndTheRestMeanWhatTheWholeTextMeansInPiecesOfAnySize)
{
    struct Case {
        const char* what;
        std::string text;
        int streamed;  // children handed out one by one (-1: the text is broken)
    };
    const std::string info = R"("serverInfo":{"id":"SRV-1","name":"A [server] {x}"})";
    const Case cases[] = {
        {"plain, server information last",
         R"({"errorCode":0,"result":[{"children":[{"itemId":"v-1"},{"itemId":"v-2"},{"itemId":"v-3"}],"item":{"itemId":"f"}}],)" +
             info + "}",
         3},
        {"server information first, spaces everywhere",
         "\xEF\xBB\xBF { " + info + R"( , "result" : [ { "item" : null , "children" : [ { "a" : 1 } ,
            { "b" : [ 1 , { "c" : "]" } ] } ] } ] } )",
         2},
        {"brackets, quotes and escapes inside strings",
         R"({"result":[{"children":[{"n":"a\"]},{\\"},{"n":"\u005d\ud83d\ude00"},"[",1.5e3,-0,true,false,null,[]]}]})", 9},
        {"children named twice: the last counts",
         R"({"result":[{"children":[{"n":"old"}],"children":[{"n":"new"},{"n":"newer"}]}]})", 2},
        {"children named again as a number", R"({"result":[{"children":[{"n":"old"}],"children":5}]})", 0},
        {"result named twice", R"({"result":[{"children":[{"n":"old"}]}],"result":[{"item":null}]})", 0},
        {"children null", R"({"result":[{"children":null}]})", 0},
        {"only the first entry's children", R"({"result":[{"children":[{}]},{"children":[{"n":2}]}]})", 1},
        {"a result that is not an array", R"({"result":{"children":[{"n":1}]}})", 0},
        {"a member name with escapes", R"({"result":[{"\u0063hil\/dren":[1],"\u0063hildren":[{"n":1}]}]})", 1},
        {"result named again with escapes", R"({"result":[{"children":[{"n":1}]}],"\u0072esult":[{"children":5}]})", 0},
        {"a name that only looks alike", R"({"result":[{"children":[{"n":1}],"childre\u00f1":[2]}]})", 1},
        {"a top-level array", R"([{"result":[{"children":[{"n":1}]}]}])", 0},
        {"empty children", R"({"result":[{"children":[ ]}]})", 0},
        {"as deep as the reader goes", R"({"result":[{"children":[)" + nested(fnd::Json::kMaxDepth - 4, "") + "]}]}", 1},
        {"one level deeper", R"({"result":[{"children":[)" + nested(fnd::Json::kMaxDepth - 3, "") + "]}]}", -1},
        {"a trailing comma", R"({"result":[{"children":[{},]}]})", -1},
        {"a leading comma", R"({"result":[{"children":[,{}]}]})", -1},
        {"two commas", R"({"result":[{"children":[{},,{}]}]})", -1},
        {"no comma", R"({"result":[{"children":[{} {}]}]})", -1},
        {"a broken literal", R"({"result":[{"children":[tru]}]})", -1},
        {"a number with a leading zero", R"({"result":[{"children":[01]}]})", -1},
        {"a broken child", R"({"result":[{"children":[{"a" 1}]}]})", -1},
        {"a broken child, the member named again", R"({"result":[{"children":[{"a":[,1]}],"children":[]}]})", -1},
        {"a raw control character", "{\"result\":[{\"children\":[{\"a\":\"\x01\"}]}]}", -1},
        {"a brace closing the children", R"({"result":[{"children":[{}}]}]})", -1},
        {"ends inside the children", R"({"result":[{"children":[{"a":1},{"b")", -1},
        {"something after the answer", R"({"result":[{"children":[{}]}]} {})", -1},
        {"a mark in the middle", "{\"result\":[{\"children\":[\xEF\xBB\xBF{}]}]}", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<fnd::Value> whole = fnd::Json::parse(c.text);
        ASSERT_EQ(whole.has_value(), c.streamed >= 0) << "the case itself";
        for (size_t piece = 1; piece <= c.text.size(); piece += piece < 40 ? 1 : 97) {
            SCOPED_TRACE(piece);
            const Split split = scan(c.text, piece);
            const std::optional<fnd::Value> read = reassemble(split);
            ASSERT_EQ(read.has_value(), whole.has_value());
            if (!whole) continue;
            EXPECT_TRUE(*read == *whole);
            EXPECT_EQ(int(split.children.size()), c.streamed);
        }
    }
}

}  // namespace
