#include <windows.h>

#include <vector>

#include "app/selfupdate/platform.h"
#include "base/files_windows.h"
#include "base/win32.h"

namespace velmo::selfupdate {
namespace {

// The length of the root of `path` (both separators already turned into "\"): "C:\" or "C:", "\\server\share\",
// or a single leading "\".
size_t RootLength(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':')
    return path.size() >= 3 && path[2] == '\\' ? 3 : 2;
  if (path.starts_with("\\\\")) {
    size_t pos = 2;
    for (int part = 0; part < 2 && pos < path.size(); ++part) {
      while (pos < path.size() && path[pos] != '\\')
        ++pos;
      if (pos < path.size())
        ++pos;
    }
    return pos;
  }
  return path.starts_with('\\') ? 1 : 0;
}

}  // namespace

const char* PlatformName() {
  return "windows-amd64";
}

std::string ExecutableName(std::string_view platform) {
  return std::string(platform) + ".exe";
}

const char kPathSeparator = '\\';
const bool kOldFilesOutliveTheUpdate = true;

// Both separators divide names, as they do for Windows itself; the result uses "\". A root ("C:\", a share, a
// leading "\") is kept and ".." never climbs above it; a relative path keeps the ".." steps that lead out of it.
std::string CleanPath(std::string_view path) {
  std::string p(path);
  for (char& c : p) {
    if (c == '/')
      c = '\\';
  }
  const size_t root_len = RootLength(p);
  const std::string root = p.substr(0, root_len);
  const bool rooted = root_len > 0 && root.back() == '\\';
  std::vector<std::string> parts;
  size_t start = root_len;
  while (start <= p.size()) {
    size_t end = p.find('\\', start);
    if (end == std::string::npos)
      end = p.size();
    const std::string part = p.substr(start, end - start);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!rooted)
        parts.push_back(part);
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0)
      out += '\\';
    out += parts[i];
  }
  return out.empty() ? std::string(".") : out;
}

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty())
    return CleanPath(name);
  if (name.empty())
    return CleanPath(dir);
  std::string joined(dir);
  joined += '\\';
  joined += name;
  return CleanPath(joined);
}

base::Result<SharedLibConfig> GetSharedLibConfig() {
  return SharedLibConfig{"velmonetlibamd64.dll", "zip"};
}

base::Result<std::string> ExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0)
      return base::Fail("GetModuleFileNameW: " + base::win32::ErrorText(GetLastError()));
    if (n < buf.size())
      return base::win32::Narrow(std::wstring_view(buf.data(), n));
    if (buf.size() >= 32768)
      return base::Fail("GetModuleFileNameW: path too long");
    buf.resize(buf.size() * 2);
  }
}

base::Result<std::string> ResolveSymlinks(const std::string& path) {
  HANDLE h = CreateFileW(base::win32::Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return base::Fail(base::WindowsPathError("open", path, GetLastError()));
  std::vector<wchar_t> buf(MAX_PATH);
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  }
  const DWORD err = GetLastError();
  CloseHandle(h);
  if (n == 0 || n >= buf.size())
    return base::Fail(base::WindowsPathError("resolve", path, err));
  std::wstring resolved(buf.data(), n);
  // The system answers in its own long form; give back the ordinary one.
  if (resolved.starts_with(L"\\\\?\\UNC\\"))
    resolved = L"\\\\" + resolved.substr(8);
  else if (resolved.starts_with(L"\\\\?\\"))
    resolved = resolved.substr(4);
  return base::win32::Narrow(resolved);
}

base::Status Reexec(const std::string& exe, char**) {
  // Windows has no call that replaces a process with a fresh program; starting a second copy while this one runs
  // would break the single-instance rule, so the recovered files take effect at the next start instead.
  return base::Fail("re-executing " + exe + " is not supported on Windows");
}

base::Status HideFile(const std::string& path) {
  if (!SetFileAttributesW(base::win32::Widen(path).c_str(), FILE_ATTRIBUTE_HIDDEN))
    return base::Fail(base::WindowsPathError("hide", path, GetLastError()));
  return base::Ok();
}

}  // namespace velmo::selfupdate
