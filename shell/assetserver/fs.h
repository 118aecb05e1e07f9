// Read-only file trees the asset server serves from.
//
// Names are slash-separated and relative, without "." or ".." elements and without a leading or trailing "/"; the
// root is ".". `EmbeddedFS` answers from a table compiled into the program (cmake/embed.cmake); `SubFS` shows the
// sub-tree below one directory of another tree. Trees and the files they open may be used from any thread as long as
// one `File` is used by one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "shell/assetserver/embedded.h"

namespace frelo::assetserver {

// Sentinel for a name that is not in the tree; test with `err.Is(ErrNotExist())`.
const base::Error& ErrNotExist();

struct FileInfo {
  std::string name;  // base name ("." for the root)
  std::int64_t size = 0;
  bool is_dir = false;
  std::chrono::system_clock::time_point mod_time{};
};

class File {
 public:
  virtual ~File() = default;
  virtual base::Result<FileInfo> Stat() = 0;
  // Reads up to buf.size() bytes; 0 means the end of the file.
  virtual base::Result<std::size_t> Read(std::span<char> buf) = 0;
  // Seekable files can be rewound and served with byte ranges.
  virtual bool Seekable() const { return false; }
  virtual base::Status Seek(std::int64_t offset);
  // The whole content when the file lives in memory (then no copy is needed to serve it), otherwise nothing.
  virtual std::optional<std::string_view> Contents() const { return std::nullopt; }
  // Entries of a directory, sorted by name.
  virtual base::Result<std::vector<FileInfo>> ReadDir();
};

class FS {
 public:
  virtual ~FS() = default;
  virtual base::Result<std::unique_ptr<File>> Open(std::string_view name) const = 0;
};

// True for names this interface accepts (see above).
bool ValidPath(std::string_view name);

// Calls `fn` for every name in the tree below `root` (the root included), in lexical order, depth first.
base::Status WalkDir(const FS& fs,
                     std::string_view root,
                     const std::function<void(const std::string&, bool is_dir)>& fn);

class EmbeddedFS : public FS {
 public:
  // `entries` must outlive the tree (generated tables live for the whole program).
  explicit EmbeddedFS(std::span<const EmbeddedEntry> entries);
  base::Result<std::unique_ptr<File>> Open(std::string_view name) const override;

 private:
  std::vector<EmbeddedEntry> entries_;  // sorted by path
};

class SubFS : public FS {
 public:
  SubFS(std::shared_ptr<const FS> parent, std::string dir) : parent_(std::move(parent)), dir_(std::move(dir)) {}
  base::Result<std::unique_ptr<File>> Open(std::string_view name) const override;

 private:
  std::shared_ptr<const FS> parent_;
  std::string dir_;
};

}  // namespace frelo::assetserver
