// velmo-release-pack: packs the built program and node library as a release of the development stack's store.
//
//   velmo-release-pack --program PATH --library PATH --version V --out DIR
//
// Writes, under DIR:
//   autoupdate/linux-amd64.json              the manifest: {"Version": V, "Sha256": base64 of the program's digest}
//   autoupdate/V/linux-amd64.tar.gz          linux-amd64/linux-amd64 (the program) and linux-amd64/libvelmonet.so
//   variants/missing-file.tar.gz             the same without the library
//   variants/escaping-entry.tar.gz           the same plus an entry whose path leaves the unpack folder
// The store serves these files; its admin switches choose the variants.
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/files.h"
#include "base/json.h"

namespace {

// One file of the archive, held whole in memory; `name` is its path inside the archive and `mode`
// its permission bits.
struct Entry {
  std::string name;
  std::string data;
  int mode;
};

// Builds the archive in memory. The first failure is kept in `st`, stops further entries, and is
// returned after the cleanup.
base::Result<std::string> TarGz(const std::vector<Entry>& entries) {
  size_t total = 0;
  for (const Entry& e : entries)
    total += e.data.size();
  // libarchive cannot grow this buffer, so it is sized up front. An eighth plus 1 MiB on top
  // leaves room for headers, padding and data that gzip cannot shrink: 8 MiB of input gets 10 MiB.
  std::string buf(total + total / 8 + (1 << 20), '\0');
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  base::Status st = base::Ok();
  if (archive_write_open_memory(a, buf.data(), buf.size(), &used) != ARCHIVE_OK) {
    st = base::Fail(std::string("open archive: ") + archive_error_string(a));
  }
  for (const Entry& e : entries) {
    if (!st)
      break;
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    // The tar header precedes the data and records its length, so the size must be set before the
    // header is written.
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    // The header must go first, and a write shorter than the entry counts as a failure.
    if (archive_write_header(a, entry) != ARCHIVE_OK ||
        archive_write_data(a, e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size())) {
      st = base::Fail(std::string("write archive: ") + archive_error_string(a));
    }
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and the remaining gzip output, so `used` is final only
  // afterwards. After an earlier error it is skipped, which keeps the first message.
  if (st && archive_write_close(a) != ARCHIVE_OK)
    st = base::Fail(std::string("close archive: ") + archive_error_string(a));
  // Comes after the last archive_error_string, because that text belongs to the archive object.
  archive_write_free(a);
  if (!st)
    return base::Fail(st.error());
  // Drops the unused tail, which would otherwise follow the gzip data as zero bytes.
  buf.resize(used);
  return buf;
}

base::Status Pack(const std::string& program_path,
                  const std::string& library_path,
                  const std::string& version,
                  const std::string& out) {
  // Both inputs are read before anything is written, so an unreadable one leaves the output folder
  // as it was.
  const std::string program = TRY(base::ReadFile(program_path));
  const std::string library = TRY(base::ReadFile(library_path));
  // The program needs its execute bits after unpacking; the library is only loaded, so 0644 is
  // enough for it.
  const Entry exe{"linux-amd64/linux-amd64", program, 0755};
  const Entry lib{"linux-amd64/libvelmonet.so", library, 0644};

  TRY(base::MakeDirs(out + "/autoupdate/" + version, base::Permissions::kShared));
  TRY(base::MakeDirs(out + "/variants", base::Permissions::kShared));
  TRY(base::WriteFileAtomic(out + "/autoupdate/" + version + "/linux-amd64.tar.gz", TRY(TarGz({exe, lib})),
                            base::Permissions::kShared));
  TRY(base::WriteFileAtomic(out + "/variants/missing-file.tar.gz", TRY(TarGz({exe})), base::Permissions::kShared));
  // The first ".." leaves linux-amd64 and the second leaves the unpack folder, so an unpacker that
  // followed the path would write beside that folder.
  TRY(base::WriteFileAtomic(out + "/variants/escaping-entry.tar.gz",
                            TRY(TarGz({exe, lib, {"linux-amd64/../../escaped-from-archive", "escaped", 0644}})),
                            base::Permissions::kShared));
  base::Json manifest = base::Json::object();
  manifest["Version"] = version;
  // The digest is of the bare program, not of the archive, so this one manifest matches all three
  // archives.
  manifest["Sha256"] = base::Base64Encode(base::Sha256(program));
  // Written last, so that on a first run into an empty folder the manifest appears only once the
  // archive it names exists.
  TRY(base::WriteFileAtomic(out + "/autoupdate/linux-amd64.json", manifest.dump() + "\n", base::Permissions::kShared));
  return base::Ok();
}

}  // namespace

int main(int argc, char** argv) {
  std::string program, library, version, out;
  // Arguments are read as flag and value pairs in any order, and the bound keeps argv[i + 1]
  // valid. A last flag without a value is not read, so its variable stays empty and the usage text
  // follows.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--program") {
      program = argv[i + 1];
    } else if (flag == "--library") {
      library = argv[i + 1];
    } else if (flag == "--version") {
      version = argv[i + 1];
    } else if (flag == "--out") {
      out = argv[i + 1];
    }
  }
  if (program.empty() || library.empty() || version.empty() || out.empty()) {
    std::fprintf(stderr, "usage: velmo-release-pack --program PATH --library PATH --version V --out DIR\n");
    // Status 2 means a bad command line, 1 a failure while packing.
    return 2;
  }
  if (auto st = Pack(program, library, version, out); !st) {
    std::fprintf(stderr, "velmo-release-pack: %s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
