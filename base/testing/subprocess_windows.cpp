#include "base/testing/subprocess.h"

#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <utility>

#include "base/win32.h"

namespace base::testing {

namespace {

using base::win32::Handle;
using base::win32::Narrow;
using base::win32::Widen;

// What a process that these helpers ended reports: -1 and the number of SIGKILL, as on POSIX systems, so that a
// test reads the same result on both. The status it ends with is the one a shell shows for SIGKILL.
constexpr int kKilledSignal = 9;
constexpr UINT kKilledStatus = 137;

int Milliseconds(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX));
}

// Reads the parent's end of an output pipe with one overlapped read at a time, so that every wait has a deadline
// and a read can be given up. The buffer and the OVERLAPPED record belong to the pending read until it is
// collected or cancelled.
class PipeReader {
 public:
  explicit PipeReader(Handle pipe) : pipe_(std::move(pipe)), event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    open_ = pipe_ && event_;
  }
  ~PipeReader() { Cancel(); }
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;

  // False once every writer has closed the pipe (or reading failed).
  bool open() const { return open_; }
  bool pending() const { return pending_; }
  // Signalled when the pending read has completed.
  HANDLE event() const { return event_.get(); }

  // Starts a read unless one is pending or the pipe has ended.
  void Start() {
    if (!open_ || pending_)
      return;
    overlapped_ = {};
    overlapped_.hEvent = event_.get();
    // A read that completes at once still signals the event and is collected by Finish like a pending one.
    if (::ReadFile(pipe_.get(), buffer_, sizeof buffer_, nullptr, &overlapped_) ||
        ::GetLastError() == ERROR_IO_PENDING) {
      pending_ = true;
    } else {
      open_ = false;  // ERROR_BROKEN_PIPE: every writer is gone
    }
  }

  // Appends what the completed read got to `out`.
  void Finish(std::string* out) {
    DWORD n = 0;
    pending_ = false;
    if (::GetOverlappedResult(pipe_.get(), &overlapped_, &n, FALSE))
      out->append(buffer_, n);
    else
      open_ = false;
  }

  void Cancel() {
    if (!pending_)
      return;
    ::CancelIoEx(pipe_.get(), &overlapped_);
    DWORD n = 0;
    ::GetOverlappedResult(pipe_.get(), &overlapped_, &n, TRUE);
    pending_ = false;
  }

 private:
  Handle pipe_;
  Handle event_;
  OVERLAPPED overlapped_ = {};
  char buffer_[4096];
  bool open_ = false;
  bool pending_ = false;
};

// An output pipe for a child: the parent reads its end overlapped; the child's end is inheritable and
// synchronous, as a program expects its standard output to be. Anonymous pipes cannot be read overlapped, so this
// is a named pipe with a name of its own.
bool MakeOutputPipe(Handle* read_end, Handle* write_end) {
  static std::atomic<unsigned> counter{0};
  std::wstring name = L"\\\\.\\pipe\\velmo-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                      std::to_wstring(counter.fetch_add(1));
  *read_end = Handle(::CreateNamedPipeW(name.c_str(),
                                        PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 64 * 1024, 0, nullptr));
  if (!*read_end)
    return false;
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  *write_end =
      Handle(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return static_cast<bool>(*write_end);
}

Handle OpenNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
}

