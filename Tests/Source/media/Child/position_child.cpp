// A child process for the last-position suite: in the home named by its argument it sets one position of a
// downloaded item, says "ready" on standard output and runs the application until a signal ends it. The
// suite sends SIGTERM at once and then looks in the shared data for the position.

#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Application.h"
#include "Source/media/OVLastPositionManager.h"
#include "Source/media/Orvane_OVItem.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv)
{
    // Before any thread exists, so that only the application's signal thread takes SIGTERM.
    ui::Application::prepareSignals();
    fnd::RunLoop::setMainThread();
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <home> <seconds>\n", argv[0]);
        return 2;
    }
    fnd::Paths::setHomeForTesting(argv[1]);
    auto item = std::make_shared<Orvane_OVItem>();
    item->setItemId(std::string("v-child"));
    item->setDownloadConnectionId(std::string("connection-child"));
    item->setDownloadUserId(std::string("user-child"));
    OVLastPositionManager::instance()->setLastPosition(float(std::atof(argv[2])), item);
    std::printf("ready\n");
    std::fflush(stdout);
    const int status =
        ui::Application::main(std::make_shared<ui::Application>(), std::make_shared<ui::ApplicationDelegate>());
    // As the program ends: no static destructors, so nothing left queued gets a late chance to finish.
    std::fflush(nullptr);
    std::_Exit(status);
}
