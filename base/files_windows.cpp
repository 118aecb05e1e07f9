#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/crypto.h"
#include "base/files.h"
#include "base/files_internal.h"
#include "base/files_windows.h"
#include "base/win32.h"

// Paths arrive as UTF-8 and go to the wide-character API, so that a name outside the ANSI code page (a user name
// in another script) works. Both separators are accepted, as they are by Windows itself. Files are read and
// written as bytes: nothing here goes through the C run-time's text mode. The Permissions of a new file or folder
// are not applied: on Windows it gets the access that its folder passes on, and everything this program writes
// lives under the user's own folders.

namespace base {

Error WindowsPathError(std::string_view op, const std::string& path, unsigned long code) {
  std::string text(op);
  text += " " + path + ": " + win32::ErrorText(code);
  return Error::New(std::move(text));
}

namespace {

bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}

// The position just past the last separator of `path`: where its file name starts.
size_t NameStart(const std::string& path) {
  size_t pos = path.find_last_of("/\\");
  return pos == std::string::npos ? 0 : pos + 1;
}

// Opens an existing file for reading. Others may go on reading, writing, renaming or removing it meanwhile, as
// they could on POSIX systems; a log being written or a file being replaced does not make a read fail.
HANDLE OpenForReading(const std::string& path, DWORD flags) {
  return CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}

Error TooLarge(const std::string& path, size_t max_size) {
  return Error::New("read " + path + ": larger than " + std::to_string(max_size) + " bytes");
}

// Reads `file` to its end. A file may grow while it is read, so the limit is checked on what arrives and not only
// on its size beforehand.
Result<std::string> ReadAll(HANDLE file, const std::string& path, size_t max_size) {
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file, buf, sizeof buf, &n, nullptr))
      return Fail(WindowsPathError("read", path, GetLastError()));
    if (n == 0)
      break;
    if (out.size() + n > max_size)
      return Fail(TooLarge(path, max_size));
    out.append(buf, n);
  }
  return out;
}

Status WriteAll(HANDLE file, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(file, data.data(), chunk, &n, nullptr))
      return Fail(WindowsPathError("write", path, GetLastError()));
    data.remove_prefix(n);
  }
  return Ok();
}

bool IsFolder(const std::string& path) {
  DWORD attrs = GetFileAttributesW(win32::Widen(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The length of the part of `path` that names a root and cannot be created: "C:\" or "C:", "\\server\share\",
// or a leading separator.
size_t RootLength(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':')
    return path.size() >= 3 && IsSeparator(path[2]) ? 3 : 2;
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    size_t pos = 2;
    for (int part = 0; part < 2 && pos < path.size(); ++part) {
      while (pos < path.size() && !IsSeparator(path[pos]))
        ++pos;
      if (pos < path.size())
        ++pos;
    }
    return pos;
  }
  return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

bool IsAbsent(DWORD err) {
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND;
}

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  win32::Handle file(OpenForReading(path, FILE_ATTRIBUTE_NORMAL));
  if (!file)
    return Fail(WindowsPathError("open", path, GetLastError()));
  return ReadAll(file.get(), path, std::numeric_limits<size_t>::max());
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_size) {
  // The link itself is opened rather than what it points to, and a folder opens too, so that both are told apart
  // from a file below instead of failing with a bare "access denied".
  win32::Handle file(OpenForReading(path, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS));
  if (!file)
    return Fail(WindowsPathError("open", path, GetLastError()));
  // Devices (NUL, CON, a serial port) and pipes are not disk files.
  if (GetFileType(file.get()) != FILE_TYPE_DISK)
    return Fail(Error::New("read " + path + ": not a regular file"));
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof info))
    return Fail(WindowsPathError("stat", path, GetLastError()));
  if ((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(info.ReparseTag))
    return Fail(Error::New("open " + path + ": a symbolic link, not followed"));
  if ((info.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return Fail(Error::New("read " + path + ": not a regular file"));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size))
    return Fail(WindowsPathError("stat", path, GetLastError()));
  if (static_cast<std::uintmax_t>(size.QuadPart) > max_size)
    return Fail(TooLarge(path, max_size));
  return ReadAll(file.get(), path, max_size);
}

