// The real velmoapp.exe, started as a user starts it, as far as the program goes before it needs its web view:
// the file's own make-up (a GUI program with its icon, version record and manifest), the command line, the web
// view runtime's question on a first start, the single-instance hand-over and the start-at-login entry of a
// signed-in user.
//
// Each start runs a copy of the program in a folder of its own, beside the node library and the stand-in of the
// runtime's loader library, with a configuration folder (%AppData%) and a temporary folder of the test's own. The
// runtime's "installed" version is a file the stand-in loader reads and the stand-in bootstrapper (which the
// program carries) writes. Boxes the program shows are answered from a thread of the test. The program's servers
// are reached through a loopback proxy of the test: the addresses are the build's, and the HTTP client takes the
// proxy of the environment (wine reads http_proxy), so no request leaves the machine or reaches a fixed port.
#include <windows.h>
#undef MessageBox

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config.h"
#include "app/token/token.h"
#include "base/files.h"
#include "base/http/testing/test_server.h"
#include "base/json.h"
#include "base/testing/subprocess.h"
#include "base/win32.h"
#include "shell/host/windows/testing/box_answerer_windows.h"
#include "shell/singleinstance/single_instance.h"
#include "velmo/build_settings.h"

namespace velmo::app {
namespace {

using base::testing::ChildProcess;
using base::testing::RunProcess;
using base::testing::TempDir;
using frelo::winhost::testing::BoxAnswerer;
using frelo::winhost::testing::SeenBox;
using namespace std::chrono_literals;

constexpr char kInstallQuestion[] =
    "The WebView2 runtime is required. Press Ok to download and install. Note: The installer will download silently "
    "so please wait.Press Ok to install.";
constexpr char kRunKey[] = R"(Software\Microsoft\Windows\CurrentVersion\Run)";

std::filesystem::path Path(const std::string& utf8) {
  return std::filesystem::path(base::win32::Widen(utf8));
}

// The lines of a UTF-8 text file that parse as JSON objects.
std::vector<base::Json> JsonLines(const std::string& path) {
  std::vector<base::Json> entries;
  auto text = base::ReadFile(path);
  if (!text)
    return entries;
  size_t start = 0;
  while (start < text->size()) {
    size_t end = text->find('\n', start);
    if (end == std::string::npos)
      end = text->size();
    if (auto j = base::JsonParse(std::string_view(*text).substr(start, end - start)); j && j->is_object())
      entries.push_back(std::move(*j));
    start = end + 1;
  }
  return entries;
}

const base::Json* Find(const std::vector<base::Json>& entries, const std::string& message) {
  for (const auto& e : entries) {
    if (e.value("message", "") == message)
      return &e;
  }
  return nullptr;
}

// The data of the string value `name` under HKEY_CURRENT_USER\`key`; nothing when there is none.
std::optional<std::string> UserRegistryString(const std::string& key, const std::string& name) {
  std::wstring data(2048, L'\0');
  DWORD size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  LSTATUS st = RegGetValueW(HKEY_CURRENT_USER, base::win32::Widen(key).c_str(), base::win32::Widen(name).c_str(),
                            RRF_RT_REG_SZ, nullptr, data.data(), &size);
  if (st != ERROR_SUCCESS)
    return std::nullopt;
  data.resize(size / sizeof(wchar_t));
  while (!data.empty() && data.back() == L'\0')
    data.pop_back();
  return base::win32::Narrow(data);
}

void DeleteUserRegistryValue(const std::string& key, const std::string& name) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, base::win32::Widen(key).c_str(), 0, KEY_SET_VALUE, &h) != ERROR_SUCCESS)
    return;
  (void)RegDeleteValueW(h, base::win32::Widen(name).c_str());  // best-effort: the value may not exist
  RegCloseKey(h);
}

