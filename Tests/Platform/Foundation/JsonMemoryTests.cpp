// What reading a long array of small values costs in memory, counted allocation by allocation on this thread.

#include "Platform/Foundation/Json.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <new>
#include <string>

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
