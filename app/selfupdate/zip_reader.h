// Reading zip archives held in memory, over zlib.
//
// The central directory is the authority: it lists the entries, their names, sizes, checksums and where their
// data lies, and every entry's local header must agree with it (name, method, flags, and the checksum and sizes
// unless the entry keeps them in a data descriptor after its data, which must then agree instead). Entries are
// stored or deflated. Encrypted entries, archives in the ZIP64 form and archives spread over several disks are
// refused. Content is checked as it is read: exactly the recorded number of bytes must come out of exactly the
// recorded number of compressed bytes, with the recorded CRC-32, so a size that lies is an error rather than a
// short or long file. Entry names are returned as they stand; checking where they lead is the caller's part.
// A reader is immutable once open; each `Content` is used by one thread.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/selfupdate/file_ops.h"
#include "base/error.h"

namespace velmo::selfupdate {

struct ZipEntry {
  std::string name;
  bool is_dir = false;
  // Permission bits: those the archive records for entries made on POSIX systems; otherwise 0775 for folders and
  // 0664 for files (0555 and 0444 when marked read-only).
  FileMode mode = 0;
  uint16_t method = 0;  // 0 stored, 8 deflated
  uint32_t crc32 = 0;
  uint64_t compressed_size = 0;
  uint64_t size = 0;
  uint64_t data_offset = 0;  // of the compressed data in the archive
};

class ZipReader {
 public:
  // Reads and checks the central directory and every local header. Errors start with "zip: ".
  [[nodiscard]] static base::Result<ZipReader> Open(std::string_view archive);

  const std::vector<ZipEntry>& entries() const { return entries_; }

  // The content of one entry, decompressed as it is read.
  class Content {
   public:
    Content(std::string_view archive, const ZipEntry& entry);
    ~Content();
    Content(const Content&) = delete;
    Content& operator=(const Content&) = delete;

    // Fills `out` with up to `size` bytes and returns how many; 0 at the end of the entry, once its size and CRC
    // have been checked. Errors start with "zip: " and name the entry.
    [[nodiscard]] base::Result<size_t> Read(char* out, size_t size);

   private:
    base::Error Failure(std::string_view what) const;
    std::string_view data_;  // the compressed bytes
    const ZipEntry& entry_;
    z_stream zs_{};
    bool inflating_ = false;
    bool done_ = false;
    uint64_t in_ = 0;   // compressed bytes consumed
    uint64_t out_ = 0;  // bytes handed out
    uint32_t crc_ = 0;
  };

 private:
  explicit ZipReader(std::vector<ZipEntry> entries) : entries_(std::move(entries)) {}
  std::vector<ZipEntry> entries_;
};

}  // namespace velmo::selfupdate