// This process's standard error as an inheritable handle for a child, or the null device when there is none.
Handle InheritableStderr() {
  HANDLE own = ::GetStdHandle(STD_ERROR_HANDLE);
  HANDLE copy = nullptr;
  if (own != nullptr && own != INVALID_HANDLE_VALUE &&
      ::DuplicateHandle(::GetCurrentProcess(), own, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return Handle(copy);
  return OpenNul(GENERIC_WRITE);
}

// Appends `arg` so that CommandLineToArgvW and the C run-time read it back unchanged: backslashes are literal
// except before a quote, where each one is doubled and the quote escaped; an argument with white space or a
// quote, or an empty one, is enclosed in quotes, before which its trailing backslashes are doubled too.
void AppendQuoted(std::wstring_view arg, std::wstring* line) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    line->append(arg);
    return;
  }
  line->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line->append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

std::wstring CommandLine(const std::vector<std::string>& argv) {
  // The program's name is read by other rules: up to the closing quote, with no escapes. A path holds no quote.
  std::wstring line = L"\"" + Widen(argv[0]) + L"\"";
  for (size_t i = 1; i < argv.size(); ++i) {
    line.push_back(L' ');
    AppendQuoted(Widen(argv[i]), &line);
  }
  return line;
}

// The current environment with `env` added, as a block for CreateProcessW: "NAME=value" strings, each ended by a
// NUL, the block by one more, sorted by name without regard to case as Windows keeps it. Names are compared
// without regard to case, so "Path" replaces "PATH".
std::wstring EnvironmentBlock(const std::map<std::string, std::string>& env) {
  struct NameLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
      return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
             CSTR_LESS_THAN;
    }
  };
  std::map<std::wstring, std::wstring, NameLess> vars;
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += std::wcslen(p) + 1) {
      std::wstring_view entry(p);
      // The hidden current folders of drives have names that start with '=' ("=C:=C:\work").
      size_t eq = entry.find(L'=', 1);
      if (eq != std::wstring_view::npos)
        vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : env)
    vars.insert_or_assign(Widen(name), Widen(value));
  std::wstring block;
  for (const auto& [name, value] : vars) {
    block += name + L"=" + value;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  if (vars.empty())
    block.push_back(L'\0');
  return block;
}

// Every child inherits every inheritable handle open when it starts, so the children's pipe ends are made and
// started one child at a time: a write end of one child's pipe inherited by another would keep the first pipe
// open after its child ended.
std::mutex spawn_mutex;

struct Started {
  Handle process;
  DWORD pid = 0;
  std::string error;  // why the program did not start
};

Started Start(const std::vector<std::string>& argv,
              const std::map<std::string, std::string>& env,
              Handle* out_read,
              Handle* err_read) {
  Started started;
  if (argv.empty()) {
    started.error = "no program to run";
    return started;
  }
  std::wstring command_line = CommandLine(argv);
  std::wstring environment = EnvironmentBlock(env);
  std::lock_guard lock(spawn_mutex);
  Handle out_write, err_write;
  if (!MakeOutputPipe(out_read, &out_write) || (err_read != nullptr && !MakeOutputPipe(err_read, &err_write))) {
    started.error = "CreateNamedPipeW: " + base::win32::ErrorText(::GetLastError());
    return started;
  }
  if (err_read == nullptr)
    err_write = InheritableStderr();
  Handle in = OpenNul(GENERIC_READ);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.get();
  startup.hStdOutput = out_write.get();
  startup.hStdError = err_write.get();
  PROCESS_INFORMATION info = {};
  // A console process group of its own lets Signal send the child alone a Ctrl+Break.
  if (!::CreateProcessW(Widen(argv[0]).c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NEW_PROCESS_GROUP, environment.data(), nullptr, &startup,
                        &info)) {
    started.error = "CreateProcessW " + argv[0] + ": " + base::win32::ErrorText(::GetLastError());
    return started;
  }
  if (info.hThread != nullptr)
    ::CloseHandle(info.hThread);
  if (info.hProcess == nullptr) {
    // wine starts a program that is not a Windows one (a Linux executable) outside itself and reports success
    // without a process: nothing could wait for it, end it or read its exit status.
    started.error = "CreateProcessW " + argv[0] + ": started, but gave no process to wait for";
    return started;
  }
  started.process = Handle(info.hProcess);
  started.pid = info.dwProcessId;
  return started;
}