// Waits until `done` holds; false when `bound` passes first.
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds bound = 60s) {
  auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A picture of the whole X display in `png` (a path of the machine running wine), taken with ImageMagick's
// `import`. Wine starts a Linux program outside itself without a handle to wait on, so the program writes a
// temporary file and renames it when it is done, and the test waits for the name.
bool SaveScreenshot(const std::string& png) {
  const std::string part = png + ".part";
  std::wstring command = base::win32::Widen("/bin/sh -c \"/usr/bin/import -window root 'png:" + part +
                                            "' && /bin/mv '" + part + "' '" + png + "'\"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return false;
  if (pi.hProcess)
    CloseHandle(pi.hProcess);
  if (pi.hThread)
    CloseHandle(pi.hThread);
  const std::filesystem::path seen = Path("Z:" + png);
  return Eventually([&] { return std::filesystem::exists(seen); }, 30s);
}

class StartupWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine's desktop process starts with the first process that needs it. Started by a program of the test, it
    // would keep that program's output pipes open after the program has ended; asked for here, it is the test's.
    ASSERT_NE(GetDesktopWindow(), nullptr);
    // The program beside its node library and the stand-in loader, as an installation has them.
    for (const char* file : {VELMOAPP_PATH, VELMONET_PATH, WEBVIEW2_LOADER_PATH}) {
      std::filesystem::path from = Path(file);
      std::filesystem::copy_file(from, Path(install_.path()) / from.filename());
    }
    exe_ = base::win32::Narrow((Path(install_.path()) / L"velmoapp.exe").wstring());
    std::filesystem::create_directories(Path(appdata()));
    std::filesystem::create_directories(Path(temp()));
  }

  std::string appdata() const { return home_.path() + "\\AppData"; }
  std::string temp() const { return home_.path() + "\\Temp"; }
  std::string app_folder() const { return appdata() + "\\velmoapp"; }
  std::string version_file() const { return home_.path() + "\\webview2.version"; }
  std::string calls_file() const { return home_.path() + "\\bootstrapper.calls"; }

  void InstallRuntime(const std::string& version) {
    ASSERT_TRUE(base::WriteFileAtomic(version_file(), version, base::Permissions::kOwnerOnly).has_value());
  }

  std::map<std::string, std::string> Env() const {
    std::map<std::string, std::string> env = {
        {"AppData", appdata()},
        {"TMP", temp() + "\\"},
        {"TEMP", temp() + "\\"},
        {"VELMO_WEBVIEW2_STANDIN_VERSION_FILE", version_file()},
        {"VELMO_WEBVIEW2_STANDIN_CALLS", calls_file()},
        // No browser behind the stand-in runtime: the program's web view cannot be created, and the host ends the
        // start once its window exists. The test run's browser is for the web view's own tests.
        {"VELMO_WEBVIEW2_STANDIN_DEVTOOLS", ""},
    };
    if (!proxy_.empty())
      env["http_proxy"] = proxy_;
    return env;
  }

  std::vector<base::Json> Log() const { return JsonLines(app_folder() + "\\log.log"); }

  TempDir home_;
  TempDir install_;
  std::string exe_;
  // The address of a loopback proxy every request of the program goes through; empty: none.
  std::string proxy_;
};

TEST_F(StartupWindowsTest, ProgramFileIsAGuiProgramWithIconVersionAndManifest) {
  // The subsystem in the optional header: the system starts a GUI program without a console.
  auto image = base::ReadFile(exe_);
  ASSERT_TRUE(image.has_value());
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image->data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(image->data() + dos->e_lfanew);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

  HMODULE module = LoadLibraryExW(base::win32::Widen(exe_).c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << base::win32::ErrorText(GetLastError());
  // The main window loads its icon from group 3.
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr);
  HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
  ASSERT_NE(manifest, nullptr);
  std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                   SizeofResource(module, manifest));
  for (const char* part : {"<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
                           "permonitorv2,system</dpiAwareness>",
                           "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>",
                           "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                           "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>",
                           "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                           "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"}) {
    SCOPED_TRACE(part);
    EXPECT_NE(text.find(part), std::string::npos) << text;
  }
  FreeLibrary(module);

  // The version record names the program's own version.
  std::wstring wide = base::win32::Widen(exe_);
  DWORD size = GetFileVersionInfoSizeW(wide.c_str(), nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(wide.c_str(), 0, size, info.data()));
  auto value = [&](const std::wstring& name) -> std::string {
    wchar_t* data = nullptr;
    UINT len = 0;
    if (!VerQueryValueW(info.data(), (L"\\StringFileInfo\\040904b0\\" + name).c_str(), reinterpret_cast<void**>(&data),
                        &len) ||
        len == 0)
      return "(none)";
    return base::win32::Narrow(std::wstring(data, len - 1));
  };
  EXPECT_EQ(value(L"FileVersion"), config::kAppVersion);
  EXPECT_EQ(value(L"ProductVersion"), config::kAppVersion);
  EXPECT_EQ(value(L"CompanyName"), "Velmo");
  EXPECT_EQ(value(L"ProductName"), "Velmo desktop client");
  EXPECT_EQ(value(L"OriginalFilename"), "velmoapp.exe");
}

