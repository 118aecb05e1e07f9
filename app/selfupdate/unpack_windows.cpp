#include <windows.h>

#include "app/selfupdate/platform.h"
#include "app/selfupdate/unpack_entry.h"
#include "base/files.h"
#include "base/files_windows.h"
#include "base/win32.h"

// Windows keeps no permission bits: folders and files get the access the unpack folder passes on, and an entry's
// mode is not applied. Nothing the unpacker creates is a link, and the unpack folder is new and the program's own,
// so no write can be led elsewhere by one.

namespace velmo::selfupdate {
namespace {

std::string ParentOf(const std::string& path) {
  size_t sep = path.find_last_of("\\/");
  return sep == std::string::npos ? std::string(".") : path.substr(0, sep);
}

}  // namespace

base::Status MakeEntryDir(const std::string& target, FileMode) {
  return base::MakeDirs(target, base::Permissions::kShared);
}

base::Status WriteEntryFile(const std::string& target, FileMode, const ContentReader& read) {
  TRY(base::MakeDirs(ParentOf(target), base::Permissions::kShared));
  const std::wstring wide = base::win32::Widen(target);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return base::Fail(base::WindowsPathError("open", target, GetLastError()));
  char buf[65536];
  for (;;) {
    auto n = read(buf, sizeof buf);
    if (!n) {
      CloseHandle(h);
      DeleteFileW(wide.c_str());
      return base::Fail(n.error());
    }
    if (*n == 0)
      break;
    const char* p = buf;
    size_t left = *n;
    while (left > 0) {
      DWORD written = 0;
      if (!WriteFile(h, p, static_cast<DWORD>(left), &written, nullptr)) {
        auto err = base::WindowsPathError("write", target, GetLastError());
        CloseHandle(h);
        return base::Fail(err);
      }
      p += written;
      left -= written;
    }
  }
  if (!CloseHandle(h))
    return base::Fail(base::WindowsPathError("close", target, GetLastError()));
  return base::Ok();
}

}  // namespace velmo::selfupdate