// Removes `path` and everything below it, read-only files included; a link to a folder is removed, not followed.
void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..")
        continue;
      std::wstring child = path + L"\\" + found.cFileName;
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(child);
        continue;
      }
      ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        ::RemoveDirectoryW(child.c_str());
      else
        ::DeleteFileW(child.c_str());
    } while (::FindNextFileW(find, &found));
    ::FindClose(find);
  }
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryW(path.c_str());
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env,
                         std::chrono::milliseconds timeout) {
  ProcessResult result;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  Handle out_read, err_read;
  Started child = Start(argv, env, &out_read, &err_read);
  if (!child.process) {
    result.err = child.error;
    return result;
  }
  // Both pipes are read as they fill, so that a child blocked on a full standard error never stops writing its
  // standard output, and the other way round.
  PipeReader out(std::move(out_read)), err(std::move(err_read));
  for (;;) {
    out.Start();
    err.Start();
    HANDLE waits[2];
    PipeReader* readers[2];
    DWORD count = 0;
    for (PipeReader* reader : {&out, &err}) {
      if (reader->pending()) {
        waits[count] = reader->event();
        readers[count++] = reader;
      }
    }
    if (count == 0)
      break;
    int left = Milliseconds(deadline);
    DWORD woken = left == 0 ? WAIT_TIMEOUT : ::WaitForMultipleObjects(count, waits, FALSE, left);
    if (woken >= WAIT_OBJECT_0 && woken < WAIT_OBJECT_0 + count) {
      PipeReader* done = readers[woken - WAIT_OBJECT_0];
      done->Finish(done == &out ? &result.out : &result.err);
      continue;
    }
    if (woken == WAIT_TIMEOUT && Milliseconds(deadline) > 0)
      continue;
    result.timed_out = true;
    break;
  }
  // The output may end before the process does (it closed it); the process still has the rest of the bound.
  if (!result.timed_out && ::WaitForSingleObject(child.process.get(), Milliseconds(deadline)) != WAIT_OBJECT_0)
    result.timed_out = true;
  if (result.timed_out) {
    ::TerminateProcess(child.process.get(), kKilledStatus);
    ::WaitForSingleObject(child.process.get(), 30'000);
    result.term_signal = kKilledSignal;
    return result;
  }
  DWORD status = 0;
  if (::GetExitCodeProcess(child.process.get(), &status))
    result.exit_code = static_cast<int>(status);
  return result;
}

struct ChildProcess::Handles {
  Handle process;
  PipeReader out;
  bool killed = false;  // ended by Kill or Signal, so it reports no exit status

  Handles(Handle process, Handle out) : process(std::move(process)), out(std::move(out)) {}
};

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  Handle out_read;
  Started child = Start(argv, env, &out_read, nullptr);
  if (!child.process)
    return;
  pid_ = static_cast<int>(child.pid);
  handles_ = std::make_unique<Handles>(std::move(child.process), std::move(out_read));
}

ChildProcess::~ChildProcess() {
  if (handles_ && !reaped_) {
    ::TerminateProcess(handles_->process.get(), kKilledStatus);
    ::WaitForSingleObject(handles_->process.get(), 30'000);
  }
}

bool ChildProcess::ReadLine(std::string* line, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      size_t end = nl > 0 && buffer_[nl - 1] == '\r' ? nl - 1 : nl;
      *line = buffer_.substr(0, end);
      buffer_.erase(0, nl + 1);
      return true;
    }
    if (!handles_)
      return false;
    PipeReader& out = handles_->out;
    out.Start();
    if (!out.pending())
      return false;  // end of output
    int left = Milliseconds(deadline);
    if (left == 0 || ::WaitForSingleObject(out.event(), left) != WAIT_OBJECT_0)
      return false;  // the read stays pending for the next call
    out.Finish(&buffer_);
  }
}

bool ChildProcess::WaitForLine(const std::string& text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::string line;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !ReadLine(&line, left))
      return false;
    if (line.find(text) != std::string::npos)
      return true;
  }
}

bool ChildProcess::Exists() const {
  return handles_ && ::WaitForSingleObject(handles_->process.get(), 0) == WAIT_TIMEOUT;
}

void ChildProcess::Signal(int sig) {
  if (!handles_ || reaped_)
    return;
  // The event goes through the console this process shares with the child; a process without one (a test run
  // without a terminal under wine) cannot send it, and the child is ended instead.
  if (sig == SIGINT && ::GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid_)))
    return;
  Kill();
}

