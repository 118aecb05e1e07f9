#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "base/mutex.h"
#include "shell/singleinstance/hand_over_queue.h"
#include "shell/singleinstance/single_instance.h"

namespace frelo::singleinstance {

namespace {

constexpr size_t kMaxPayload = 1 << 20;
// A second start sends its few hundred bytes at once; a connection that has not delivered them by then is dropped.
constexpr std::chrono::seconds kReceiveDeadline(5);
// Connections are received side by side, so a peer that stays silent holds up no one else; at most this many at a
// time, so a flood of them cannot start threads without end (further ones wait for a free place).
constexpr int kMaxConnections = 16;
// How long a second start waits for the first process to confirm that it queued the record. The first process
// answers at once unless its hook is still busy with an earlier hand-over.
constexpr int kAckWaitMs = 10'000;

// A private folder for the lock and the socket: $XDG_RUNTIME_DIR, else /tmp/frelo-<uid> owned by us with 0700.
std::string RuntimeDir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg != nullptr && xdg[0] == '/')
    return xdg;
  std::string dir = "/tmp/frelo-" + std::to_string(::getuid());
  ::mkdir(dir.c_str(), 0700);
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return "";
  }
  return dir;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path)
    return false;
  std::memcpy(addr->sun_path, path.c_str(), path.size());
  return true;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Waits until `fd` can be read or `deadline` passes; false on time-out or error.
bool WaitReadable(int fd, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    struct pollfd pfd = {fd, POLLIN, 0};
    int n = ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
    if (n > 0)
      return true;
    if (n < 0 && errno != EINTR)
      return false;
  }
}

// Reads one hand-over text: everything up to the sender's end of writing. Nothing when the sender breaks off, sends
// too much, or does not finish within the receive deadline.
std::optional<std::string> ReceivePayload(int conn) {
  const auto deadline = std::chrono::steady_clock::now() + kReceiveDeadline;
  std::string text;
  char buf[4096];
  for (;;) {
    if (!WaitReadable(conn, deadline))
      return std::nullopt;
    ssize_t n = ::recv(conn, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0)
      return text;
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
        continue;
      return std::nullopt;
    }
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kMaxPayload)
      return std::nullopt;
  }
}

}  // namespace

struct SingleInstance::Shared : HandOverQueue {
  int connections GUARDED_BY(mu) = 0;  // connections being received

  // Waits for a free place among the connections being received; false once closed.
  bool EnterConnection() {
    base::MutexLock lock(mu);
    cv.Wait(mu, [&]() REQUIRES(mu) { return connections < kMaxConnections || closed; });
    if (closed)
      return false;
    ++connections;
    return true;
  }
  void LeaveConnection() {
    {
      base::MutexLock lock(mu);
      --connections;
    }
    cv.NotifyAll();
  }
};

struct SingleInstance::Platform {
  int lock_fd = -1;
  int listen_fd = -1;
};

SingleInstance::SingleInstance(std::string unique_id, std::string runtime_dir)
    : platform_(std::make_unique<Platform>()), shared_(std::make_shared<Shared>()) {
  Names names = NamesFor(unique_id);
  if (runtime_dir.empty())
    runtime_dir = RuntimeDir();
  if (!runtime_dir.empty()) {
    lock_path_ = runtime_dir + "/" + names.mutex_name + ".lock";
    socket_path_ = runtime_dir + "/" + names.window_name + ".sock";
  }
}

SingleInstance::~SingleInstance() {
  shared_->Close();
  if (platform_->listen_fd >= 0) {
    ::shutdown(platform_->listen_fd, SHUT_RDWR);
    ::close(platform_->listen_fd);
    ::unlink(socket_path_.c_str());
  }
  if (platform_->lock_fd >= 0)
    ::close(platform_->lock_fd);
}

SetupResult SingleInstance::Setup(const std::vector<std::string>& args,
                                  const std::function<void(const std::string&)>& log) {
  if (lock_path_.empty())
    return SetupResult::kNormal;
  platform_->lock_fd = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (platform_->lock_fd < 0)
    return SetupResult::kNormal;
  if (::flock(platform_->lock_fd, LOCK_EX | LOCK_NB) == 0) {
    // First instance: put the receiver in place. A socket left by a crashed process is replaced.
    ::unlink(socket_path_.c_str());
    sockaddr_un addr;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && FillAddress(socket_path_, &addr) &&
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0) {
      platform_->listen_fd = fd;
      std::shared_ptr<Shared> shared = shared_;
      std::thread([fd, shared] {
        for (;;) {
          if (!shared->EnterConnection())
            return;
          int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (conn < 0) {
            shared->LeaveConnection();
            if (errno == EINTR || errno == ECONNABORTED)
              continue;
            return;  // the listener was shut down
          }
          std::thread([conn, shared] {
            if (auto text = ReceivePayload(conn)) {
              SecondInstanceData data;
              auto json = base::JsonParse(*text);
              // A text that is not a valid record is dropped silently; the sender is answered all the same.
              if (json && json->is_object() && FromJson(*json, data))
                shared->Put(std::move(data));
              WriteAll(conn, "0");
            }
            ::close(conn);
            shared->LeaveConnection();
          }).detach();
        }
      }).detach();
    } else if (fd >= 0) {
      ::close(fd);
    }
    return SetupResult::kFirstInstance;
  }
  if (errno != EWOULDBLOCK) {
    ::close(platform_->lock_fd);
    platform_->lock_fd = -1;
    return SetupResult::kNormal;
  }
  ::close(platform_->lock_fd);
  platform_->lock_fd = -1;

  // Another process holds the lock: find its receiver.
  sockaddr_un addr;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return SetupResult::kNormal;
  if (!FillAddress(socket_path_, &addr) || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return SetupResult::kNormal;
  }
  SecondInstanceData data;
  data.Args = args;
  char cwd[4096];
  if (::getcwd(cwd, sizeof cwd) == nullptr) {
    log(std::string("Failed to get working directory: ") + std::strerror(errno));
    ::close(fd);
    return SetupResult::kNormal;
  }
  data.WorkingDirectory = cwd;
  std::string payload = EncodePayload(data);
  if (!WriteAll(fd, payload)) {
    log(std::string("Failed to hand over to the running instance: ") + std::strerror(errno));
    ::close(fd);
    return SetupResult::kNormal;
  }
  ::shutdown(fd, SHUT_WR);
  // Only the first process's answer says that it has the record; without it this start has not been handed over
  // and runs on as an ordinary process rather than vanish without trace.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAckWaitMs);
  char ack = 0;
  ssize_t n = -1;
  while (WaitReadable(fd, deadline)) {
    n = ::recv(fd, &ack, 1, MSG_DONTWAIT);
    if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
      break;
  }
  ::close(fd);
  if (n != 1 || ack != '0') {
    log("Failed to hand over to the running instance: no acknowledgement");
    return SetupResult::kNormal;
  }
  return SetupResult::kHandedOver;
}

void SingleInstance::Start(std::function<void(const SecondInstanceData&)> on_launch) {
  StartHandOverTask(shared_, std::move(on_launch));
}

}  // namespace frelo::singleinstance
