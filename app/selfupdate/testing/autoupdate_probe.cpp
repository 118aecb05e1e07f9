// A stand-in for the program in tests of the self-updater task: runs the task once against the release store
// given as its only argument, with the log on standard error, then says it is still running and ends normally.
#include <cstdio>

#include "app/selfupdate/autoupdate.h"
#include "base/task.h"

int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  velmo::selfupdate::autoupdate(argv[1]);
  std::puts("still running");
  std::fflush(stdout);
  base::Exit(0);
}
