// A small zip writer for tests, with every field of the records it writes open to change, so that a test can make
// exactly the malformed archive it needs. Portable (zlib only), so the same archives are read on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmo::selfupdate::testing {

// The fields of one entry as the archive records them. `ZipFile` and `ZipDir` fill in a consistent entry; a
// test then changes what it wants wrong.
struct ZipRecord {
  struct Header {
    std::string name;
    uint16_t flags = 0;  // 1 << 3: the CRC and sizes follow the data in a descriptor
    uint16_t method = 8;
    uint32_t crc = 0;
    uint32_t compressed_size = 0;
    uint32_t size = 0;
  };
  Header central;
  Header local;       // the local header's copy; with a descriptor its CRC and sizes are written as 0
  Header descriptor;  // only the CRC and sizes count; written when `central.flags` asks for it
  bool descriptor_signature = true;
  uint16_t made_by = 0x031e;  // host 3 (Unix), version 3.0
  uint32_t external = 0;      // Unix mode in the upper half
  std::string data;           // the bytes stored after the local header
  int64_t offset_delta = 0;   // added to the local header's offset as the central directory records it
};

// A file entry, deflated (`method` 8) or stored (0), with the Unix permission bits `mode`.
ZipRecord ZipFile(const std::string& name, const std::string& content, uint16_t method = 8, uint32_t mode = 0644);
// The same with its CRC and sizes in a data descriptor after the data.
ZipRecord ZipFileWithDescriptor(const std::string& name, const std::string& content, bool signature = true);
// A folder entry; `name` ends with "/".
ZipRecord ZipDir(const std::string& name, uint32_t mode = 0755);

struct ZipImage {
  std::vector<ZipRecord> records;
  int count_delta = 0;             // added to the entry counts of the end record
  uint32_t count_override = 0;     // when not 0, the entry counts of the end record
  int64_t cd_size_delta = 0;       // added to the central directory's size in the end record
  std::string comment = {};        // the archive comment
  std::string after_comment = {};  // bytes after the comment that its length does not cover
  std::string Write() const;
};

std::string MakeZip(const std::vector<ZipRecord>& records);

}  // namespace velmo::selfupdate::testing
