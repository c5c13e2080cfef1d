#pragma once
// A fresh sandbox home for a benchmark program, removed at exit; the calling thread
// becomes the main thread.

#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench_support {

struct Home {
    std::string path;
    Home()
    {
        char tmpl[] = "/tmp/vesparo-bench-XXXXXX";
        const char* made = mkdtemp(tmpl);
        path = made ? made : "/tmp";
        setenv("VESPARO_HOME", path.c_str(), 1);
        fnd::Paths::setHomeForTesting(path);
        fnd::RunLoop::setMainThread();
    }
    ~Home()
    {
        std::error_code ec;
        if (path != "/tmp") std::filesystem::remove_all(path, ec);
    }
};

inline Home& home()
{
    static Home h;
    return h;
}

}  // namespace bench_support
