#include <windows.h>
// The C run-time's descriptors over Windows handles.
#include <fcntl.h>
#include <io.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/files_windows.h"
#include "base/rotating_file.h"
#include "base/win32.h"

// The live file is kept as a C run-time descriptor over a Windows handle, so that both platforms share the
// writer's state; every call here goes to the handle itself. Files are opened with every sharing mode, delete
// included: a log stays readable while it is written, and a live file that another writer (a second process, or
// a second writer in this one) has open can still be renamed to its backup name or removed, as on POSIX systems.

namespace base {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Writes all of `data`; false with the error in GetLastError.
bool WriteAll(HANDLE file, const unsigned char* data, size_t size) {
  while (size > 0) {
    DWORD n = 0;
    if (!::WriteFile(file, data, static_cast<DWORD>(std::min<size_t>(size, 1u << 30)), &n, nullptr))
      return false;
    data += n;
    size -= n;
  }
  return true;
}

// The size of the file at `path`; false when there is nothing to look at.
bool FileSize(const std::string& path, std::int64_t* size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(win32::Widen(path).c_str(), GetFileExInfoStandard, &data))
    return false;
  *size = (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

}  // namespace

// Compresses `src` into `dst` as gzip, streaming through fixed-size buffers so that a full backup never has to fit
// in memory. The output goes to "<dst>.tmp" first and takes its final name only once complete and on disk; `src`
// is removed only after that. A process that ends midway leaves `src` in place and a partial "<dst>.tmp" that the
// next attempt overwrites.
Status RotatingFile::GzipFile(const std::string& src, const std::string& dst) {
  constexpr size_t kChunk = 64 * 1024;
  win32::Handle in(CreateFileW(win32::Widen(src).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in)
    return Fail(WindowsPathError("open", src, GetLastError()));
  const std::string tmp = dst + ".tmp";
  const std::wstring wide_tmp = win32::Widen(tmp);
  win32::Handle out(CreateFileW(wide_tmp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out)
    return Fail(WindowsPathError("open", tmp, GetLastError()));
  z_stream zs{};
  // 15 + 16: the largest window, with a gzip header and trailer instead of a zlib one.
  bool ok = deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  std::string failure = ok ? "" : "compress " + src + ": cannot start the compressor";
  std::vector<unsigned char> inbuf(kChunk), outbuf(kChunk);
  bool done = !ok;
  while (!done) {
    DWORD n = 0;
    if (!::ReadFile(in.get(), inbuf.data(), static_cast<DWORD>(inbuf.size()), &n, nullptr)) {
      failure = WindowsPathError("read", src, GetLastError()).message();
      break;
    }
    int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    zs.next_in = inbuf.data();
    zs.avail_in = n;
    do {
      zs.next_out = outbuf.data();
      zs.avail_out = static_cast<uInt>(outbuf.size());
      int ret = deflate(&zs, flush);
      if (ret == Z_STREAM_ERROR) {
        failure = "compress " + src + ": compressor failed";
        break;
      }
      if (!WriteAll(out.get(), outbuf.data(), outbuf.size() - zs.avail_out)) {
        failure = WindowsPathError("write", tmp, GetLastError()).message();
        break;
      }
      if (ret == Z_STREAM_END)
        done = true;
    } while (!done && zs.avail_out == 0);
    if (!failure.empty())
      break;
  }
  if (ok)
    deflateEnd(&zs);
  in.Close();
  if (failure.empty() && !FlushFileBuffers(out.get()))
    failure = WindowsPathError("sync", tmp, GetLastError()).message();
  if (!out.Close() && failure.empty())
    failure = WindowsPathError("close", tmp, GetLastError()).message();
  if (failure.empty() &&
      !MoveFileExW(wide_tmp.c_str(), win32::Widen(dst).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    failure = WindowsPathError("rename", tmp, GetLastError()).message();
  }
  if (!failure.empty()) {
    DeleteFileW(wide_tmp.c_str());
    return Fail(failure);
  }
  return RemoveFileIfExists(src);
}

void RotatingFile::CloseFile() {
  if (fd_ >= 0) {
    ::_close(fd_);  // closes the handle under it too
    fd_ = -1;
  }
}

Status RotatingFile::WriteToFile(std::string_view line) {
  HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  while (!line.empty()) {
    DWORD n = 0;
    if (!::WriteFile(file, line.data(), static_cast<DWORD>(std::min<size_t>(line.size(), 1u << 30)), &n, nullptr))
      return Fail(WindowsPathError("write", options_.filename, GetLastError()));
    size_ += n;
    line.remove_prefix(n);
  }
  return Ok();
}

namespace {

// Opens the log for appending: with only FILE_APPEND_DATA, every write lands at the file's end as it is then, even
// when another writer has appended meanwhile. Returns the descriptor, or -1 with the error in GetLastError.
int OpenForAppending(const std::string& path, DWORD disposition) {
  HANDLE h = CreateFileW(win32::Widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE, kShareAll, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return -1;
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    SetLastError(ERROR_TOO_MANY_OPEN_FILES);
  }
  return fd;
}

}  // namespace

Status RotatingFile::OpenExistingOrNew(std::size_t write_len) {
  ScheduleMill();  // backups an earlier run left unpruned or uncompressed
  std::int64_t size = 0;
  if (!FileSize(options_.filename, &size))
    return OpenNew();
  if (size + static_cast<std::int64_t>(write_len) >= options_.max_size)
    return Rotate();
  int fd = OpenForAppending(options_.filename, OPEN_EXISTING);
  if (fd < 0)
    return OpenNew();
  fd_ = fd;
  size_ = size;
  return Ok();
}

Status RotatingFile::OpenNewFile() {
  std::int64_t size = 0;
  if (FileSize(options_.filename, &size)) {
    std::string backup = BackupName(options_.filename, options_.now());
    if (!MoveFileExW(win32::Widen(options_.filename).c_str(), win32::Widen(backup).c_str(),
                     MOVEFILE_REPLACE_EXISTING)) {
      return Fail("can't rename log file: " + WindowsPathError("rename", options_.filename, GetLastError()).message());
    }
  }
  int fd = OpenForAppending(options_.filename, CREATE_ALWAYS);
  if (fd < 0) {
    return Fail("can't open new logfile: " + WindowsPathError("open", options_.filename, GetLastError()).message());
  }
  fd_ = fd;
  size_ = 0;
  return Ok();
}

}  // namespace base
