// A bzip2 decoder of our own, for the patches of the update engine where no bzip2 library is at hand.
//
// It reads one bzip2 stream held in memory ("BZh" and a block size, blocks, the end-of-stream marker) and hands out
// the decompressed bytes as they are asked for, one block at a time: memory stays within one block's tables (about
// 4 bytes per byte of the block size, 3.6 MB at most) however large the output. Every block's CRC is checked as
// soon as its last byte has been handed out, and the stream's combined CRC at its end. Damaged or hostile input
// gives an error, never a read or write out of bounds. Blocks in the old randomised form, which no compressor of
// the last twenty years writes, are refused. What follows the end of the stream is not read. Not thread-safe; one
// decoder per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace velmo::selfupdate {

class Bzip2Decoder {
 public:
  // `compressed` must outlive the decoder.
  explicit Bzip2Decoder(std::string_view compressed);
  ~Bzip2Decoder();
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  // Fills `out` with up to `size` bytes and returns how many; 0 only at the end of the stream. Errors start with
  // "bzip2: " ("bzip2: bad stream header", "bzip2: data is corrupt", "bzip2: block CRC mismatch", "bzip2: stream
  // CRC mismatch", "bzip2: unexpected end of data", "bzip2: randomised blocks are not supported"); after an error
  // every call fails the same way.
  [[nodiscard]] base::Result<size_t> Read(char* out, size_t size);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The whole stream decompressed. More than `max_size` bytes of output is the error "bzip2: output exceeds %d
// bytes", found without holding more than `max_size` bytes.
[[nodiscard]] base::Result<std::string> Bunzip2(std::string_view compressed, uint64_t max_size);

}  // namespace velmo::selfupdate
