// The automation channel's socket file belongs to the server that made it: stopping never takes
// away a socket another program has made at the same path since.

#include "Platform/UI/AutomationServer.h"

#include "Tests/Support/TestHome.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

int bindSocket(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(AutomationServerSocket, StoppingLeavesASocketItDidNotMake)
{
    const std::string path = testing_support::testHome() + "/channel.sock";
    ASSERT_TRUE(ui::AutomationServer::start(path));
    // Another program took the path over meanwhile.
    ASSERT_EQ(::unlink(path.c_str()), 0);
    int other = bindSocket(path);
    ASSERT_GE(other, 0);
    ui::AutomationServer::stop();
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << "the other program's socket is still there";
    ::close(other);
    ::unlink(path.c_str());

    // Its own socket goes when it stops.
    ASSERT_TRUE(ui::AutomationServer::start(path));
    ui::AutomationServer::stop();
    EXPECT_NE(::lstat(path.c_str(), &st), 0);
}

}  // namespace
