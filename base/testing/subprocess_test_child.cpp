// The child program of subprocess_test.cpp: each mode shows the parent one thing about how it was started.
//   args ARG...   writes each argument as "<length>:<argument>\n"
//   env NAME      writes the value of NAME, or "<unset>"
//   exit N        writes "out" and "err" to its two outputs and exits with status N
//   flood N       writes N bytes to each output, in turns, then exits with status 0
//   lines         writes "one" and "two" as text lines, then waits up to a minute for an interrupt and exits
//                 with status 5 (0 when none came)
//   killself      writes "unflushed" without flushing it, then ends itself at once
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/testing/subprocess.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace {

std::atomic<bool> interrupted{false};

void OnInterrupt(int) {
  interrupted = true;
}

// Byte-exact output: the Windows C run-time would otherwise write "\r\n" for "\n".
void BinaryOutput() {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "args") {
    BinaryOutput();
    for (int i = 2; i < argc; ++i)
      std::printf("%zu:%s\n", std::strlen(argv[i]), argv[i]);
    return 0;
  }
  if (mode == "env" && argc > 2) {
    const char* value = std::getenv(argv[2]);
    std::printf("%s", value ? value : "<unset>");
    return 0;
  }
  if (mode == "exit" && argc > 2) {
    std::printf("out");
    std::fprintf(stderr, "err");
    return std::atoi(argv[2]);
  }
  if (mode == "flood" && argc > 2) {
    BinaryOutput();
    std::string chunk(4096, 'o');
    std::string err_chunk(4096, 'e');
    for (long left = std::atol(argv[2]); left > 0; left -= 4096) {
      size_t n = static_cast<size_t>(std::min<long>(left, 4096));
      std::fwrite(chunk.data(), 1, n, stdout);
      std::fflush(stdout);
      std::fwrite(err_chunk.data(), 1, n, stderr);
      std::fflush(stderr);
    }
    return 0;
  }
  if (mode == "lines") {
    std::signal(SIGINT, OnInterrupt);
#ifdef SIGBREAK
    std::signal(SIGBREAK, OnInterrupt);  // Ctrl+Break, which is how an interrupt reaches a Windows child
#endif
    std::printf("one\ntwo\n");
    std::fflush(stdout);
    for (int i = 0; i < 6'000 && !interrupted; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!interrupted)
      return 0;
    std::printf("interrupted\n");
    return 5;
  }
  if (mode == "killself") {
    // Standard output is a pipe, so the C run-time holds this text back until a flush that never comes.
    std::printf("unflushed");
    base::testing::KillSelf();
  }
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
