// The Linux lock's own side: its local socket, driven by hand as a misbehaving peer would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "base/testing/subprocess.h"
#include "shell/singleinstance/single_instance.h"

namespace frelo::singleinstance {
namespace {

using base::testing::ChildProcess;
using base::testing::RunProcess;
using base::testing::TempDir;

// A local socket connected to `path`, or -1.
int Connect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

TEST(SingleInstanceTest, SilentPeersDoNotHoldUpAHandOver) {
  TempDir dir;
  const std::string id = "silent-peers";
  ChildProcess first({PROBE_PATH, dir.path(), id});
  ASSERT_TRUE(first.WaitForLine("first"));

  // Peers that connect and never send anything (nor close).
  std::vector<int> silent;
  for (int i = 0; i < 9; ++i) {
    int fd = Connect(SingleInstance(id, dir.path()).socket_path());
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  // The bound is far above the receive deadline and below the wait for an answer that never comes.
  auto second = RunProcess({PROBE_PATH, dir.path(), id, "--second"}, {}, std::chrono::seconds(30));
  EXPECT_FALSE(second.timed_out);
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, "handed-over\n");
  std::string line;
  ASSERT_TRUE(first.ReadLine(&line));
  EXPECT_EQ(base::JsonParse(line).value()["Args"], base::Json::parse(R"(["--second"])"));
  for (int fd : silent)
    ::close(fd);
}

TEST(SingleInstanceTest, UnacknowledgedHandOverIsReportedAndTheStartRunsOn) {
  // A stand-in for a first process that takes the record but never answers: it holds the lock, reads the text to
  // its end and closes the connection.
  TempDir dir;
  const std::string id = "no-answer";
  SingleInstance names(id, dir.path());
  int lock_fd = ::open(names.lock_path().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock_fd, 0);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX | LOCK_NB), 0);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, names.socket_path().c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  std::string received;
  std::thread receiver([&] {
    int conn = ::accept(listener, nullptr, nullptr);
    if (conn < 0)
      return;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(conn, buf, sizeof buf, 0)) > 0)
      received.append(buf, static_cast<size_t>(n));
    ::close(conn);
  });

  auto second = RunProcess({PROBE_PATH, dir.path(), id, "--second"}, {}, std::chrono::seconds(30));
  ::shutdown(listener, SHUT_RDWR);  // ends a wait for a connection that never came
  receiver.join();
  ::close(listener);
  ::close(lock_fd);
  EXPECT_FALSE(second.timed_out);
  EXPECT_EQ(second.exit_code, 3);
  EXPECT_EQ(second.out, "normal\n");
  EXPECT_EQ(second.err, "Failed to hand over to the running instance: no acknowledgement\n");
  EXPECT_NE(received.find("--second"), std::string::npos);
}

}  // namespace
}  // namespace frelo::singleinstance