void ChildProcess::Kill() {
  if (!handles_ || reaped_)
    return;
  if (::TerminateProcess(handles_->process.get(), kKilledStatus))
    handles_->killed = true;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  if (!handles_ || reaped_)
    return -1;
  DWORD ms = static_cast<DWORD>(std::min<int64_t>(timeout.count(), INT32_MAX));
  if (::WaitForSingleObject(handles_->process.get(), ms) != WAIT_OBJECT_0)
    return -1;
  reaped_ = true;
  DWORD status = 0;
  if (handles_->killed || !::GetExitCodeProcess(handles_->process.get(), &status))
    return -1;
  return static_cast<int>(status);
}

int FindChildProcess(int parent, std::string_view name_prefix, int except) {
  Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot)
    return 0;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    int pid = static_cast<int>(entry.th32ProcessID);
    if (static_cast<int>(entry.th32ParentProcessID) == parent && pid != except &&
        Narrow(entry.szExeFile).starts_with(name_prefix))
      return pid;
  }
  return 0;
}

TempDir::TempDir() {
  wchar_t temp[MAX_PATH + 1];
  DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0 || n > MAX_PATH)
    return;
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring path = std::wstring(temp, n) + L"velmo-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(counter.fetch_add(1));
    if (::CreateDirectoryW(path.c_str(), nullptr)) {
      path_ = Narrow(path);
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS)
      return;
  }
}

TempDir::~TempDir() {
  if (!path_.empty())
    RemoveTree(Widen(path_));
}

std::string FindProgram(std::string_view name) {
  auto variable = [](const wchar_t* var) {
    std::wstring value(32767, L'\0');
    DWORD n = ::GetEnvironmentVariableW(var, value.data(), static_cast<DWORD>(value.size()));
    value.resize(n < value.size() ? n : 0);
    return value;
  };
  auto split = [](std::wstring_view list) {
    std::vector<std::wstring> parts;
    for (size_t start = 0; start <= list.size();) {
      size_t end = std::min(list.find(L';', start), list.size());
      std::wstring part(list.substr(start, end - start));
      if (part.size() >= 2 && part.front() == L'"' && part.back() == L'"')
        part = part.substr(1, part.size() - 2);
      if (!part.empty())
        parts.push_back(part);
      start = end + 1;
    }
    return parts;
  };
  std::wstring wide = Widen(name);
  std::wstring pathext = variable(L"PATHEXT");
  std::vector<std::wstring> names;
  // A name that has an extension is tried as it stands first; every name is tried with each executable extension.
  if (size_t dot = wide.rfind(L'.'); dot != std::wstring::npos && wide.find_first_of(L"\\/", dot) == std::wstring::npos)
    names.push_back(wide);
  for (const auto& ext : split(pathext.empty() ? L".COM;.EXE;.BAT;.CMD" : pathext))
    names.push_back(wide + ext);
  for (const auto& dir : split(variable(L"PATH"))) {
    for (const auto& file : names) {
      std::wstring candidate = dir;
      if (candidate.back() != L'\\' && candidate.back() != L'/')
        candidate.push_back(L'\\');
      candidate += file;
      DWORD attributes = ::GetFileAttributesW(candidate.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return Narrow(candidate);
    }
  }
  return "";
}

unsigned PermissionBits(const std::string& path) {
  // Opened rather than looked up by name, so that a symbolic link is followed to what it names.
  Handle file(::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!file || !::GetFileInformationByHandle(file.get(), &info))
    return 0;
  unsigned bits = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    bits |= 0111;
  return bits;
}

void KillSelf() {
  ::TerminateProcess(::GetCurrentProcess(), kKilledStatus);
  std::_Exit(static_cast<int>(kKilledStatus));  // not reached
}

long PeakMemoryKiB() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters))
    return 0;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
}

int CurrentProcessId() {
  return static_cast<int>(::GetCurrentProcessId());
}

bool RunningAsSuperuser() {
  return false;
}

}  // namespace base::testing
