/*
 * Serves names from a table held in memory, or from a sub-tree of another tree, as files that read
 * straight from that memory. Both Open methods pass the name through ValidPath first, so the
 * lookups after it see only well-formed relative names. EmbeddedFS keeps its entries sorted by
 * path, finds a name by binary search and gathers a directory's children when it is opened; SubFS
 * rewrites the name and asks its parent. WalkDir needs nothing but Open, Stat and ReadDir, so it
 * works over either tree. Each opened file has its own read offset, and the table does not change
 * after construction.
 */
#include "shell/assetserver/fs.h"

#include <algorithm>
#include <cstring>

namespace frelo::assetserver {

// One static object, built on first use, so every wrapped error refers to the same sentinel.
const base::Error& ErrNotExist() {
  static const base::Error err = base::Error::New("file does not exist");
  return err;
}

base::Status File::Seek(std::int64_t) {
  return base::Fail("seek not supported");
}

base::Result<std::vector<FileInfo>> File::ReadDir() {
  return base::Fail("not a directory");
}

// Rejecting empty elements is what catches leading, trailing and doubled slashes: for "a/" the
// second element starts at 2, is empty, and the name is refused.
bool ValidPath(std::string_view name) {
  if (name == ".")
    return true;
  if (name.empty())
    return false;
  std::size_t start = 0;
  while (true) {
    std::size_t end = name.find('/', start);
    std::string_view elem = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (elem.empty() || elem == "." || elem == "..")
      return false;
    if (end == std::string_view::npos)
      return true;
    start = end + 1;
  }
}

base::Status WalkDir(const FS& fs,
                     std::string_view root,
                     const std::function<void(const std::string&, bool is_dir)>& fn) {
  auto file = TRY(fs.Open(root));
  auto info = TRY(file->Stat());
  fn(std::string(root), info.is_dir);
  if (!info.is_dir)
    return base::Ok();
  auto entries = TRY(file->ReadDir());
  for (const auto& e : entries) {
    // Children of "." get no prefix: "./js" would be refused by ValidPath when the recursive call
    // opens it.
    std::string child = root == "." ? e.name : std::string(root) + "/" + e.name;
    if (e.is_dir) {
      // The recursive call reports the directory itself, so fn is not called for it here.
      TRY(WalkDir(fs, child, fn));
    } else {
      fn(child, false);
    }
  }
  return base::Ok();
}

namespace {

std::string_view BaseName(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::chrono::system_clock::time_point FromUnix(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

class EmbeddedFile : public File {
 public:
  EmbeddedFile(FileInfo info, std::span<const unsigned char> data, std::vector<FileInfo> children)
      : info_(std::move(info)), data_(data), children_(std::move(children)) {}

  base::Result<FileInfo> Stat() override { return info_; }
  base::Result<std::size_t> Read(std::span<char> buf) override {
    if (info_.is_dir)
      return base::Fail("read " + info_.name + ": is a directory");
    // The inner min keeps the subtraction from wrapping when Seek went past the end: with 10
    // bytes, offset 8 leaves 2 to read and offset 12 leaves 0, which reads as end of file.
    std::size_t n = std::min(buf.size(), data_.size() - std::min(offset_, data_.size()));
    if (n > 0)
      std::memcpy(buf.data(), data_.data() + offset_, n);
    offset_ += n;
    return n;
  }
  bool Seekable() const override { return !info_.is_dir; }
  std::optional<std::string_view> Contents() const override {
    if (info_.is_dir)
      return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size());
  }
  base::Status Seek(std::int64_t offset) override {
    if (offset < 0)
      return base::Fail("seek " + info_.name + ": invalid argument");
    offset_ = static_cast<std::size_t>(offset);
    return base::Ok();
  }
  base::Result<std::vector<FileInfo>> ReadDir() override {
    if (!info_.is_dir)
      return base::Fail("readdir " + info_.name + ": not a directory");
    return children_;
  }

 private:
  FileInfo info_;
  std::span<const unsigned char> data_;
  std::size_t offset_ = 0;
  std::vector<FileInfo> children_;
};

FileInfo InfoOf(const EmbeddedEntry& e) {
  return FileInfo{std::string(BaseName(e.path)), static_cast<std::int64_t>(e.data.size()), e.is_dir,
                  FromUnix(e.mod_time)};
}

}  // namespace

// Copies the entries, but their paths and data still point into the caller's table. The order by
// path is what both binary searches in Open rely on.
EmbeddedFS::EmbeddedFS(std::span<const EmbeddedEntry> entries) : entries_(entries.begin(), entries.end()) {
  std::sort(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
}

base::Result<std::unique_ptr<File>> EmbeddedFS::Open(std::string_view name) const {
  if (!ValidPath(name))
    return base::Fail(base::Error::Wrap(ErrNotExist(), "open " + std::string(name)));
  // All paths below a directory form one run in sorted order, starting at the prefix. For "css",
  // "css/a.css" is kept and "css/img/x.png" is skipped as deeper, so "img" is listed only if it
  // has an entry of its own. The slash in the prefix keeps "css2/b.css" out.
  auto children_of = [&](std::string_view dir) {
    std::vector<FileInfo> out;
    std::string prefix = dir == "." ? "" : std::string(dir) + "/";
    auto it = std::lower_bound(entries_.begin(), entries_.end(), prefix,
                               [](const EmbeddedEntry& e, const std::string& p) { return e.path < p; });
    for (; it != entries_.end() && it->path.starts_with(prefix); ++it) {
      std::string_view rest = it->path.substr(prefix.size());
      if (!rest.empty() && rest.find('/') == std::string_view::npos)
        out.push_back(InfoOf(*it));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
  };
  // The root is made up here rather than looked up; its time is the newest in the table, or 0 for
  // an empty one.
  if (name == ".") {
    std::int64_t newest = 0;
    for (const auto& e : entries_)
      newest = std::max(newest, e.mod_time);
    return std::make_unique<EmbeddedFile>(FileInfo{".", 0, true, FromUnix(newest)}, std::span<const unsigned char>{},
                                          children_of("."));
  }
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const EmbeddedEntry& e, std::string_view n) { return e.path < n; });
  if (it == entries_.end() || it->path != name) {
    return base::Fail(base::Error::Wrap(ErrNotExist(), "open " + std::string(name)));
  }
  return std::make_unique<EmbeddedFile>(InfoOf(*it), it->data,
                                        it->is_dir ? children_of(name) : std::vector<FileInfo>{});
}

// The name is checked before it is joined to dir_, so ".." is refused instead of climbing out. A
// dir_ of "." must not be joined, since "./x" is not a valid name.
base::Result<std::unique_ptr<File>> SubFS::Open(std::string_view name) const {
  if (!ValidPath(name))
    return base::Fail(base::Error::Wrap(ErrNotExist(), "open " + std::string(name)));
  if (dir_ == ".")
    return parent_->Open(name);
  if (name == ".")
    return parent_->Open(dir_);
  return parent_->Open(dir_ + "/" + std::string(name));
}

}  // namespace frelo::assetserver
