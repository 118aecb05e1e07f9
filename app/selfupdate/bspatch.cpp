#include "app/selfupdate/bspatch.h"

#include <cstdint>
#include <cstring>

#include "app/selfupdate/bzip2_reader.h"

namespace velmo::selfupdate {
namespace {

constexpr size_t kHeaderSize = 32;

base::Error Corrupt() {
  return base::Error::New("bsdiff: corrupt patch");
}

// The 64-bit sign-and-magnitude integer of the format: little-endian magnitude, sign in the top bit.
int64_t ReadOfft(const unsigned char* p) {
  uint64_t magnitude = 0;
  for (int i = 7; i >= 0; --i)
    magnitude = magnitude << 8 | p[i];
  const bool negative = magnitude >> 63;
  const auto value = static_cast<int64_t>(magnitude & ~(uint64_t{1} << 63));
  return negative ? -value : value;
}

// Reads exactly the requested number of bytes from one bzip2 stream held in memory.
class BzReader {
 public:
  explicit BzReader(std::string_view compressed) : reader_(compressed) {}

  base::Status ReadExactly(char* out, size_t n) {
    while (n > 0) {
      const size_t produced = TRY(reader_.Read(out, n));
      if (produced == 0)
        return base::Fail(Corrupt());  // the stream stops before the data it promised
      out += produced;
      n -= produced;
    }
    return base::Ok();
  }

  // Appends exactly `n` bytes to `out`, a chunk at a time.
  base::Status Append(std::string& out, size_t n) {
    constexpr size_t kChunk = 1 << 16;
    while (n > 0) {
      const size_t chunk = std::min(n, kChunk);
      const size_t at = out.size();
      out.resize(at + chunk);
      TRY(ReadExactly(out.data() + at, chunk));
      n -= chunk;
    }
    return base::Ok();
  }

 private:
  Bzip2Reader reader_;
};

}  // namespace

base::Result<std::string> ApplyBsdiffPatch(std::string_view old_data, std::string_view patch, uint64_t max_size) {
  if (patch.size() < kHeaderSize)
    return base::Fail(Corrupt());
  if (patch.substr(0, 8) != "BSDIFF40")
    return base::Fail("bsdiff: bad magic");
  const auto* header = reinterpret_cast<const unsigned char*>(patch.data());
  const int64_t ctrl_len = ReadOfft(header + 8);
  const int64_t diff_len = ReadOfft(header + 16);
  const int64_t new_size = ReadOfft(header + 24);
  const uint64_t body = patch.size() - kHeaderSize;
  if (ctrl_len < 0 || diff_len < 0 || new_size < 0 || static_cast<uint64_t>(ctrl_len) > body ||
      static_cast<uint64_t>(diff_len) > body - static_cast<uint64_t>(ctrl_len)) {
    return base::Fail(Corrupt());
  }
  // The new file is held in memory whole; refuse sizes that cannot be a program of ours before allocating.
  if (static_cast<uint64_t>(new_size) > max_size) {
    return base::Fail("bsdiff: new file of " + std::to_string(new_size) + " bytes exceeds the limit of " +
                      std::to_string(max_size) + " bytes");
  }

  BzReader ctrl(patch.substr(kHeaderSize, static_cast<size_t>(ctrl_len)));
  BzReader diff(patch.substr(kHeaderSize + static_cast<size_t>(ctrl_len), static_cast<size_t>(diff_len)));
  BzReader extra(patch.substr(kHeaderSize + static_cast<size_t>(ctrl_len) + static_cast<size_t>(diff_len)));

  // The output grows with the data the streams deliver, never ahead of it by more than one chunk: a size in the
  // header or a length in a control triple is a claim, and a short patch must not make us allocate what it claims.
  std::string out;
  const int64_t old_size = static_cast<int64_t>(old_data.size());
  int64_t old_pos = 0;
  int64_t new_pos = 0;
  while (new_pos < new_size) {
    unsigned char buf[24];
    TRY(ctrl.ReadExactly(reinterpret_cast<char*>(buf), sizeof buf));
    const int64_t add_len = ReadOfft(buf);
    const int64_t copy_len = ReadOfft(buf + 8);
    const int64_t seek = ReadOfft(buf + 16);

    // Difference bytes, added to the old file where it overlaps.
    if (add_len < 0 || add_len > new_size - new_pos)
      return base::Fail(Corrupt());
    TRY(diff.Append(out, static_cast<size_t>(add_len)));
    for (int64_t i = 0; i < add_len; ++i) {
      // Compared this way round so a hostile old_pos cannot overflow.
      if (old_pos >= -i && old_pos < old_size - i) {
        out[static_cast<size_t>(new_pos + i)] += old_data[static_cast<size_t>(old_pos + i)];
      }
    }
    new_pos += add_len;
    if (__builtin_add_overflow(old_pos, add_len, &old_pos))
      return base::Fail(Corrupt());

    // Extra bytes, copied as they are.
    if (copy_len < 0 || copy_len > new_size - new_pos)
      return base::Fail(Corrupt());
    TRY(extra.Append(out, static_cast<size_t>(copy_len)));
    new_pos += copy_len;
    if (__builtin_add_overflow(old_pos, seek, &old_pos))
      return base::Fail(Corrupt());
  }
  return out;
}

}  // namespace velmo::selfupdate
