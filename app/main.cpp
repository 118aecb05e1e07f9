#include <malloc.h>

#include "app/startup.h"
#include "base/task.h"

int main(int argc, char** argv) {
  // glibc's allocator gives each thread that allocates an arena of its own, up to eight per core, and an arena keeps
  // what is freed into it. The program's allocations are small and its threads seldom allocate at the same time, so
  // two arenas serve them and keep less memory back. Set before any thread starts.
  mallopt(M_ARENA_MAX, 2);
  // Background tasks may still run; end without static destructors once the log is flushed.
  base::Exit(velmo::app::Main(argc, argv));
}
