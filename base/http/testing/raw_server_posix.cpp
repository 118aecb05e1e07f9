/*
 * Answers each loopback connection with one fixed byte string, on a single thread that takes
 * connections one after another. The constructor binds, listens and starts that thread; for each
 * connection it reads a request, counts it, writes the answer and closes. The destructor shuts the
 * listener down to end the loop, then joins.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

#include "base/http/testing/test_server.h"

namespace base::http::testing {

namespace {

// Reads one request: the header block and as many body bytes as its Content-Length names.
void ReadRequest(int conn) {
  std::string data;
  char buf[4096];
  size_t header_end = std::string::npos;
  size_t want = 0;
  for (;;) {
    // The 4 is the blank line's CRLFCRLF: with header_end 50 and a Content-Length of 5, reading
    // ends at 59 bytes. Without that header, want stays 0.
    if (header_end != std::string::npos && data.size() >= header_end + 4 + want)
      return;
    ssize_t n = ::read(conn, buf, sizeof buf);
    if (n <= 0)
      return;
    data.append(buf, static_cast<size_t>(n));
    // Searches all the data so far, since the terminator can be split between two reads.
    if (header_end == std::string::npos && (header_end = data.find("\r\n\r\n")) != std::string::npos) {
      std::string head = data.substr(0, header_end);
      for (char& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (size_t at = head.find("\r\ncontent-length:"); at != std::string::npos)
        want = std::stoul(head.substr(at + 17));
    }
  }
}

}  // namespace

RawServer::RawServer(std::string answer) : answer_(std::move(answer)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("raw test server: cannot bind a loopback port");
  }
  // The bind asked for port 0, so the real port is known only from getsockname.
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] {
    for (;;) {
      int conn = ::accept(listener_, nullptr, nullptr);
      if (conn < 0)
        return;  // the listener was shut down
      ReadRequest(conn);
      ++requests_;
      // A write may take only part of the bytes; the loop sends the rest.
      for (std::string_view rest = answer_; !rest.empty();) {
        ssize_t n = ::write(conn, rest.data(), rest.size());
        if (n <= 0)
          break;
        rest.remove_prefix(static_cast<size_t>(n));
      }
      ::shutdown(conn, SHUT_WR);
      ::close(conn);
    }
  });
}

RawServer::~RawServer() {
  ::shutdown(listener_, SHUT_RDWR);  // wakes the blocked accept
  // Joining before the close keeps accept off a descriptor number that could be reused.
  thread_.join();
  ::close(listener_);
}

std::string RawServer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace base::http::testing
