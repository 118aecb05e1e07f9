// The unpacker's parts behind `UnpackArchive`: what every archive reader hands its entries to (`EntrySink`: the
// entry limit, the path check and the byte limit, the same for every format), the readers of the formats, and the
// file-system side that creates what the entries hold, one implementation per platform. Used only by the unpack*
// files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/selfupdate/file_ops.h"
#include "app/selfupdate/unpack.h"
#include "base/error.h"

namespace velmo::selfupdate {

// Reads the next piece of an entry's content into `buf`: how many bytes, 0 at the end of the entry.
using ContentReader = std::function<base::Result<size_t>(char* buf, size_t size)>;

class EntrySink {
 public:
  EntrySink(const std::string& dir, const UnpackLimits& limits);

  // Counts one more entry (of any kind, skipped ones too) and returns where it lands: "archive has more than %d
  // entries" past the limit, "invalid file path: %s" when the name leads outside the folder.
  [[nodiscard]] base::Result<std::string> Admit(std::string_view name);
  // Creates the folder entry at `target`, with any missing parents.
  [[nodiscard]] base::Status Dir(const std::string& target, FileMode mode);
  // Writes the file entry at `target` from `read`. The size an archive records is not trusted: what is counted is
  // the bytes actually read, and the write stops with "archive unpacks to more than %d bytes" as soon as they pass
  // the limit.
  [[nodiscard]] base::Status File(const std::string& target, FileMode mode, const ContentReader& read);

  const UnpackLimits& limits() const { return limits_; }

 private:
  std::string dir_;
  std::string root_;  // the cleaned folder and a separator: what every target must start with
  UnpackLimits limits_;
  size_t entries_ = 0;
  uint64_t written_ = 0;
};

// The error for an archive with more entries than `limits` allow.
base::Error TooManyEntries(const UnpackLimits& limits);

// Unpacks a gzip-compressed tar archive through `sink`: regular files and folders are written, entries of every
// other type are skipped (after their path is checked). Where the build has no tar reader, the error
// "unsupported archive format: tar.gz".
[[nodiscard]] base::Status UnpackTarGz(std::string_view data, EntrySink& sink);

// The platform's side. Creates the folder `target` and its missing parents, `target` itself with permission bits
// `mode` where the file system keeps them.
[[nodiscard]] base::Status MakeEntryDir(const std::string& target, FileMode mode);
// Creates or truncates the file `target` (its missing parent folders created too) with permission bits `mode`,
// fills it from `read` and closes it. An existing link at `target` is not followed. When `read` fails the file is
// removed, so that no fragment of an entry stays to be taken for a file of the release.
[[nodiscard]] base::Status WriteEntryFile(const std::string& target, FileMode mode, const ContentReader& read);

}  // namespace velmo::selfupdate
