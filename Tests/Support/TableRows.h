#pragma once
// Row texts for the models of table tests.

#include <string>
#include <vector>

namespace testing_support {

// `n` texts numbered after `prefix`: "a0", "a1", ...
inline std::vector<std::string> numberedRows(const std::string& prefix, int n)
{
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

}  // namespace testing_support
