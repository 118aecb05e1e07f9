/*
 * Hands the whole compressed buffer to a bz_stream at construction, then lets each read drain it
 * into the caller's buffer until the library reports the end. Failed setup is remembered and
 * reported by the reads.
 */
#include <bzlib.h>

#include <algorithm>
#include <cstring>

#include "app/selfupdate/bzip2_reader.h"

namespace velmo::selfupdate {

struct Bzip2Reader::Impl {
  bz_stream stream;
  bool ok = false;
  bool ended = false;
};

Bzip2Reader::Bzip2Reader(std::string_view compressed) : impl_(std::make_unique<Impl>()) {
  std::memset(&impl_->stream, 0, sizeof impl_->stream);
  impl_->ok = BZ2_bzDecompressInit(&impl_->stream, 0, 0) == BZ_OK;
  impl_->stream.next_in = const_cast<char*>(compressed.data());
  impl_->stream.avail_in = static_cast<unsigned>(compressed.size());
}

Bzip2Reader::~Bzip2Reader() {
  // Only a stream whose init succeeded has library state to free.
  if (impl_->ok)
    BZ2_bzDecompressEnd(&impl_->stream);
}

base::Result<size_t> Bzip2Reader::Read(char* out, size_t size) {
  if (!impl_->ok)
    return base::Fail("bsdiff: bzip2 init failed");
  bz_stream& s = impl_->stream;
  // A call may take in input without giving output yet; returning 0 then would look like the end,
  // so it goes round again.
  while (!impl_->ended && size > 0) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 30));
    s.next_out = out;
    s.avail_out = chunk;
    const int r = BZ2_bzDecompress(&s);
    const size_t produced = chunk - s.avail_out;
    if (r == BZ_STREAM_END) {
      impl_->ended = true;
    } else if (r != BZ_OK) {
      return base::Fail("bsdiff: bzip2 data error " + std::to_string(r));
    } else if (produced == 0 && s.avail_in == 0) {
      return size_t{0};  // the data stops before the end of the stream
    }
    // The last bytes can arrive together with BZ_STREAM_END; they are returned first, and the next
    // call gives 0.
    if (produced > 0)
      return produced;
  }
  return size_t{0};
}

}  // namespace velmo::selfupdate
