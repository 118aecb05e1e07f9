// The Windows lock's own side: its named objects, its receiving window driven by hand, and hand-overs between real
// processes started in folders of the test's choosing.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "base/win32.h"
#include "shell/singleinstance/single_instance.h"

namespace frelo::singleinstance {
namespace {

using base::win32::Narrow;
using base::win32::Widen;

constexpr auto kBound = std::chrono::seconds(30);
constexpr DWORD kBoundMs = 30'000;

// One argument of a command line as CommandLineToArgvW reads it back.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
    return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

// The probe program run in `folder` with an identifier and arguments; its standard output is read line by line.
// The output is read as far as the pipe holds it, never up to its end, and the probe's end is taken from its
// process handle: under wine, the pipe of a probe that made a window was seen to stay open after the probe had been
// ended (most likely held by the desktop process that the window starts).
class Probe {
 public:
  Probe(const std::string& id, const std::vector<std::string>& args, const std::wstring& folder) {
    std::wstring command = Quote(Widen(PROBE_PATH)) + L" . " + Quote(Widen(id));
    for (const auto& arg : args)
      command += L" " + Quote(Widen(arg));
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end_, &write_end, &inherit, 1 << 16))
      return;
    ::SetHandleInformation(read_end_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = write_end;
    si.hStdError = write_end;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    if (::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                         folder.empty() ? nullptr : folder.c_str(), &si, &pi)) {
      process_ = pi.hProcess;
      ::CloseHandle(pi.hThread);
    }
    ::CloseHandle(write_end);
  }
  ~Probe() {
    if (process_ != nullptr) {
      ::TerminateProcess(process_, 1);
      ::WaitForSingleObject(process_, kBoundMs);
      ::CloseHandle(process_);
    }
    if (read_end_ != nullptr)
      ::CloseHandle(read_end_);
  }

  bool started() const { return process_ != nullptr; }
  HANDLE process() const { return process_; }

  // The next line of output; false when the probe has ended without one or the bound passes.
  bool ReadLine(std::string* line) {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    size_t end;
    while ((end = text_.find('\n')) == std::string::npos) {
      if (Drain())
        continue;
      if (::WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 && !Drain())
        return false;  // ended, and everything it wrote is read
      if (std::chrono::steady_clock::now() > deadline)
        return false;
      ::Sleep(10);
    }
    *line = text_.substr(0, end);
    text_.erase(0, end + 1);
    return true;
  }

  // The exit status once the probe has ended, and all it wrote; -1 when the bound passes.
  int Wait(std::string* all_output) {
    if (process_ == nullptr || ::WaitForSingleObject(process_, kBoundMs) != WAIT_OBJECT_0)
      return -1;
    while (Drain()) {
    }
    *all_output = text_;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }

 private:
  // Appends what the pipe holds now; false when it holds nothing.
  bool Drain() {
    DWORD available = 0;
    if (!::PeekNamedPipe(read_end_, nullptr, 0, nullptr, &available, nullptr) || available == 0)
      return false;
    std::string buf(available, '\0');
    DWORD n = 0;
    if (!::ReadFile(read_end_, buf.data(), available, &n, nullptr) || n == 0)
      return false;
    text_.append(buf.data(), n);
    return true;
  }

  HANDLE process_ = nullptr;
  HANDLE read_end_ = nullptr;
  std::string text_;
};

// A fresh folder under the temporary folder, removed at the end.
class Folder {
 public:
  explicit Folder(const std::wstring& leaf) {
    wchar_t temp[MAX_PATH + 1];
    DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::filesystem::path(std::wstring(temp, n)) /
            (leaf + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64()));
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::wstring wide() const { return path_.wstring(); }
  std::string utf8() const { return Narrow(path_.wstring()); }

 private:
  std::filesystem::path path_;
};

