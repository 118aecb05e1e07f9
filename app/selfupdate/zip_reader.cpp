/*
 * Turns an archive in memory into a checked list of entries, then hands out the content of one
 * entry piece by piece. Open finds the end record from the back, walks the central directory it
 * points to, and for each record fills an entry, derives its mode and compares it with the local
 * header. Content relies on those checks for the offset and lengths it uses, so it must be given
 * the same archive bytes that were opened.
 */
#include "app/selfupdate/zip_reader.h"

#include <algorithm>
#include <cstring>

namespace velmo::selfupdate {
namespace {

constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kDescriptorSignature = 0x08074b50;
// These are the fixed parts only; names, extra fields and comments of variable length follow them.
constexpr size_t kLocalSize = 30;
constexpr size_t kCentralSize = 46;
constexpr size_t kEndSize = 22;

constexpr uint16_t kFlagEncrypted = 1 << 0;
constexpr uint16_t kFlagDescriptor = 1 << 3;
constexpr uint16_t kFlagStrongEncryption = 1 << 6;

constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;

constexpr int kHostUnix = 3;

// Little-endian fields at a position of the archive that the caller has checked to be inside it.
class Fields {
 public:
  Fields(std::string_view data, size_t at) : p_(reinterpret_cast<const unsigned char*>(data.data()) + at) {}
  uint16_t U16(size_t off) const { return static_cast<uint16_t>(p_[off] | p_[off + 1] << 8); }
  uint32_t U32(size_t off) const {
    // Each byte is widened before the shift, as a byte of 0x80 or more shifted by 24 would
    // overflow a signed int.
    return static_cast<uint32_t>(p_[off]) | static_cast<uint32_t>(p_[off + 1]) << 8 |
           static_cast<uint32_t>(p_[off + 2]) << 16 | static_cast<uint32_t>(p_[off + 3]) << 24;
  }

