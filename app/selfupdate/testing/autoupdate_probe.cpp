// A stand-in for the program in tests of the self-updater task. As the program does, it first finishes an
// interrupted update and clears what an earlier one left behind, and it imports the node library from its own
// folder, so that the update replaces an executable that runs and a library that is loaded. It then runs the task
// once against the release store given as its only argument, with the log on standard error, calls into the
// library again (its file has been renamed meanwhile where files in use are set aside by renaming them) and says
// it is still running, and ends normally.
#include <cstdio>

#include "app/selfupdate/autoupdate.h"
#include "app/selfupdate/selfupdate.h"
#include "base/task.h"
#include "node/velmonet.h"

int main(int argc, char** argv) {
  if (argc != 2)
    return 2;
  velmo::selfupdate::FinishInterruptedUpdate(argv);
  velmo::selfupdate::autoupdate(argv[1]);
  if (IsRunning() != 0)
    return 3;
  std::puts("still running");
  std::fflush(stdout);
  base::Exit(0);
}
