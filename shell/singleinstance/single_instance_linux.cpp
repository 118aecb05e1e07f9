#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/singleinstance/single_instance.h"

namespace frelo::singleinstance {

namespace {

constexpr size_t kMaxPayload = 1 << 20;
constexpr int kAckWaitMs = 60'000;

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

}  // namespace

struct SingleInstance::Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<SecondInstanceData> slot;  // the hand-over queue: room for one record
  bool closed = false;

  void Put(SecondInstanceData data) {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return !slot.has_value() || closed; });
    if (closed)
      return;
    slot = std::move(data);
    cv.notify_all();
  }
  std::optional<SecondInstanceData> Take() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return slot.has_value() || closed; });
    if (!slot)
      return std::nullopt;
    std::optional<SecondInstanceData> out = std::move(slot);
    slot.reset();
    cv.notify_all();
    return out;
  }
};

SingleInstance::SingleInstance(std::string unique_id, std::string runtime_dir) : shared_(std::make_shared<Shared>()) {
  Names names = NamesFor(unique_id);
  if (runtime_dir.empty())
    runtime_dir = RuntimeDir();
  if (!runtime_dir.empty()) {
    lock_path_ = runtime_dir + "/" + names.mutex_name + ".lock";
    socket_path_ = runtime_dir + "/" + names.window_name + ".sock";
  }
}

SingleInstance::~SingleInstance() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->closed = true;
  }
  shared_->cv.notify_all();
  if (listen_fd_ >= 0) {
    ::shutdown(listen_fd_, SHUT_RDWR);
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0)
    ::close(lock_fd_);
}

SetupResult SingleInstance::Setup(const std::vector<std::string>& args,
                                  const std::function<void(const std::string&)>& log) {
  if (lock_path_.empty())
    return SetupResult::kNormal;
  lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock_fd_ < 0)
    return SetupResult::kNormal;
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) {
    // First instance: put the receiver in place. A socket left by a crashed process is replaced.
    ::unlink(socket_path_.c_str());
    sockaddr_un addr;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && FillAddress(socket_path_, &addr) &&
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0) {
      listen_fd_ = fd;
      std::shared_ptr<Shared> shared = shared_;
      std::thread([fd, shared] {
        for (;;) {
          int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
          if (conn < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
              continue;
            return;  // the listener was shut down
          }
          std::string text;
          char buf[4096];
          ssize_t n;
          while (text.size() <= kMaxPayload && (n = ::recv(conn, buf, sizeof buf, 0)) != 0) {
            if (n < 0) {
              if (errno == EINTR)
                continue;
              break;
            }
            text.append(buf, static_cast<size_t>(n));
          }
          SecondInstanceData data;
          auto json = base::JsonParse(text);
          // A text that is not a valid record is dropped silently; the sender is answered all the same.
          if (json && json->is_object() && FromJson(*json, data))
            shared->Put(std::move(data));
          WriteAll(conn, "0");
          ::close(conn);
        }
      }).detach();
    } else if (fd >= 0) {
      ::close(fd);
    }
    return SetupResult::kFirstInstance;
  }
  if (errno != EWOULDBLOCK) {
    ::close(lock_fd_);
    lock_fd_ = -1;
    return SetupResult::kNormal;
  }
  ::close(lock_fd_);
  lock_fd_ = -1;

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
    ::close(fd);
    return SetupResult::kNormal;
  }
  ::shutdown(fd, SHUT_WR);
  // Wait until the first process has queued the record.
  struct pollfd pfd = {fd, POLLIN, 0};
  char ack;
  if (::poll(&pfd, 1, kAckWaitMs) > 0)
    (void)!::recv(fd, &ack, 1, 0);
  ::close(fd);
  return SetupResult::kHandedOver;
}

void SingleInstance::Start(std::function<void(const SecondInstanceData&)> on_launch) {
  std::shared_ptr<Shared> shared = shared_;
  std::thread([shared, on_launch = std::move(on_launch)] {
    while (auto record = shared->Take()) {
      if (on_launch)
        on_launch(*record);
    }
  }).detach();
}

}  // namespace frelo::singleinstance
