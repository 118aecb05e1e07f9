// A small stand-in for the program in tests of an interrupted swap. Like the program, it needs the node library
// beside it to start at all, and the first thing it does is finish or undo an update that a crash cut short. It
// says on standard error that it starts (so a test sees a fresh start after the recovery) and on standard output
// that it ran.
#include <cstdio>

#include "app/selfupdate/selfupdate.h"
#include "node/velmonet.h"

int main(int, char** argv) {
  std::fputs("probe starting\n", stderr);
  velmo::selfupdate::FinishInterruptedUpdate(argv);
  std::printf("ran, node running: %d\n", IsRunning());
  return 0;
}
