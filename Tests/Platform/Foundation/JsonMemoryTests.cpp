// What reading a long array of small values costs in memory, counted allocation by allocation on this thread, and
// what a large document let go of leaves resident.

#include "Platform/Foundation/Json.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <thread>

namespace {

thread_local bool tCounting = false;
thread_local size_t tLive = 0;
thread_local size_t tPeak = 0;

void* allocate(size_t n)
{
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    if (tCounting) {
        tLive += malloc_usable_size(p);
        if (tLive > tPeak)
            tPeak = tLive;
    }
    return p;
}

void release(void* p) noexcept
{
    if (!p)
        return;
    if (tCounting) {
        const size_t n = malloc_usable_size(p);
        tLive = tLive > n ? tLive - n : 0;
    }
    std::free(p);
}

}  // namespace

void* operator new(size_t n) { return allocate(n); }
void* operator new[](size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, size_t) noexcept { release(p); }
void operator delete[](void* p, size_t) noexcept { release(p); }

TEST(JsonMemoryTest, AnArrayOfZerosCostsSixteenBytesAnElementAndItsReadingAtMostThreeTimesThat)
{
    static_assert(sizeof(fnd::Value) <= 16);
    constexpr size_t kElements = 1 << 20;
    std::string text = "[0";
    for (size_t i = 1; i < kElements; ++i)
        text += ",0";
    text += "]";

    tLive = tPeak = 0;
    tCounting = true;
    auto v = fnd::Json::parse(text);
    const size_t kept = tLive;
    const size_t peak = tPeak;
    tCounting = false;

    ASSERT_TRUE(v);
    ASSERT_EQ(kElements, v->size());
    EXPECT_LE(kept, 16 * kElements + 65536) << "bytes kept by the parsed array";
    EXPECT_LE(peak, 3 * 16 * kElements + 65536) << "bytes alive at once while reading";
}

namespace {

// The resident size of this process, from the kernel's own account.
size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return size_t(std::stoull(line.substr(6))) * 1024;
    }
    return 0;
}

// An answer listing count video items, each with its properties and a media info with two streams.
std::string itemsAnswer(int count)
{
    std::string out = "[";
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (i)
            out += ",";
        out += R"({"itemId":"id-)" + n + R"(","originalItemId":null,"itemClass":"FileSystemLoader:VideoFile",)"
               R"("properties":{"Name":"Film )" + n + R"(","NameSort":"film )" + n + R"(","Size":)" +
               std::to_string(700000000 + i) +
               R"(,"LastModified":{"__type__":"timestamp","value":"Tue, 05 Mar 2013 17:04:09 GMT"}},)"
               R"("mediaInfo":{"resourceHash":"rh-)" + n + R"(","properties":{"Duration":5400.5},)"
               R"("streams":[{"type":1,"properties":{"MimeType":"video/x-h264","Width":1920,"Height":1080,)"
               R"("Framerate":{"__type__":"fraction","num":24000,"den":1001}}},)"
               R"({"type":2,"properties":{"MimeType":"audio/mpeg","Channels":6,"LanguageCode":"eng"}}]}})";
    }
    return out + "]";
}

}  // namespace

// A large document let go of gives its memory back to the system, whether it was read on this thread or on
// another one (as answers are, on the threads that load them) and let go of here.
TEST(JsonMemoryTest, ALargeDocumentLetGoOfGivesItsMemoryBack)
{
    constexpr int kItems = 100000;
    const std::string text = itemsAnswer(kItems);
    for (const bool elsewhere : {false, true}) {
        SCOPED_TRACE(elsewhere ? "read on another thread" : "read on this thread");
        const size_t before = residentBytes();
        std::optional<fnd::Value> document;
        if (elsewhere)
            std::thread([&] { document = fnd::Json::parse(text); }).join();
        else
            document = fnd::Json::parse(text);
        ASSERT_TRUE(document);
        ASSERT_EQ(size_t(kItems), document->size());
        const size_t loaded = residentBytes();
        ASSERT_GT(loaded, before + text.size()) << "the document takes more than its text";

        document.reset();
        const size_t after = residentBytes();
        EXPECT_LT(after, before + (loaded - before) / 10)
            << "resident before " << before / 1024 << " KiB, loaded " << loaded / 1024 << " KiB, after "
            << after / 1024 << " KiB";
    }
}
