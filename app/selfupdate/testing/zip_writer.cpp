/*
 * Builds zip archives in memory as byte strings. The entry functions turn content into a record
 * whose central, local and descriptor copies agree, the caller may then alter any copy, and
 * `Write` puts the records out as they stand without comparing the copies. Local headers and data
 * come first, then the central directory, then the end record, because the later parts hold
 * offsets and sizes known only once the earlier ones are written.
 */
#include "app/selfupdate/testing/zip_writer.h"

#include <zlib.h>

namespace velmo::selfupdate::testing {
namespace {

void U16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8 & 0xff);
}

// The low half goes first, so the bytes are little-endian on any host: 0x04034b50 comes out as 50
// 4b 03 04, which is "PK" and two small bytes.
void U32(std::string& out, uint32_t v) {
  U16(out, v & 0xffff);
  U16(out, v >> 16);
}

std::string RawDeflate(const std::string& data) {
  z_stream zs = {};
  // Negative window bits make zlib write a raw deflate stream without its own header and checksum,
  // which is the form zip's method 8 stores.
  deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace

ZipRecord ZipFile(const std::string& name, const std::string& content, uint16_t method, uint32_t mode) {
  ZipRecord r;
  // A method other than 8 leaves the bytes as they are, so a test can name a method that does not
  // fit the data.
  r.data = method == 8 ? RawDeflate(content) : content;
  r.central.name = name;
  r.central.method = method;
  r.central.crc = static_cast<uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  r.central.compressed_size = static_cast<uint32_t>(r.data.size());
  r.central.size = static_cast<uint32_t>(content.size());
  r.local = r.central;
  r.descriptor = r.central;
  // 0100000 is the Unix type of a regular file; with mode 0644 the field becomes 0x81a40000.
  r.external = (0100000 | mode) << 16;
  return r;
}

ZipRecord ZipFileWithDescriptor(const std::string& name, const std::string& content, bool signature) {
  ZipRecord r = ZipFile(name, content);
  r.central.flags |= 1 << 3;
  r.local.flags |= 1 << 3;
  r.local.crc = r.local.compressed_size = r.local.size = 0;
  r.descriptor_signature = signature;
  return r;
}

ZipRecord ZipDir(const std::string& name, uint32_t mode) {
  ZipRecord r = ZipFile(name, "", 0);
  r.external = (0040000 | mode) << 16;
  return r;
}

std::string ZipImage::Write() const {
  std::string out;
  std::vector<uint32_t> offsets;
  for (const ZipRecord& r : records) {
    // Taken before the header is appended, so it is where this entry starts. The sum is signed to
    // let a test move the offset backwards.
    offsets.push_back(static_cast<uint32_t>(static_cast<int64_t>(out.size()) + r.offset_delta));
    U32(out, 0x04034b50);
    U16(out, 20);
    U16(out, r.local.flags);
    U16(out, r.local.method);
    U32(out, 0);  // time and date
    U32(out, r.local.crc);
    U32(out, r.local.compressed_size);
    U32(out, r.local.size);
    U16(out, static_cast<uint32_t>(r.local.name.size()));
    U16(out, 0);
    out += r.local.name;
    out += r.data;
    // The central copy's flag decides, not the local one, so clearing only the local flag still
    // writes a descriptor.
    if (r.central.flags & (1 << 3)) {
      if (r.descriptor_signature)
        U32(out, 0x08074b50);
      U32(out, r.descriptor.crc);
      U32(out, r.descriptor.compressed_size);
      U32(out, r.descriptor.size);
    }
  }
  const size_t cd_offset = out.size();
  for (size_t i = 0; i < records.size(); ++i) {
    const ZipRecord& r = records[i];
    U32(out, 0x02014b50);
    U16(out, r.made_by);
    U16(out, 20);
    U16(out, r.central.flags);
    U16(out, r.central.method);
    U32(out, 0);
    U32(out, r.central.crc);
    U32(out, r.central.compressed_size);
    U32(out, r.central.size);
    U16(out, static_cast<uint32_t>(r.central.name.size()));
    U16(out, 0);  // extra field
    U16(out, 0);  // comment
    U16(out, 0);  // disk
    U16(out, 0);  // internal attributes
    U32(out, r.external);
    U32(out, offsets[i]);
    out += r.central.name;
  }
  const size_t cd_size = out.size() - cd_offset;
  // An override of 0 means none, so a count of 0 for two records needs a `count_delta` of -2.
  const uint32_t count =
      count_override ? count_override : static_cast<uint32_t>(static_cast<int>(records.size()) + count_delta);
  U32(out, 0x06054b50);
  U16(out, 0);
  U16(out, 0);
  U16(out, count);
  U16(out, count);
  U32(out, static_cast<uint32_t>(static_cast<int64_t>(cd_size) + cd_size_delta));
  U32(out, static_cast<uint32_t>(cd_offset));
  U16(out, static_cast<uint32_t>(comment.size()));
  out += comment;
  out += after_comment;
  return out;
}

std::string MakeZip(const std::vector<ZipRecord>& records) {
  return ZipImage{records}.Write();
}

}  // namespace velmo::selfupdate::testing
