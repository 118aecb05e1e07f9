// A tiny program for the single-instance tests: takes the lock for an identifier and reports what happened.
//   single_instance_probe <runtime dir> <id> [args...]
// Prints "first" and then one JSON line per received hand-over; or prints "handed-over" and exits 0; or prints
// "normal" and exits 3.
#include <cstdio>

#include "base/json.h"
#include "shell/singleinstance/single_instance.h"

// The platform's part (single_instance_probe_<platform>.cpp).
namespace probe {
// Readies the output (lines end in "\n" alone on every system) and returns the command line's arguments as UTF-8,
// the program path first.
std::vector<std::string> Begin(int argc, char** argv);
// Keeps the first instance running until the test ends the process; the Windows lock's window needs the message
// loop of the thread that set it up.
[[noreturn]] void ServeForever();
}  // namespace probe

int main(int argc, char** argv) {
  std::vector<std::string> argv_utf8 = probe::Begin(argc, argv);
  if (argv_utf8.size() < 3)
    return 2;
  frelo::singleinstance::SingleInstance lock(argv_utf8[2], argv_utf8[1]);
  std::vector<std::string> args(argv_utf8.begin() + 3, argv_utf8.end());
  auto result = lock.Setup(args, [](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); });
  switch (result) {
    case frelo::singleinstance::SetupResult::kHandedOver:
      std::printf("handed-over\n");
      return 0;
    case frelo::singleinstance::SetupResult::kNormal:
      std::printf("normal\n");
      return 3;
    case frelo::singleinstance::SetupResult::kFirstInstance:
      break;
  }
  lock.Start([](const frelo::singleinstance::SecondInstanceData& data) {
    std::printf("%s\n", frelo::singleinstance::EncodePayload(data).c_str());
    std::fflush(stdout);
  });
  std::printf("first\n");
  std::fflush(stdout);
  probe::ServeForever();
}