TEST_F(StartupWindowsTest, HelpBadOptionsAndAnUncreatableAppFolderEndWithTheirStatuses) {
  auto help = RunProcess({exe_, "--help"}, Env());
  EXPECT_EQ(help.exit_code, 0) << help.err;
  EXPECT_NE(help.err.find("Run application minimized"), std::string::npos) << help.err;

  auto bad = RunProcess({exe_, "--bogus"}, Env());
  EXPECT_EQ(bad.exit_code, 2) << bad.err;
  EXPECT_NE(bad.err.find("flag provided but not defined: -bogus"), std::string::npos) << bad.err;

  // A file where the configuration folder should be: the app folder cannot be made.
  const std::string blocker = home_.path() + "\\file";
  ASSERT_TRUE(base::WriteFileAtomic(blocker, "x", base::Permissions::kOwnerOnly).has_value());
  auto env = Env();
  env["AppData"] = blocker;
  auto uncreatable = RunProcess({exe_}, env);
  EXPECT_EQ(uncreatable.exit_code, 1) << uncreatable.err;
  EXPECT_NE(uncreatable.err.find(" create directory: err="), std::string::npos) << uncreatable.err;
}

// A first start on a system without the runtime asks to install it; Cancel ends the start with the runner's error.
// The question is photographed for the test artifacts.
TEST_F(StartupWindowsTest, FirstStartWithoutRuntimeAsksAndCancelEndsWithStatusOne) {
  ChildProcess program({exe_}, Env());
  ASSERT_GT(program.pid(), 0);
  std::atomic<bool> photographed{false};
  const std::string screenshot = std::string(VELMO_E2E_ARTIFACTS) + "/missing-requirements.png";
  std::filesystem::create_directories(Path("Z:" + std::string(VELMO_E2E_ARTIFACTS)));
  std::filesystem::remove(Path("Z:" + screenshot));
  BoxAnswerer answerer({IDCANCEL},
                       {.process_id = static_cast<DWORD>(program.pid()), .before_answer = [&](const SeenBox&) {
                          if (!photographed)
                            photographed = SaveScreenshot(screenshot);
                        }});
  int status = program.Wait(120s);
  std::vector<SeenBox> boxes = answerer.Finish();

  EXPECT_EQ(status, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Missing Requirements");
  EXPECT_EQ(boxes[0].text, kInstallQuestion);
  EXPECT_TRUE(boxes[0].has_ok);
  EXPECT_TRUE(boxes[0].has_cancel);
  EXPECT_TRUE(photographed) << "no screenshot at " << screenshot;

  auto log = Log();
  ASSERT_NE(Find(log, "starting application..."), nullptr);
  EXPECT_NE(Find(log, "token from config is not valid"), nullptr);
  const base::Json* fatal = Find(log, "run application");
  ASSERT_NE(fatal, nullptr);
  EXPECT_EQ((*fatal)["level"], "fatal");
  EXPECT_EQ((*fatal)["error"], "WebView2 runtime not installed");
  // Nothing was installed.
  EXPECT_FALSE(std::filesystem::exists(Path(calls_file())));
  EXPECT_FALSE(std::filesystem::exists(Path(version_file())));
}

// OK runs the bootstrapper the program carries; the runtime it installs lets the start go on, past the runner's
// check, into the host: it creates the window and then the web view. The stand-in runtime has no browser here
// (above), so creating the web view fails: the host says so on the standard output and ends the process; that
// line comes only after the window exists.
TEST_F(StartupWindowsTest, OkInstallsTheRuntimeAndTheStartGoesOnToTheWindow) {
  ChildProcess program({exe_}, Env());
  ASSERT_GT(program.pid(), 0);
  BoxAnswerer answerer({IDOK}, {.process_id = static_cast<DWORD>(program.pid()), .before_answer = {}});
  std::string line;
  bool reached_web_view = false;
  while (!reached_web_view && program.ReadLine(&line, 120s))
    reached_web_view = line.starts_with("[WebView2 Error] error calling Webview2Loader");
  int status = program.Wait(60s);
  std::vector<SeenBox> boxes = answerer.Finish();

  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Missing Requirements");
  EXPECT_EQ(boxes[0].text, kInstallQuestion);
  // Run once, from the temporary folder under its own name, deleted afterwards; the runtime it installed is there.
  auto calls = base::ReadFile(calls_file());
  ASSERT_TRUE(calls.has_value());
  EXPECT_TRUE(calls->starts_with(temp() + "\\MicrosoftEdgeWebview2Setup.exe\n0\n")) << *calls;
  EXPECT_FALSE(std::filesystem::exists(Path(temp()) / L"MicrosoftEdgeWebview2Setup.exe"));
  EXPECT_EQ(base::ReadFile(version_file()).value_or(""), "120.0.2210.91");
  EXPECT_TRUE(reached_web_view) << line;
  EXPECT_EQ(status, 1);
  // The runner's check let the start go on.
  EXPECT_EQ(Find(Log(), "run application"), nullptr);
}

// A start while another holds the lock hands its arguments over and ends with status 0 before any window. The test
// plays the running program: it holds the lock under the program's identifier and runs the message loop its
// hand-over window needs.
TEST_F(StartupWindowsTest, SecondStartHandsOverAndEndsWithStatusZero) {
  InstallRuntime("120.0.2210.91");
  std::mutex mu;
  std::vector<frelo::singleinstance::SecondInstanceData> received;
  std::atomic<DWORD> loop_thread{0};
  std::atomic<int> setup{-1};
  std::thread first([&] {
    frelo::singleinstance::SingleInstance lock(build::kSingleInstanceId);
    setup = static_cast<int>(lock.Setup({}, [](const std::string&) {}));
    if (setup != static_cast<int>(frelo::singleinstance::SetupResult::kFirstInstance))
      return;
    lock.Start([&](const frelo::singleinstance::SecondInstanceData& data) {
      std::lock_guard l(mu);
      received.push_back(data);
    });
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here
    loop_thread = GetCurrentThreadId();
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  });
  ASSERT_TRUE(Eventually([&] { return loop_thread != 0 || setup > 0; }));
  ASSERT_EQ(setup, static_cast<int>(frelo::singleinstance::SetupResult::kFirstInstance));

  auto run = RunProcess({exe_, "--minimized"}, Env(), 120s);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  bool handed_over = Eventually([&] {
    std::lock_guard l(mu);
    return !received.empty();
  });
  PostThreadMessageW(loop_thread, WM_QUIT, 0, 0);
  first.join();
  ASSERT_TRUE(handed_over);
  EXPECT_EQ(received[0].Args, std::vector<std::string>{"--minimized"});
  EXPECT_EQ(Find(Log(), "run application"), nullptr);
}

// A signed-in user's start puts the start-at-login entry in place (in the current user's Run key) while the
// program waits for the runtime question; the token is read from the user's configuration folder.
TEST_F(StartupWindowsTest, ValidTokenPutsTheStartAtLoginEntryInPlace) {
  // Windows' own WinHTTP takes its default proxy from the system's setting, not from http_proxy: there the program
  // would call the build's fixed addresses.
  if (GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr)
    GTEST_SKIP() << "the program's requests reach the test's proxy through http_proxy only under wine";
  DeleteUserRegistryValue(kRunKey, "velmoapp");
  const std::string token = "valid-token-of-the-test";
  ASSERT_TRUE(token::SaveTokenToFile(app_folder() + "\\token", token).has_value());

  std::atomic<int> userinfo_calls{0};
  std::string authorization;
  std::mutex mu;
  base::http::testing::TestServer proxy;
  // Requests through a proxy carry the whole address as their target.
  proxy->Get(".*/oauth2/userinfo", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard l(mu);
      authorization = req.get_header_value("Authorization");
    }
    ++userinfo_calls;
    res.set_content(R"({"user":"user-1","email":"user@example.test"})", "application/json");
  });
  proxy->Get(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  proxy->Post(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  proxy.Start();
  proxy_ = "http://127.0.0.1:" + std::to_string(proxy.port());

  ChildProcess program({exe_}, Env());
  ASSERT_GT(program.pid(), 0);
  // The question holds the start once the background tasks have begun; it is answered once the entry is there.
  std::atomic<bool> entry_seen{false};
  BoxAnswerer answerer(
      {IDCANCEL}, {.process_id = static_cast<DWORD>(program.pid()), .before_answer = [&](const SeenBox&) {
                     entry_seen = Eventually([&] { return Find(Log(), "autostart enabled by default") != nullptr; });
                   }});
  int status = program.Wait(180s);
  answerer.Finish();
  auto entry = UserRegistryString(kRunKey, "velmoapp");
  DeleteUserRegistryValue(kRunKey, "velmoapp");

  EXPECT_EQ(status, 1);
  EXPECT_TRUE(entry_seen);
  EXPECT_GE(userinfo_calls, 1);
  {
    std::lock_guard l(mu);
    EXPECT_EQ(authorization, "Bearer " + token);
  }
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(*entry, "\"" + exe_ + "\" --minimized");
  auto log = Log();
  EXPECT_EQ(Find(log, "token from config is not valid"), nullptr);
  EXPECT_EQ(Find(log, "auth token missing"), nullptr);
  EXPECT_TRUE(std::filesystem::exists(Path(app_folder()) / L"token"));
}

}  // namespace
}  // namespace velmo::app
