// velmo-release-variants: makes the damaged forms of a packed Linux release that the development stack's release
// store serves on its admin switches.
//
//   velmo-release-variants --release DIR
//
// DIR holds a release in the release store's layout (cmake/release_pack.cmake): autoupdate/linux-amd64.json and
// the archive of the version it names. Writes, under DIR:
//   variants/missing-file.tar.gz             the release's archive without the node library
//   variants/escaping-entry.tar.gz           the release's archive plus an entry whose path leaves the unpack folder
#include <archive.h>
#include <archive_entry.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/json.h"

namespace {

// A file carried from the release's archive into the variants, with its permission bits so that
// the program stays executable.
struct Entry {
  std::string name;
  std::string data;
  int mode;
};

// The regular files of a tar.gz archive, in order.
base::Result<std::vector<Entry>> ReadTarGz(const std::string& data) {
  // Loads every regular file into memory. Any error discards what was read so far, so the caller
  // gets a complete list or none.
  archive* a = archive_read_new();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_all(a);
  std::vector<Entry> entries;
  base::Status st = base::Ok();
  if (archive_read_open_memory(a, data.data(), data.size()) != ARCHIVE_OK)
    st = base::Fail(std::string("open archive: ") + archive_error_string(a));
  // libarchive owns this header and reuses it for the next entry, so whatever is needed later is
  // copied into an Entry.
  archive_entry* header = nullptr;
  while (st) {
    const int r = archive_read_next_header(a, &header);
    if (r == ARCHIVE_EOF)
      break;
    // Stricter than libarchive asks: even a warning on a header ends the read as a failure.
    if (r != ARCHIVE_OK) {
      st = base::Fail(std::string("read archive: ") + archive_error_string(a));
      break;
    }
    // Folders and links are left out, and the next header call skips any data they have.
    if (archive_entry_filetype(header) != AE_IFREG)
      continue;
    // The buffer takes its size from the header, and the read below must fill it exactly; an entry
    // of 7 bytes has to yield 7.
    Entry e{archive_entry_pathname(header), std::string(static_cast<size_t>(archive_entry_size(header)), '\0'),
            static_cast<int>(archive_entry_perm(header))};
    if (archive_read_data(a, e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size()))
      st = base::Fail(std::string("read archive: ") + archive_error_string(a));
    // A partly read entry is added too, but the loop then ends and the error return drops the
    // whole list.
    entries.push_back(std::move(e));
  }
  archive_read_free(a);
  if (!st)
    return base::Fail(st.error());
  return entries;
}

// Writes the entries in the given order with name, size and mode only; times and owners of the
// original archive are not carried over.
base::Result<std::string> TarGz(const std::vector<Entry>& entries) {
  size_t total = 0;
  for (const Entry& e : entries)
    total += e.data.size();
  // The memory writer fails when the buffer is full, so it starts larger than the input: 40 MiB of
  // files get 46 MiB.
  std::string buf(total + total / 8 + (1 << 20), '\0');
  size_t used = 0;
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  base::Status st = base::Ok();
  // If opening fails, the loop below stops before its first entry and the close is skipped,
  // leaving only the free.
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
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    if (archive_write_header(a, entry) != ARCHIVE_OK ||
        archive_write_data(a, e.data.data(), e.data.size()) != static_cast<la_ssize_t>(e.data.size())) {
      st = base::Fail(std::string("write archive: ") + archive_error_string(a));
    }
    // Reached after a failed write as well, so no entry leaks.
    archive_entry_free(entry);
  }
  // The end of the archive is written here, so an error at this point means the result is
  // incomplete.
  if (st && archive_write_close(a) != ARCHIVE_OK)
    st = base::Fail(std::string("close archive: ") + archive_error_string(a));
  archive_write_free(a);
  if (!st)
    return base::Fail(st.error());
  // Valid only after the close, which may still raise `used`.
  buf.resize(used);
  return buf;
}

base::Status MakeVariants(const std::string& dir) {
  // Each TRY returns the error to the caller, so a missing or malformed manifest ends the run
  // before any variant is written.
  const base::Json manifest = TRY(base::JsonParse(TRY(base::ReadFile(dir + "/autoupdate/linux-amd64.json"))));
  // The manifest is const, and indexing a const object with an absent key is not allowed, so
  // `contains` has to be asked first.
  if (!manifest.is_object() || !manifest.contains("Version") || !manifest["Version"].is_string())
    return base::Fail("autoupdate/linux-amd64.json names no version");
  const std::string version = manifest["Version"].get<std::string>();
  const std::vector<Entry> entries =
      TRY(ReadTarGz(TRY(base::ReadFile(dir + "/autoupdate/" + version + "/linux-amd64.tar.gz"))));

  std::vector<Entry> without_library;
  for (const Entry& e : entries) {
    if (e.name != "linux-amd64/libvelmonet.so")
      without_library.push_back(e);
  }
  // Equal sizes mean nothing was filtered out, and the variant would then be a complete release
  // under the name missing-file. The name compared above must therefore match the packed one
  // exactly.
  if (without_library.size() == entries.size())
    return base::Fail("the release's archive holds no linux-amd64/libvelmonet.so");
  // Starts from the full list, so the added path is the only thing that sets this archive apart.
  std::vector<Entry> escaping = entries;
  escaping.push_back({"linux-amd64/../../escaped-from-archive", "escaped", 0644});

  // Both lists are complete by now, so errors in reading the release leave existing variants
  // alone.
  TRY(base::MakeDirs(dir + "/variants", base::Permissions::kShared));
  TRY(base::WriteFileAtomic(dir + "/variants/missing-file.tar.gz", TRY(TarGz(without_library)),
                            base::Permissions::kShared));
  TRY(base::WriteFileAtomic(dir + "/variants/escaping-entry.tar.gz", TRY(TarGz(escaping)), base::Permissions::kShared));
  return base::Ok();
}

}  // namespace

int main(int argc, char** argv) {
  // The count is tested first, so argv[1] and argv[2] are read only when they exist.
  if (argc != 3 || std::string(argv[1]) != "--release") {
    std::fprintf(stderr, "usage: velmo-release-variants --release DIR\n");
    return 2;
  }
  if (auto st = MakeVariants(argv[2]); !st) {
    std::fprintf(stderr, "velmo-release-variants: %s\n", st.error().message().c_str());
    return 1;
  }
  return 0;
}
