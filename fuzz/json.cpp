// The JSON reader (server answers, stored JSON): any bytes give a value or an error, and what it reads
// writes back to text that reads again. Parts of what it read are then copied, taken out and changed, and the
// rest let go of in another order, so that the memory a parsed document shares is counted right whatever happens.
// fuzz-link: platform_foundation
#include "Platform/Foundation/Json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Copies, takes out and changes parts of v, keeping some of them in kept.
void takeApart(fnd::Value& v, std::vector<fnd::Value>& kept, int depth)
{
    if (depth > 8) return;
    if (v.isDictionary()) {
        kept.push_back(v);  // a copy
        bool change = true;
        for (auto& [key, member] : v.mutableDictionary()) {
            if (change && member.isString()) kept.emplace_back(member.takeString());
            else if (change) kept.push_back(std::move(member));
            else takeApart(member, kept, depth + 1);
            change = !change;
        }
        v["added member of some length"] = fnd::Value("a text of some length");
    } else if (v.isArray()) {
        auto& elements = v.mutableArray();
        for (size_t i = 0; i < elements.size(); ++i) {
            if (i % 2) kept.push_back(std::move(elements[i]));
            else takeApart(elements[i], kept, depth + 1);
        }
        elements.emplace_back(1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool fragments : {false, true}) {
        std::string error;
        auto value = fnd::Json::parse(text, &error, fragments);
        if (!value) continue;
        const std::string written = fnd::Json::write(*value);
        auto again = fnd::Json::parse(written, &error, true);
        if (!again) std::abort();
        fnd::Json::write(*value, true);

        std::vector<fnd::Value> kept;
        auto another = fnd::Json::parse(text, &error, fragments);
        if (!another) std::abort();
        takeApart(*another, kept, 0);
        another.reset();
        for (auto& k : kept) fnd::Json::write(k);
    }
    return 0;
}
