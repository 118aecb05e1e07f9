// The single-instance probe's Linux part: arguments arrive as UTF-8 already, and nothing needs the main thread.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace probe {

std::vector<std::string> Begin(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void ServeForever() {
  for (;;)
    std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace probe
