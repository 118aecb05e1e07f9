/*
 * Forwards each read to a Bzip2Decoder, which holds all the decoding state, and wraps its errors
 * under "bsdiff" so that callers meet the same prefix in either build.
 */
#include "app/selfupdate/bzip2.h"
#include "app/selfupdate/bzip2_reader.h"

namespace velmo::selfupdate {

struct Bzip2Reader::Impl {
  explicit Impl(std::string_view compressed) : decoder(compressed) {}
  Bzip2Decoder decoder;
};

Bzip2Reader::Bzip2Reader(std::string_view compressed) : impl_(std::make_unique<Impl>(compressed)) {}

Bzip2Reader::~Bzip2Reader() = default;

base::Result<size_t> Bzip2Reader::Read(char* out, size_t size) {
  auto n = impl_->decoder.Read(out, size);
  if (!n)
    return base::Fail(base::Error::Wrap(n.error(), "bsdiff"));
  return *n;
}

}  // namespace velmo::selfupdate