TEST(SingleInstanceWindowsTest, SecondStartsHandOverExactlyTheirArgumentsAndFolder) {
  const std::string id = "a3e0c6d2-1b47-4f2e-9c85-7d16e4b0f9a1";
  Folder first_dir(L"first");
  Probe first(id, {}, first_dir.wide());
  ASSERT_TRUE(first.started());
  std::string line;
  ASSERT_TRUE(first.ReadLine(&line));
  ASSERT_EQ(line, "first");

  {
    const std::vector<std::string> args = {
        "--minimized", "two words", "say \"hi\"", "<a&b>", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC", "C:\\dir\\"};
    Folder dir(L"second \u00e4\u20ac");
    Probe second(id, args, dir.wide());
    ASSERT_TRUE(second.started());
    std::string out;
    EXPECT_EQ(second.Wait(&out), 0);
    EXPECT_EQ(out, "handed-over\n");
    ASSERT_TRUE(first.ReadLine(&line));
    EXPECT_EQ(line, EncodePayload({args, dir.utf8()}));
  }
  {
    // Without arguments: an empty list, and the folder as JSON text.
    Folder dir(L"bare");
    Probe second(id, {}, dir.wide());
    std::string out;
    EXPECT_EQ(second.Wait(&out), 0);
    EXPECT_EQ(out, "handed-over\n");
    ASSERT_TRUE(first.ReadLine(&line));
    EXPECT_EQ(line, R"({"Args":[],"WorkingDirectory":)" + base::JsonMarshal(dir.utf8()) + "}");
  }

  // Another identifier does not see the first process.
  Probe other("a3e0c6d2-1b47-4f2e-9c85-7d16e4b0f9a2", {}, L"");
  ASSERT_TRUE(other.ReadLine(&line));
  EXPECT_EQ(line, "first");
}

// What a stand-in first instance's window saw of the hand-over messages sent to it.
struct Seen {
  int messages = 0;
  ULONG_PTR id = 0;
  DWORD bytes = 0;
  std::wstring units;  // all `bytes` of the data, as UTF-16 units
};

LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  auto* seen = reinterpret_cast<Seen*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg == WM_COPYDATA && seen != nullptr) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    ++seen->messages;
    seen->id = data->dwData;
    seen->bytes = data->cbData;
    seen->units.assign(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t));
    return 0;
  }
  return ::DefWindowProcW(hwnd, msg, wparam, lparam);
}

TEST(SingleInstanceWindowsTest, HandOverIsOneCopyDataMessageOfUtf16TextWithItsTerminator) {
  // The test holds the lock's mutex and window itself, so that it sees the message exactly as a second start sends
  // it.
  const std::string id = "wire-5d0b9e1c";
  const Names names = NamesFor(id);
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, Widen(names.mutex_name).c_str());
  ASSERT_NE(mutex, nullptr);
  const std::wstring class_name = Widen(names.class_name);
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = RecordingProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name.c_str();
  ASSERT_NE(::RegisterClassExW(&wc), 0);
  HWND window = ::CreateWindowExW(0, class_name.c_str(), Widen(names.window_name).c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  Seen seen;
  ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&seen));

  // One text outside the Basic Latin range, which takes fewer UTF-16 units than UTF-8 bytes.
  const std::vector<std::string> args = {"--minimized", "\xE2\x82\xAC 5"};
  Folder dir(L"wire");
  Probe second(id, args, dir.wide());
  ASSERT_TRUE(second.started());
  // The message is sent to this thread, which takes it while it waits for the probe to end.
  HANDLE process = second.process();
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  while (::MsgWaitForMultipleObjects(1, &process, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0 &&
         std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
      ::DispatchMessageW(&msg);
  }
  std::string out;
  EXPECT_EQ(second.Wait(&out), 0);
  EXPECT_EQ(out, "handed-over\n");

  EXPECT_EQ(seen.messages, 1);
  EXPECT_EQ(seen.id, 1542u);
  const std::wstring text = Widen(EncodePayload({args, dir.utf8()}));
  EXPECT_EQ(seen.bytes, (text.size() + 1) * sizeof(wchar_t));
  EXPECT_EQ(seen.units, text + L'\0');

  ::DestroyWindow(window);
  ::UnregisterClassW(class_name.c_str(), wc.hInstance);
  ::CloseHandle(mutex);
}

