#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <vector>

#include "base/httpserver/server.h"
#include "base/httpserver/testing/peer.h"
#include "base/log.h"
#include "base/testing/log_capture.h"

namespace base::httpserver {
namespace {

using namespace std::chrono_literals;

// The sanitizers' runtime opens descriptors of its own to check memory, and fails the process without them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Takes every free descriptor of the process but `spare`, under a lowered limit; gives them back when destroyed.
class DescriptorHog {
 public:
  explicit DescriptorHog(int spare) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    source_ = ::open("/dev/null", O_RDONLY);
    // A limit a little above the descriptors in use, so that taking the rest is quick.
    struct rlimit low = saved_;
    low.rlim_cur = static_cast<rlim_t>(source_) + 64;
    setrlimit(RLIMIT_NOFILE, &low);
    int fd;
    while ((fd = ::dup(source_)) >= 0)
      fds_.push_back(fd);
    failure_ = errno;
    for (int i = 0; i < spare && !fds_.empty(); ++i) {
      ::close(fds_.back());
      fds_.pop_back();
    }
  }
  ~DescriptorHog() {
    for (int fd : fds_)
      ::close(fd);
    ::close(source_);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  bool exhausted() const { return failure_ == EMFILE && !fds_.empty(); }

 private:
  struct rlimit saved_ {};
  int source_ = -1;
  std::vector<int> fds_;
  int failure_ = 0;
};

// Running out of descriptors is a passing state: accepting pauses and resumes, and the connection that waited in
// the backlog is served once descriptors are free again.
TEST(HttpServerLinuxTest, ServingGoesOnAfterAcceptRunsOutOfDescriptors) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizers cannot run without free descriptors";
  auto sink = std::make_shared<base::testing::LogCapture>();
  log::SetOutput(sink);
  auto server = Server::Listen("127.0.0.1", 0, Options{}).value();
  server->Route("/hello", [](const Request&, Response& res) { res.body = "hello"; });
  auto serving = std::async(std::launch::async, [server] { return server->Serve(); });
  // A failed assertion returns early; the future's destructor would then wait for serving to end.
  struct StopAtEnd {
    std::shared_ptr<Server> server;
    ~StopAtEnd() { (void)server->Shutdown(Context::Background()); }  // ignored: the test has checked it, or failed
  } stop_at_end{server};
  const testing::tcp::endpoint endpoint{boost::asio::ip::address_v4::loopback(),
                                        static_cast<unsigned short>(server->port())};

  // One request served first: the serving thread runs and everything a process sets up on first use is set up
  // while descriptors are plenty, so that what follows depends on nothing but the shortage.
  {
    testing::Peer first(endpoint);
    first.Send("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_NE(first.ReadAll(10s).find("hello"), std::string::npos) << "the server did not serve at all";
  }
  // The client's own event loop is set up before the descriptors run out, so that connecting needs only the one
  // left over; the server then has none for accepting.
  auto io = std::make_shared<boost::asio::io_context>();
  testing::tcp::socket warm(*io, testing::tcp::v4());
  std::unique_ptr<testing::Peer> peer;
  auto logged = [&sink] {
    std::string all;
    for (const std::string& line : sink->Lines())
      all += line;
    return all;
  };
  {
    DescriptorHog hog(/*spare=*/1);
    ASSERT_TRUE(hog.exhausted());
    peer = std::make_unique<testing::Peer>(io, endpoint);
    peer->Send("GET /hello HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    // Until the server has tried to accept: it logs the failure (or, failing for good, stops serving).
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (sink->Count("accept failed") == 0 && serving.wait_for(10ms) != std::future_status::ready &&
           std::chrono::steady_clock::now() < until) {
    }
    EXPECT_TRUE(sink->Count("accept: Too many open files") > 0)
        << "accepting did not fail for lack of descriptors; the log:\n"
        << logged();
  }

  EXPECT_NE(peer->ReadAll(10s).find("hello"), std::string::npos) << "the log:\n" << logged();
  log::SetOutput(nullptr);
  ASSERT_EQ(serving.wait_for(0s), std::future_status::timeout) << serving.get().error().message();
  EXPECT_TRUE(server->Shutdown(Context::Background()).has_value());
  EXPECT_TRUE(serving.get().error().Is(ErrServerClosed()));
}

}  // namespace
}  // namespace base::httpserver
