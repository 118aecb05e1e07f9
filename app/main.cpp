#include "app/startup.h"
#include "base/task.h"

int main(int argc, char** argv) {
  // Background tasks may still run; end without static destructors once the log is flushed.
  base::Exit(velmo::app::Main(argc, argv));
}