// What the first instance's hook has received.
struct Received {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<SecondInstanceData> records;

  void Add(const SecondInstanceData& data) {
    std::lock_guard lock(mu);
    records.push_back(data);
    cv.notify_all();
  }
  bool WaitFor(size_t count) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, kBound, [&] { return records.size() >= count; });
  }
};

TEST(SingleInstanceWindowsTest, ReceivingWindowTakesOnlyHandOversThatAreRecords) {
  // The identifier 0 gives these exact names to the system's objects.
  const wchar_t* kMutex = L"frelo-app-0sim";
  const wchar_t* kClass = L"frelo-app-0-sic";
  const wchar_t* kWindow = L"frelo-app-0-siw";
  Received received;
  {
    SingleInstance lock("0");
    ASSERT_EQ(lock.Setup({}, [](const std::string& text) { ADD_FAILURE() << text; }), SetupResult::kFirstInstance);
    lock.Start([&](const SecondInstanceData& data) { received.Add(data); });

    HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, kMutex);
    EXPECT_NE(mutex, nullptr);
    if (mutex != nullptr)
      ::CloseHandle(mutex);
    HWND window = ::FindWindowExW(HWND_MESSAGE, nullptr, kClass, kWindow);
    ASSERT_NE(window, nullptr);
    // Sent from this thread, the window's own, so each call runs the procedure at once.
    auto send = [&](ULONG_PTR id, const std::wstring& text, DWORD bytes) {
      COPYDATASTRUCT data = {id, bytes, const_cast<wchar_t*>(text.c_str())};
      return ::SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    };
    auto whole = [](const std::wstring& text) { return static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)); };
    const std::wstring record = LR"({"Args":["--from-1541"],"WorkingDirectory":"C:\\a"})";
    struct Case {
      const char* name;
      ULONG_PTR id;
      std::wstring text;
    };
    const Case ignored[] = {
        {"another identifier", 1541, record},
        {"not JSON", 1542, L"{\"Args\":["},
        {"not a record", 1542, L"{\"Args\":5,\"WorkingDirectory\":\"C:\\\\a\"}"},
        {"not an object", 1542, L"[]"},
        {"nothing", 1542, L""},
    };
    for (const Case& c : ignored) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(send(c.id, c.text, whole(c.text)), 0);
    }
    // A hand-over whose text ends at its size, without a zero unit inside it, is read up to that size.
    const std::wstring second = LR"({"Args":["two"],"WorkingDirectory":"C:\\b"})";
    EXPECT_EQ(send(1542, second + L"garbage", static_cast<DWORD>(second.size() * sizeof(wchar_t))), 0);
    const std::wstring third = LR"({"Args":[],"WorkingDirectory":"C:\\c"})";
    EXPECT_EQ(send(1542, third, whole(third)), 0);

    // The queue hands records on in the order they came, so the first record seen shows that nothing before it
    // was taken.
    ASSERT_TRUE(received.WaitFor(2));
    std::lock_guard guard(received.mu);
    ASSERT_EQ(received.records.size(), 2u);
    EXPECT_EQ(ToJson(received.records[0]), ToJson({{"two"}, "C:\\b"}));
    EXPECT_EQ(ToJson(received.records[1]), ToJson({{}, "C:\\c"}));
  }
  // The lock's objects go with it.
  EXPECT_EQ(::OpenMutexW(SYNCHRONIZE, FALSE, kMutex), nullptr);
  EXPECT_EQ(::FindWindowExW(HWND_MESSAGE, nullptr, kClass, kWindow), nullptr);
  SingleInstance again("0");
  EXPECT_EQ(again.Setup({}, [](const std::string&) {}), SetupResult::kFirstInstance);
}

}  // namespace
}  // namespace frelo::singleinstance
