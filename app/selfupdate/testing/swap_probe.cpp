// A small stand-in for the program in tests of an interrupted swap. Like the program, it needs the node library
// beside it to start at all, and the first thing it does is finish or undo an update that a crash cut short. It
// says on standard error that it starts (so a test sees a fresh start after the recovery) and on standard output
// that it ran.
//
// Given "swap <step> <folder>", it then swaps its own executable and node library, while it runs from the one and
// has the other loaded, for the new ones in <folder> (named as in an unpacked release), and ends the process
// abruptly at operation <step> of the swap (counted from 0; -1 runs the whole swap). Each operation is written to
// standard output as "step <op> <paths>", with "<app>" for the program's folder and "<src>" for <folder>. This is
// how a crash of the program in the middle of its update is made where a running process cannot be forked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/selfupdate/platform.h"
#include "app/selfupdate/selfupdate.h"
#include "app/selfupdate/swap.h"
#include "app/selfupdate/testing/faulty_file_ops.h"
#include "node/velmonet.h"

namespace {

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

int Swap(int crash_at, const std::string& src) {
  using namespace velmo::selfupdate;
  auto exe = ExecutablePath();
  auto lib = GetSharedLibConfig();
  if (!exe || !lib) {
    std::fputs("probe: no executable path or library name\n", stderr);
    return 2;
  }
  const std::string app = exe->substr(0, exe->find_last_of(kPathSeparator));
  testing::FaultyFileOps ops;
  ops.CrashAt(crash_at);
  auto st = ReplaceInstalled(ops, JoinPath(src, ExecutableName(PlatformName())), *exe, src, {lib->file_name});
  for (std::string step : ops.log()) {
    Replace(step, src, "<src>");
    Replace(step, app, "<app>");
    std::printf("step %s\n", step.c_str());
  }
  if (!st) {
    std::fprintf(stderr, "probe: swap failed: %s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::fputs("probe starting\n", stderr);
  velmo::selfupdate::FinishInterruptedUpdate(argv);
  if (argc == 4 && std::strcmp(argv[1], "swap") == 0) {
    if (const int rc = Swap(std::atoi(argv[2]), argv[3]); rc != 0)
      return rc;
  }
  std::printf("ran, node running: %d\n", IsRunning());
  return 0;
}
