#include <windows.h>

#include <algorithm>

#include "app/selfupdate/file_ops.h"
#include "app/selfupdate/platform.h"
#include "base/files.h"
#include "base/files_windows.h"
#include "base/win32.h"

// Windows keeps no permission bits. The one it has that matters here is the read-only attribute, so a mode
// without the owner's write bit reads and writes as read-only and every other mode as 0755: a backup keeps the
// read-only mark of the file it copies.

namespace velmo::selfupdate {
namespace {

std::wstring W(const std::string& path) {
  return base::win32::Widen(path);
}

base::Error LastError(std::string_view op, const std::string& path) {
  return base::WindowsPathError(op, path, GetLastError());
}

class WindowsFileOps final : public FileOps {
 public:
  base::Result<std::string> ReadFile(const std::string& path) override { return base::ReadFile(path); }

  base::Status WriteFile(const std::string& path, std::string_view data, FileMode mode) override {
    // A read-only file cannot be truncated; what is written here replaces it whole.
    const DWORD attrs = GetFileAttributesW(W(path).c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesW(W(path).c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    HANDLE h = CreateFileW(W(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
      return base::Fail(LastError("open", path));
    while (!data.empty()) {
      const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1u << 30));
      DWORD n = 0;
      if (!::WriteFile(h, data.data(), chunk, &n, nullptr)) {
        auto err = LastError("write", path);
        CloseHandle(h);
        return base::Fail(err);
      }
      data.remove_prefix(n);
    }
    // The file is renamed into place next; it must be whole on disk before that.
    if (!FlushFileBuffers(h)) {
      auto err = LastError("sync", path);
      CloseHandle(h);
      return base::Fail(err);
    }
    if (!CloseHandle(h))
      return base::Fail(LastError("close", path));
    return Chmod(path, mode);
  }

  base::Status Rename(const std::string& from, const std::string& to) override {
    if (!MoveFileExW(W(from).c_str(), W(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return base::Fail(LastError("rename", from + " " + to));
    return base::Ok();
  }

  // A program or library in use cannot be replaced under its name, but it can be renamed: it is set aside by
  // name, and the update journal covers the moment until the new file takes the name.
  base::Status SetAside(const std::string& path, const std::string& aside) override {
    if (!MoveFileExW(W(path).c_str(), W(aside).c_str(), MOVEFILE_WRITE_THROUGH))
      return base::Fail(LastError("rename", path + " " + aside));
    return base::Ok();
  }

  // Renames are written through (MOVEFILE_WRITE_THROUGH); Windows offers no flush of a folder's names.
  base::Status SyncDir(const std::string&) override { return base::Ok(); }

  base::Status Remove(const std::string& path) override {
    if (!DeleteFileW(W(path).c_str()))
      return base::Fail(LastError("remove", path));
    return base::Ok();
  }

  bool Exists(const std::string& path) override {
    if (GetFileAttributesW(W(path).c_str()) != INVALID_FILE_ATTRIBUTES)
      return true;
    const DWORD err = GetLastError();
    return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND && err != ERROR_INVALID_NAME;
  }

  base::Result<FileMode> Mode(const std::string& path) override {
    const DWORD attrs = GetFileAttributesW(W(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
      return base::Fail(LastError("stat", path));
    return FileMode{(attrs & FILE_ATTRIBUTE_READONLY) ? 0555u : 0755u};
  }

  base::Status Chmod(const std::string& path, FileMode mode) override {
    const DWORD attrs = GetFileAttributesW(W(path).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES)
      return base::Fail(LastError("chmod", path));
    const DWORD want = (mode & 0200) ? attrs & ~FILE_ATTRIBUTE_READONLY : attrs | FILE_ATTRIBUTE_READONLY;
    if (want != attrs && !SetFileAttributesW(W(path).c_str(), want))
      return base::Fail(LastError("chmod", path));
    return base::Ok();
  }

  base::Status Hide(const std::string& path) override { return HideFile(path); }
};

}  // namespace

FileOps& RealFileOps() {
  static WindowsFileOps ops;
  return ops;
}

}  // namespace velmo::selfupdate
