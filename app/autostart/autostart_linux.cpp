// The platform part of start at login on Linux: the Linux form, /proc/self/exe, and running a tool with
// posix_spawn.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/autostart/autostart.h"
#include "base/files.h"

// Runs a child with both its output streams on one pipe, reads that to the end, then collects the
// exit status. Failing to start or wait is returned as an error, while how the tool ended goes
// into ToolRun for the caller to judge. Nothing is kept between calls.
extern char** environ;

namespace velmo::autostart {

Form PlatformForm() {
  return Form::kLinux;
}

namespace internal {

base::Result<std::string> ExecutablePath() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  if (n < 0)
    return base::Fail(base::PathError("readlink", "/proc/self/exe", errno));
  // readlink cuts a long target short without an error, so a full buffer counts as too long: 4095
  // bytes pass, 4096 fail.
  if (static_cast<size_t>(n) == path.size())
    return base::Fail("readlink /proc/self/exe: path too long");
  path.resize(n);
  return path;
}

base::Result<ToolRun> RunTool(const std::string& tool, const std::vector<std::string>& args) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
    return base::Fail(std::string("pipe: ") + std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies at 1 and 2 lose close-on-exec, so they stay open in the tool.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(tool.c_str()));
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid;
  int err = ::posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  // The parent's write end is closed next, or the read loop would never see end of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (err != 0) {
    ::close(pipe_fds[0]);
    return base::Fail("exec \"" + tool + "\": " + std::strerror(err));
  }

  ToolRun run;
  char buffer[4096];
  // Reading comes before waitpid because a tool facing a full pipe would block and never exit.
  for (;;) {
    ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n > 0) {
      run.output.append(buffer, n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return base::Fail(std::string("wait: ") + std::strerror(errno));
  }
  if (WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // exit_code stays -1 here.
    run.abnormal_end = "signal: " + std::to_string(WTERMSIG(status));
  }
  return run;
}

}  // namespace internal
}  // namespace velmo::autostart
