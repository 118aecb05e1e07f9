// Test archives where no archive library exists (Windows): zip archives from our own test writer. Releases for
// Windows are zip archives only; other formats give no data, and tests leave out their cases (`CanWrite`).
#include <gtest/gtest.h>

#include "app/selfupdate/testing/fixtures.h"
#include "app/selfupdate/testing/zip_writer.h"

namespace velmo::selfupdate::testing {

bool CanWrite(const std::string& format) {
  return format == "zip";
}

std::string MakeArchive(const std::string& format, const std::vector<ArchiveEntry>& entries) {
  if (!CanWrite(format))
    return "";
  std::vector<ZipRecord> records;
  for (const ArchiveEntry& e : entries) {
    switch (e.kind) {
      case ArchiveEntry::Kind::kFile:
        records.push_back(ZipFile(e.name, e.content, 8, static_cast<uint32_t>(e.mode)));
        break;
      case ArchiveEntry::Kind::kDir:
        records.push_back(ZipDir(e.name.ends_with('/') ? e.name : e.name + "/", static_cast<uint32_t>(e.mode)));
        break;
      default:
        ADD_FAILURE() << "zip archives hold no links";
        break;
    }
  }
  return MakeZip(records);
}

}  // namespace velmo::selfupdate::testing
