/*
 * Chooses the reader for an archive's format and passes its entries through one `EntrySink`, which
 * keeps the entry count and byte total of the whole archive. A reader must call `Admit` for an
 * entry before `Dir` or `File` and give them the path it returned, because those two do not check
 * paths.
 */
#include "app/selfupdate/unpack.h"

#include "app/selfupdate/platform.h"
#include "app/selfupdate/unpack_entry.h"
#include "app/selfupdate/zip_reader.h"

namespace velmo::selfupdate {
namespace {

base::Error TooManyBytes(const UnpackLimits& limits) {
  return base::Error::New("archive unpacks to more than " + std::to_string(limits.max_bytes) + " bytes");
}

base::Status UnpackZip(std::string_view data, EntrySink& sink) {
  const ZipReader zip = TRY(ZipReader::Open(data));
  // The central directory tells the number of entries before anything is written.
  if (zip.entries().size() > sink.limits().max_entries)
    return base::Fail(TooManyEntries(sink.limits()));
  for (const ZipEntry& entry : zip.entries()) {
    const std::string target = TRY(sink.Admit(entry.name));
    if (entry.is_dir) {
      TRY(sink.Dir(target, entry.mode));
      continue;
    }
    // Every other entry is written as a file, links included: a link's content is its target as text.
    ZipReader::Content content(data, entry);
    TRY(sink.File(target, entry.mode, [&](char* buf, size_t size) { return content.Read(buf, size); }));
  }
  return base::Ok();
}

}  // namespace

base::Error TooManyEntries(const UnpackLimits& limits) {
  return base::Error::New("archive has more than " + std::to_string(limits.max_entries) + " entries");
}

EntrySink::EntrySink(const std::string& dir, const UnpackLimits& limits)
    : dir_(dir), root_(CleanPath(dir) + kPathSeparator), limits_(limits) {}

base::Result<std::string> EntrySink::Admit(std::string_view name) {
  // Checked before counting: with a limit of 3 the fourth call fails. Zip archives do not get that
  // far, as `UnpackZip` compares the whole number first.
  if (entries_ == limits_.max_entries)
    return base::Fail(TooManyEntries(limits_));
  ++entries_;
  std::string target = JoinPath(dir_, name);
  // The separator at the end of `root_` matters: from the folder /tmp/out the name "../outside"
  // leads to /tmp/outside, which starts with "/tmp/out" but not with "/tmp/out/".
  if (!target.starts_with(root_))
    return base::Fail("invalid file path: " + std::string(name));
  return target;
}

base::Status EntrySink::Dir(const std::string& target, FileMode mode) {
  return MakeEntryDir(target, mode);
}

base::Status EntrySink::File(const std::string& target, FileMode mode, const ContentReader& read) {
  return WriteEntryFile(target, mode, [&](char* buf, size_t size) -> base::Result<size_t> {
    const size_t n = TRY(read(buf, size));
    // `written_` never exceeds the limit, so the subtraction cannot wrap, while a sum could. With
    // a limit of 6 and 4 bytes written, a piece of 2 passes and a piece of 3 fails before the
    // writer receives it.
    if (n > limits_.max_bytes - written_)
      return base::Fail(TooManyBytes(limits_));
    written_ += n;
    return n;
  });
}

base::Status UnpackArchive(std::string_view data,
                           std::string_view format,
                           const std::string& dir,
                           const UnpackLimits& limits) {
  EntrySink sink(dir, limits);
  if (format.empty() || format == "zip")
    return UnpackZip(data, sink);
  if (format == "tar.gz")
    return UnpackTarGz(data, sink);
  return base::Fail("unsupported archive format: " + std::string(format));
}

}  // namespace velmo::selfupdate