 private:
  const unsigned char* p_;
};

base::Error Corrupt(std::string_view what) {
  return base::Error::New("zip: " + std::string(what));
}

base::Error EntryError(const std::string& name, std::string_view what) {
  return base::Error::New("zip: entry " + name + ": " + std::string(what));
}

// The end-of-central-directory record: the last one whose comment ends exactly at the end of the archive.
base::Result<size_t> FindEnd(std::string_view data) {
  if (data.size() < kEndSize)
    return base::Fail(Corrupt("no end of central directory"));
  // The comment length is a 16-bit field, so the record starts at most 0xffff bytes before the
  // last place it fits. For 100000 bytes that last place is 99978 and the search stops at 34443.
  const size_t lowest = data.size() - kEndSize > 0xffff ? data.size() - kEndSize - 0xffff : 0;
  // Starts one too high because the condition decrements before the body runs; the body still sees
  // the lowest position, even 0, without an unsigned wrap.
  for (size_t at = data.size() - kEndSize + 1; at-- > lowest;) {
    Fields f(data, at);
    if (f.U32(0) == kEndSignature && at + kEndSize + f.U16(20) == data.size())
      return at;
  }
  return base::Fail(Corrupt("no end of central directory"));
}

// Permission bits and kind of an entry from its central header.
void SetMode(ZipEntry& e, uint16_t made_by, uint32_t external) {
  const bool slash = e.name.ends_with('/');
  // The upper half of the attributes holds a Unix mode; when it is zero, the MS-DOS bits below
  // decide. A value of 040750 there gives a folder with mode 0750.
  if (made_by >> 8 == kHostUnix && (external >> 16) != 0) {
    const uint32_t unix_mode = external >> 16;
    e.is_dir = slash || (unix_mode & 0170000) == 0040000;
    e.mode = unix_mode & 0777;
    return;
  }
  // MS-DOS attributes: 0x10 a folder, 0x01 read-only.
  e.is_dir = slash || (external & 0x10) != 0;
  e.mode = e.is_dir ? 0775 : 0664;
  if (external & 0x01)
    e.mode &= 0555;
}

// Checks the entry's local header against its central one and sets where its data starts; with a data
// descriptor, checks that too.
base::Status CheckLocal(std::string_view data, size_t end_of_data, ZipEntry& e, uint64_t local_offset, uint16_t flags) {
  // The offset is compared first so that the subtraction cannot wrap. end_of_data is the start of
  // the central directory, so headers and data must lie wholly before it.
  if (local_offset > end_of_data || end_of_data - local_offset < kLocalSize)
    return base::Fail(EntryError(e.name, "local header lies outside the archive"));
  const size_t at = static_cast<size_t>(local_offset);
  Fields l(data, at);
  if (l.U32(0) != kLocalSignature)
    return base::Fail(EntryError(e.name, "no local header at its offset"));
  const uint16_t local_flags = l.U16(6);
  const size_t name_len = l.U16(26);
  const size_t extra_len = l.U16(28);
  const size_t data_at = at + kLocalSize + name_len + extra_len;
  // The XOR leaves the flag bits in which the two headers differ; only the encryption and
  // descriptor bits count, and a difference in other flags is accepted.
  if (data_at > end_of_data || data.substr(at + kLocalSize, name_len) != e.name || l.U16(8) != e.method ||
      ((local_flags ^ flags) & (kFlagEncrypted | kFlagDescriptor)) != 0) {
    return base::Fail(EntryError(e.name, "local header does not match the central directory"));
  }
  // With a descriptor these local fields are not compared, as a writer that streams its output
  // does not know the values yet when it writes the header.
  if (!(flags & kFlagDescriptor) && (l.U32(14) != e.crc32 || l.U32(18) != e.compressed_size || l.U32(22) != e.size)) {
    return base::Fail(EntryError(e.name, "local header does not match the central directory"));
  }
  if (e.compressed_size > end_of_data - data_at)
    return base::Fail(EntryError(e.name, "data lies outside the archive"));
  e.data_offset = data_at;

  if (flags & kFlagDescriptor) {
    // CRC-32, compressed size and size, with or without a signature before them.
    const size_t d = data_at + static_cast<size_t>(e.compressed_size);
    auto matches = [&](size_t at) {
      if (at > end_of_data || end_of_data - at < 12)
        return false;
      Fields f(data, at);
      return f.U32(0) == e.crc32 && f.U32(4) == e.compressed_size && f.U32(8) == e.size;
    };
    // d cannot pass end_of_data, since the compressed size was checked above. The signed form
    // takes 16 bytes, four of signature and twelve of fields.
    const bool signed_form = end_of_data - d >= 4 && Fields(data, d).U32(0) == kDescriptorSignature;
    if (!(signed_form ? matches(d + 4) : matches(d)))
      return base::Fail(EntryError(e.name, "data descriptor does not match the central directory"));
  }
  return base::Ok();
}

}  // namespace

base::Result<ZipReader> ZipReader::Open(std::string_view data) {
  const size_t end = TRY(FindEnd(data));
  Fields eocd(data, end);
  const uint16_t disk = eocd.U16(4), cd_disk = eocd.U16(6);
  const uint16_t count_here = eocd.U16(8), count = eocd.U16(10);
  const uint32_t cd_size = eocd.U32(12), cd_offset = eocd.U32(16);
  // All ones in these fields marks a value kept in a ZIP64 record, so it must not be taken as a
  // real count, size or offset.
  if (count == 0xffff || cd_size == 0xffffffff || cd_offset == 0xffffffff)
    return base::Fail(Corrupt("ZIP64 archives are not supported"));
  if (disk != 0 || cd_disk != 0 || count_here != count)
    return base::Fail(Corrupt("archives on several disks are not supported"));
  // The directory must fill the space up to the end record exactly, so bytes put before the
  // archive without adjusting the offset make this fail.
  if (cd_offset > end || end - cd_offset != cd_size)
    return base::Fail(Corrupt("central directory does not end where its end record is"));

  std::vector<ZipEntry> entries;
  entries.reserve(count);
  size_t at = cd_offset;
  for (uint32_t i = 0; i < count; ++i) {
    // The position never passes the end: it starts at or below it and moves on only after the
    // whole record was found to fit. The fixed part is tested before the lengths in it are read.
    if (end - at < kCentralSize || Fields(data, at).U32(0) != kCentralSignature)
      return base::Fail(Corrupt("central directory is damaged"));
    Fields c(data, at);
    const uint16_t made_by = c.U16(4);
    const uint16_t flags = c.U16(8);
    const size_t name_len = c.U16(28), extra_len = c.U16(30), comment_len = c.U16(32);
    const size_t record = kCentralSize + name_len + extra_len + comment_len;
    if (end - at < record)
      return base::Fail(Corrupt("central directory is damaged"));

    ZipEntry e;
    e.name.assign(data.substr(at + kCentralSize, name_len));
    e.method = c.U16(10);
    e.crc32 = c.U32(16);
    e.compressed_size = c.U32(20);
    e.size = c.U32(24);
    const uint32_t local_offset = c.U32(42);
    if (e.compressed_size == 0xffffffff || e.size == 0xffffffff || local_offset == 0xffffffff || c.U16(34) == 0xffff)
      return base::Fail(Corrupt("ZIP64 archives are not supported"));
    if (c.U16(34) != 0)
      return base::Fail(Corrupt("archives on several disks are not supported"));
    if (e.name.find('\0') != std::string::npos)
      return base::Fail(EntryError(e.name, "name holds a NUL byte"));
    if (flags & (kFlagEncrypted | kFlagStrongEncryption))
      return base::Fail(EntryError(e.name, "encrypted entries are not supported"));
    if (e.method != kStored && e.method != kDeflated) {
      return base::Fail(EntryError(e.name, "compression method " + std::to_string(e.method) + " is not supported"));
    }
    // Read copies a stored entry by its size out of a view of its compressed size, so the two have
    // to be equal for the copy to stay inside the view.
    if (e.method == kStored && e.compressed_size != e.size)
      return base::Fail(EntryError(e.name, "stored entry's sizes differ"));
    SetMode(e, made_by, c.U32(38));
    TRY(CheckLocal(data, cd_offset, e, local_offset, flags));
    entries.push_back(std::move(e));
    at += record;
  }
  if (at != end)
    return base::Fail(Corrupt("central directory holds more than its entries"));
  return ZipReader(std::move(entries));
}

// Holds a view and a reference, not copies: the archive bytes and the entry must outlive this
// object.
ZipReader::Content::Content(std::string_view archive, const ZipEntry& entry)
    : data_(archive.substr(static_cast<size_t>(entry.data_offset), static_cast<size_t>(entry.compressed_size))),
      entry_(entry) {
  crc_ = static_cast<uint32_t>(crc32(0, nullptr, 0));
}

ZipReader::Content::~Content() {
  if (inflating_)
    inflateEnd(&zs_);
}

base::Error ZipReader::Content::Failure(std::string_view what) const {
  return EntryError(entry_.name, what);
}

// The chunk that completes an entry is returned only after the CRC over all chunks matches. Chunks
// handed out earlier are unverified until then, so an error in a later call spoils the whole
// entry.
base::Result<size_t> ZipReader::Content::Read(char* out, size_t size) {
  if (done_)
    return size_t{0};
  // zlib counts in uInt, so a request is capped at 1 GiB and a larger one gets a short read.
  size = static_cast<size_t>(std::min<uint64_t>(size, 1u << 30));
  size_t n = 0;
  bool ended = false;
  if (entry_.method == kStored) {
    n = static_cast<size_t>(std::min<uint64_t>(size, entry_.size - out_));
    std::memcpy(out, data_.data() + out_, n);
    in_ += n;
    ended = out_ + n == entry_.size;
  } else {
    if (!inflating_) {
      // Negative window bits select raw deflate, the form used inside zip archives, without a zlib
      // header or trailer.
      if (inflateInit2(&zs_, -MAX_WBITS) != Z_OK)
        return base::Fail(Failure("cannot start inflating"));
      inflating_ = true;
    }
    // One byte more room than the entry has left, so that a stream running on past the entry's size is seen.
    const size_t room = static_cast<size_t>(std::min<uint64_t>(size, entry_.size - out_ + 1));
    for (;;) {
      const size_t avail = static_cast<size_t>(std::min<uint64_t>(data_.size() - in_, 1u << 30));
      zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data_.data() + in_));
      zs_.avail_in = static_cast<uInt>(avail);
      zs_.next_out = reinterpret_cast<Bytef*>(out + n);
      zs_.avail_out = static_cast<uInt>(room - n);
      const int r = inflate(&zs_, Z_NO_FLUSH);
      const size_t consumed = avail - zs_.avail_in;
      const size_t produced = room - n - zs_.avail_out;
      in_ += consumed;
      n += produced;
      // Z_BUF_ERROR is not fatal in zlib: it means that no progress was made, which the test of
      // the consumed bytes below handles.
      if (r == Z_DATA_ERROR || r == Z_NEED_DICT || r == Z_MEM_ERROR || r == Z_STREAM_ERROR)
        return base::Fail(Failure(std::string("bad deflate data: ") + (zs_.msg ? zs_.msg : "unknown error")));
      if (out_ + n > entry_.size)
        return base::Fail(Failure("holds more data than its size"));
      if (r == Z_STREAM_END) {
        // Catches bytes left over after the stream as well as a stream that ends short of the
        // size.
        if (in_ != data_.size() || out_ + n != entry_.size)
          return base::Fail(Failure("sizes do not match its data"));
        ended = true;
        break;
      }
      // Any output is enough to return. A round that only consumed input, such as a block header,
      // is repeated, because returning 0 would look like the end of the entry.
      if (n > 0)
        break;
      if (consumed == 0)  // no progress with room to spare: the compressed bytes end before the stream does
        return base::Fail(Failure("data ends before its size"));
    }
  }
  crc_ = static_cast<uint32_t>(crc32(crc_, reinterpret_cast<const Bytef*>(out), static_cast<uInt>(n)));
  out_ += n;
  // An empty entry gets here on its first call with n at 0, so its CRC is compared too.
  if (ended) {
    done_ = true;
    if (crc_ != entry_.crc32)
      return base::Fail(Failure("CRC mismatch"));
  }
  return n;
}

}  // namespace velmo::selfupdate
