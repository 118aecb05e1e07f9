// A tiny program for the single-instance tests: takes the lock for an identifier and reports what happened.
//   single_instance_probe <runtime dir> <id> [args...]
// Prints "first" and then one JSON line per received hand-over; or prints "handed-over" and exits 0; or prints
// "normal" and exits 3.
#include <chrono>
#include <cstdio>
#include <thread>

#include "base/json.h"
#include "shell/singleinstance/single_instance.h"

int main(int argc, char** argv) {
  if (argc < 3)
    return 2;
  frelo::singleinstance::SingleInstance lock(argv[2], argv[1]);
  std::vector<std::string> args(argv + 3, argv + argc);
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
  for (;;)
    std::this_thread::sleep_for(std::chrono::hours(1));  // until the test ends the process
}
