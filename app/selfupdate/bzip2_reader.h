// One bzip2 stream of a patch, decompressed as it is read. The build picks the implementation: the system's bzip2
// library where there is one (Linux, bzip2_reader_libbz2.cpp), our own decoder elsewhere (Windows,
// bzip2_reader_decoder.cpp over bzip2.h). Used only by bspatch.cpp; not thread-safe.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace velmo::selfupdate {

class Bzip2Reader {
 public:
  // `compressed` must outlive the reader.
  explicit Bzip2Reader(std::string_view compressed);
  ~Bzip2Reader();
  Bzip2Reader(const Bzip2Reader&) = delete;
  Bzip2Reader& operator=(const Bzip2Reader&) = delete;

  // Fills `out` with up to `size` bytes and returns how many: 0 when the stream has ended, or when its data stops
  // before its end. Errors start with "bsdiff: ".
  [[nodiscard]] base::Result<size_t> Read(char* out, size_t size);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmo::selfupdate
