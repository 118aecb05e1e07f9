#include "app/autostart/autostart.h"

#include <filesystem>
#include <string_view>

#include "base/files.h"
#include "base/log.h"
#include "base/platform.h"

namespace velmo::autostart {
namespace {

constexpr char kRunKey[] = R"(HKCU\Software\Microsoft\Windows\CurrentVersion\Run)";
constexpr char kMinimized[] = "--minimized";

// What happened to one run of the registry tool.
struct RegResult {
  std::optional<base::Error> failure;  // the tool could not run, ended abnormally or exited with a status but 0
  int exit_code = -1;                  // -1 unless the tool exited normally
  std::string output;
};

RegResult RunReg(const std::vector<std::string>& args) {
  RegResult result;
  auto run = internal::RunTool("reg", args);
  if (!run) {
    result.failure = run.error();
    return result;
  }
  result.output = std::move(run->output);
  if (!run->abnormal_end.empty()) {
    result.failure = base::Error::New(run->abnormal_end);
    return result;
  }
  result.exit_code = run->exit_code;
  if (result.exit_code != 0)
    result.failure = base::Error::New("exit status " + std::to_string(result.exit_code));
  return result;
}

// Logs a failed step with the tool's output and returns it wrapped in the step's name.
base::Error ToolFailure(const RegResult& r, std::string_view step) {
  base::log::Error().Err(*r.failure).Str("output", r.output).Msg(step);
  return base::Error::Wrap(*r.failure, step);
}

base::Error FileFailure(const base::Error& err, std::string_view step) {
  base::log::Error().Err(err).Msg(step);
  return base::Error::Wrap(err, step);
}

base::Result<std::string> EntryPath(const std::string& appName) {
  auto config = base::UserConfigDir();
  if (!config)
    return base::Fail(config.error());
  return *config + "/autostart/" + appName + ".desktop";
}

// Escapes a desktop entry value of type string.
std::string EscapeValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

namespace internal {

std::string QuoteWindowsArgument(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos)
    return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless they come before a double quote.
    out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, '\\');  // the closing quote must stay a quote
  out += '"';
  return out;
}

std::string DesktopExec(const std::string& path, const std::vector<std::string>& args) {
  // The program is always quoted; inside quotes, ", `, $ and \ take a backslash. A literal % is doubled so it is
  // not read as a field code. The whole value is then escaped as a string value.
  auto quote = [](const std::string& arg) {
    std::string out = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\')
        out += '\\';
      if (c == '%')
        out += '%';
      out += c;
    }
    return out + "\"";
  };
  std::string exec = quote(path);
  for (const auto& a : args) {
    bool plain = !a.empty() && a.find_first_of(" \t\n\"'\\><~|&;$*?#()`%") == std::string::npos;
    exec += " " + (plain ? a : quote(a));
  }
  return EscapeValue(exec);
}

}  // namespace internal

base::Result<Manager> Manager::New(std::string appName, Options options) {
  std::string path = std::move(options.execPath);
  if (path.empty()) {
    auto exe = internal::ExecutablePath();
    if (!exe)
      return base::Fail(base::Error::Wrap(exe.error(), "get executable path"));
    path = std::move(*exe);
  }
  // Made absolute without resolving symbolic links. The path goes through the UTF-8 helpers: a narrow string is
  // not UTF-8 to std::filesystem on Windows, and a folder name in another script would come back changed.
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(base::PathFromUtf8(path), ec);
  if (ec)
    return base::Fail(base::Error::Wrap(base::Error::New(ec.message()), "get absolute path"));
  return Manager(std::move(appName), base::PathToUtf8(absolute), options.form);
}

base::Status Manager::Enable() const {
  return form_ == Form::kWindows ? enableWindows() : enableLinux();
}
base::Status Manager::Disable() const {
  return form_ == Form::kWindows ? disableWindows() : disableLinux();
}
base::Result<bool> Manager::IsEnabled() const {
  return form_ == Form::kWindows ? isEnabledWindows() : isEnabledLinux();
}

base::Status Manager::enableWindows() const {
  const std::string data = "\"" + execPath_ + "\" " + kMinimized;
  RegResult r = RunReg({"add", kRunKey, "/v", appName_, "/t", "REG_SZ", "/d", data, "/f"});
  if (r.failure)
    return base::Fail(ToolFailure(r, "add to autostart"));
  base::log::Info().Msg("autostart enabled");
  return base::Ok();
}

base::Status Manager::disableWindows() const {
  RegResult r = RunReg({"delete", kRunKey, "/v", appName_, "/f"});
  if (r.exit_code == 1) {
    base::log::Debug().Msg("autostart record not exists");
    return base::Ok();
  }
  if (r.failure)
    return base::Fail(ToolFailure(r, "remove from autostart"));
  base::log::Info().Msg("autostart disabled");
  return base::Ok();
}

base::Result<bool> Manager::isEnabledWindows() const {
  RegResult r = RunReg({"query", kRunKey, "/v", appName_});
  if (r.exit_code == 1)
    return false;
  if (r.failure)
    return base::Fail(ToolFailure(r, "check autostart status"));
  return true;
}

base::Status Manager::enableLinux() const {
  auto path = EntryPath(appName_);
  if (!path)
    return base::Fail(FileFailure(path.error(), "add to autostart"));
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + EscapeValue(appName_) +
                            "\nExec=" + internal::DesktopExec(execPath_, {kMinimized}) +
                            "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  base::Status st = base::MakeDirs(std::filesystem::path(*path).parent_path().string(), base::Permissions::kOwnerOnly);
  if (st)
    st = base::WriteFileAtomic(*path, entry, base::Permissions::kShared);
  if (!st)
    return base::Fail(FileFailure(st.error(), "add to autostart"));
  base::log::Info().Msg("autostart enabled");
  return base::Ok();
}

base::Status Manager::disableLinux() const {
  auto path = EntryPath(appName_);
  if (!path)
    return base::Fail(FileFailure(path.error(), "remove from autostart"));
  auto removed = base::RemoveFileIfPresent(*path);
  if (!removed)
    return base::Fail(FileFailure(removed.error(), "remove from autostart"));
  if (!*removed) {
    base::log::Debug().Msg("autostart record not exists");
    return base::Ok();
  }
  base::log::Info().Msg("autostart disabled");
  return base::Ok();
}

base::Result<bool> Manager::isEnabledLinux() const {
  auto path = EntryPath(appName_);
  if (!path)
    return base::Fail(FileFailure(path.error(), "check autostart status"));
  auto exists = base::PathExists(*path);
  if (!exists)
    return base::Fail(FileFailure(exists.error(), "check autostart status"));
  return *exists;
}

void EnableByDefault(const Manager& manager) {
  auto enabled = manager.IsEnabled();
  if (!enabled || *enabled)
    return;
  if (auto st = manager.Enable(); !st) {
    base::log::Warn().Err(st.error()).Msg("autostart by default");
    return;
  }
  base::log::Info().Msg("autostart enabled by default");
}

}  // namespace velmo::autostart