Status WriteFileAtomic(const std::string& path, std::string_view data, Permissions) {
  const size_t name_start = NameStart(path);
  auto suffix = RandomBytes(internal::kAtomicWriteTempDigits / 2);
  if (!suffix)
    return Fail(suffix.error());
  // The temporary file sits beside the target, so that the final move stays on one volume and is a rename.
  std::string tmp =
      path.substr(0, name_start) + internal::AtomicWriteTempPrefix(path.substr(name_start)) + HexEncode(*suffix);
  const std::wstring wide_tmp = win32::Widen(tmp);
  win32::Handle file(
      CreateFileW(wide_tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file)
    return Fail(WindowsPathError("open", tmp, GetLastError()));
  Status st = WriteAll(file.get(), data, tmp);
  if (st && !FlushFileBuffers(file.get()))
    st = Fail(WindowsPathError("sync", tmp, GetLastError()));
  if (!file.Close() && st)
    st = Fail(WindowsPathError("close", tmp, GetLastError()));
  // Replacing is one step on the file system; MOVEFILE_WRITE_THROUGH returns only once the move is on disk, which
  // is what syncing the folder does on POSIX systems.
  if (st &&
      !MoveFileExW(wide_tmp.c_str(), win32::Widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    st = Fail(WindowsPathError("rename", tmp, GetLastError()));
  }
  if (!st)
    DeleteFileW(wide_tmp.c_str());
  return st;
}

Status RemoveAtomicWriteLeftovers(const std::string& path) {
  const size_t name_start = NameStart(path);
  // The folder as it is named in `path` ("" for the current one), and the same with a separator to join names to.
  const std::string dir = path.substr(0, name_start);
  const std::string shown = dir.empty() ? "." : dir.substr(0, dir.size() - 1);
  const std::string prefix = internal::AtomicWriteTempPrefix(path.substr(name_start));
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(win32::Widen(dir + "*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD err = GetLastError();
    if (IsAbsent(err))
      return Ok();
    return Fail(WindowsPathError("open", shown, err));
  }
  Status result = Ok();
  do {
    std::string name = win32::Narrow(entry.cFileName);
    if (!internal::IsAtomicWriteTempName(name, prefix))
      continue;
    // Only files are removed; a folder or link that happens to carry such a name is left alone.
    if ((entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
      continue;
    if (!DeleteFileW(win32::Widen(dir + name).c_str())) {
      DWORD err = GetLastError();
      if (err != ERROR_FILE_NOT_FOUND && result)
        result = Fail(WindowsPathError("remove", dir + name, err));
    }
  } while (FindNextFileW(find, &entry));
  FindClose(find);
  return result;
}

std::string ParentDir(const std::string& path) {
  const size_t name_start = NameStart(path);
  if (name_start == 0)
    return "";
  return path.substr(0, std::max(name_start - 1, RootLength(path)));
}

Status MakeDirs(const std::string& path, Permissions) {
  if (path.empty())
    return Ok();
  const size_t root = RootLength(path);
  // Each folder from the root down, named by the path up to a separator (or the whole path).
  for (size_t pos = root + 1; pos <= path.size(); ++pos) {
    if ((pos < path.size() && !IsSeparator(path[pos])) || IsSeparator(path[pos - 1]))
      continue;
    std::string cur = path.substr(0, pos);
    if (!CreateDirectoryW(win32::Widen(cur).c_str(), nullptr)) {
      DWORD err = GetLastError();
      // An existing folder may also answer "access denied" (a folder of a volume's root that may not be written).
      if (err != ERROR_ALREADY_EXISTS && !IsFolder(cur))
        return Fail(WindowsPathError("mkdir", cur, err));
    }
  }
  if (!IsFolder(path)) {
    DWORD attrs = GetFileAttributesW(win32::Widen(path).c_str());
    return Fail(
        WindowsPathError("mkdir", path, attrs == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_ALREADY_EXISTS));
  }
  return Ok();
}

Status RemoveFileIfExists(const std::string& path) {
  auto removed = RemoveFileIfPresent(path);
  if (!removed)
    return Fail(removed.error());
  return Ok();
}

Result<bool> RemoveFileIfPresent(const std::string& path) {
  if (DeleteFileW(win32::Widen(path).c_str()))
    return true;
  DWORD err = GetLastError();
  if (IsAbsent(err))
    return false;
  return Fail(WindowsPathError("remove", path, err));
}

Result<bool> PathExists(const std::string& path) {
  // Opening with no access asks for nothing but the name's resolution, links followed, and is not refused because
  // someone else has the file open.
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  DWORD err = GetLastError();
  if (IsAbsent(err))
    return false;
  return Fail(WindowsPathError("stat", path, err));
}

Result<std::string> MakeTempDir(const std::string& parent, std::string_view prefix) {
  const char sep = parent.find('\\') != std::string::npos ? '\\' : '/';
  const std::string base = parent.empty() || IsSeparator(parent.back()) ? parent : parent + sep;
  // Six random characters, as mkdtemp's; a name that is taken is tried again with others.
  for (int attempt = 0;; ++attempt) {
    auto random = RandomBytes(3);
    if (!random)
      return Fail(random.error());
    std::string dir = base + std::string(prefix) + HexEncode(*random);
    if (CreateDirectoryW(win32::Widen(dir).c_str(), nullptr))
      return dir;
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS || attempt == 99)
      return Fail(WindowsPathError("mkdtemp", dir, err));
  }
}

Status WriteStandardOutput(std::string_view data) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE)
    return Fail("write standard output");
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
    DWORD n = 0;
    if (!::WriteFile(out, data.data(), chunk, &n, nullptr) || n == 0)
      return Fail("write standard output");
    data.remove_prefix(n);
  }
  return Ok();
}

}  // namespace base
