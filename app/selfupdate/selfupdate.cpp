/*
 * Decides when an update check is due, downloads a newer version, verifies it and hands it to the
 * swap code. BackgroundRun checks the schedule and write access, then calls Update, which reads
 * the manifest into the shared `Info` and goes on only if its version is higher than the running
 * one. From there an archive is unpacked and installed as a set, or a single executable is built
 * from a patch, with the full download as fallback. In both routes the executable's SHA-256 must
 * match `Info` before an installed file is touched.
 */
#include "app/selfupdate/selfupdate.h"

#include <stdlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>

#include "app/selfupdate/bspatch.h"
#include "app/selfupdate/platform.h"
#include "app/selfupdate/semver.h"
#include "app/selfupdate/swap.h"
#include "app/selfupdate/unpack.h"
#include "app/selfupdate/url.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/strings.h"
#include "base/time.h"

namespace velmo::selfupdate {
namespace {

using Clock = std::chrono::system_clock;

constexpr char kTimeFile[] = "cktime";
// Used when the time file exists but gives no usable time; see NextUpdate.
constexpr auto kUnreadableTimeDelay = std::chrono::hours(1000);

std::string DirOf(const std::string& path) {
  size_t slash = path.rfind(kPathSeparator);
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Whole gzip streams (several members in a row are one stream), decompressed in memory, up to `max_bytes`.
base::Result<std::string> Gunzip(std::string_view data, uint64_t max_bytes) {
  z_stream zs = {};
  // Adding 16 to the window bits makes zlib accept only the gzip format and check its header and
  // trailer.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
    return base::Fail("gzip: init failed");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[65536];
  for (;;) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    int r = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = sizeof buf - zs.avail_out;
    // `out` never grows past `max_bytes`, so the subtraction cannot wrap. With a limit of 100000,
    // a first block of 65536 fits and the second may add at most 34464. The check comes before the
    // append, so memory use stays bounded.
    if (produced > max_bytes - out.size()) {
      inflateEnd(&zs);
      return base::Fail("gzip: decompresses to more than " + std::to_string(max_bytes) + " bytes");
    }
    out.append(buf, produced);
    if (r == Z_STREAM_END) {
      // A member ended. Input left over must start another gzip member; anything else fails its
      // header check on the next round.
      if (zs.avail_in == 0)
        break;
      inflateReset(&zs);  // the next member
      continue;
    }
    if (r == Z_OK)
      continue;
    // The input ran out before the end of a member. Empty input ends here too.
    if (r == Z_BUF_ERROR && zs.avail_in == 0) {
      inflateEnd(&zs);
      return base::Fail("unexpected EOF");
    }
    std::string why = zs.msg ? zs.msg : "invalid data";
    inflateEnd(&zs);
    return base::Fail("gzip: " + why);
  }
  inflateEnd(&zs);
  return out;
}

// Compares raw digest bytes, not hex text; Update has already checked that the expected digest is
// 32 bytes long.
bool DigestMatches(std::string_view data, std::string_view digest) {
  return base::Sha256(data) == digest;
}

// Removes the unpack folder and everything in it when the installation ends, whichever way it ends.
class TempDirGuard {
 public:
  explicit TempDirGuard(std::string path) : path_(std::move(path)) {}
  // The error code overload keeps a failed removal from throwing out of the destructor; leftovers
  // are ignored.
  ~TempDirGuard() {
    std::error_code ec;
    std::filesystem::remove_all(base::PathFromUtf8(path_), ec);
  }
  // A copy would remove the folder while the other guard's owner still uses it.
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;

 private:
  std::string path_;
};

}  // namespace

// Returns 0 once the data is used up, which ReadAll takes as the end. Ten bytes read through a
// 4-byte buffer come as 4, 4, 2, then 0.
base::Result<size_t> StringReadCloser::Read(std::span<char> out) {
  size_t n = std::min(out.size(), data_.size() - pos_);
  std::memcpy(out.data(), data_.data() + pos_, n);
  pos_ += n;
  return n;
}

// A failed read discards what was collected so far, so a transfer that breaks off never passes for
// a complete one.
base::Result<std::string> ReadAll(ReadCloser& r) {
  std::string out;
  char buf[65536];
  for (;;) {
    size_t n = TRY(r.Read(buf));
    if (n == 0)
      return out;
    out.append(buf, n);
  }
}

// Problems are only printed, so the program still starts. `argv` must end with a null pointer, as
// Reexec passes it on.
void FinishInterruptedUpdate(char** argv) {
  auto report = [](const base::Error& err) {
    std::fprintf(stderr, "finish interrupted update: %s\n", err.message().c_str());
  };
  auto exe = ExecutablePath();
  if (!exe)
    return report(exe.error());
  // The result is examined only after the old files are cleaned up, so the cleanup runs even when
  // recovery fails.
  auto changed = RecoverInterruptedUpdate(RealFileOps(), *exe);
  if (kOldFilesOutliveTheUpdate) {
    if (auto lib = GetSharedLibConfig())
      RemoveLeftOldFiles(RealFileOps(), *exe, {lib->file_name});
  }
  if (!changed)
    return report(changed.error());
  if (!*changed)
    return;
  // The files are consistent again, which the mapped program or library of this process may not be.
  if (auto st = Reexec(*exe, argv); !st)
    report(st.error());
}

// Keys match in any letter case and unknown ones are ignored. A missing or null Sha256 leaves
// `out` as it was, so the caller must pass a cleared Info to notice the absence.
base::Status FromJson(const base::Json& j, Info& out) {
  if (!j.is_object())
    return base::Fail(base::json_internal::TypeError(j, "object"));
  for (const auto& [key, value] : j.items()) {
    if (base::EqualsIgnoreAsciiCase(key, "Version")) {
      TRY(base::JsonGet(value, out.Version));
    } else if (base::EqualsIgnoreAsciiCase(key, "Sha256")) {
      if (value.is_null())
        continue;
      std::string text;
      TRY(base::JsonGet(value, text));
      out.Sha256 = TRY(base::Base64Decode(text));
    }
  }
  return base::Ok();
}

// One shared value, so installSingleFile can tell a digest mismatch from other failures with Is.
const base::Error& ErrHashMismatch() {
  static const base::Error err = base::Error::New("new file hash mismatch after patch");
  return err;
}

FileOps& Updater::ops() {
  return file_ops ? *file_ops : RealFileOps();
}

base::Result<std::string> Updater::executable() const {
  if (!exe_path.empty())
    return exe_path;
  return ExecutablePath();
}

std::string Updater::updateDir() const {
  auto exe = executable();
  return JoinPath(exe ? DirOf(*exe) : std::string("."), Dir);
}

void Updater::diagnose(std::string_view line) {
  if (diagnostics) {
    diagnostics(line);
  } else {
    // A string_view need not end with a null, so its length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  }
}

// A "dev" build never updates through this check, not even with ForceCheck set.
bool Updater::WantUpdate() {
  if (CurrentVersion == "dev")
    return false;
  return ForceCheck || NextUpdate() <= Clock::now();
}

// With no time file the check is due at once. A file that cannot be read or parsed puts it 1000
// hours after the moment of asking, so it stays not due until the file is replaced or removed.
Clock::time_point Updater::NextUpdate() {
  const std::string path = JoinPath(updateDir(), kTimeFile);
  if (auto exists = base::PathExists(path); exists && !*exists)
    return Clock::time_point{};
  auto text = base::ReadFile(path);
  if (!text)
    return Clock::now() + kUnreadableTimeDelay;
  auto t = base::ParseRfc3339(*text);
  return t ? *t : Clock::now() + kUnreadableTimeDelay;
}

bool Updater::SetUpdateTime() {
  std::random_device seed;
  std::mt19937 gen(seed());
  // The distribution needs an upper bound not below the lower one, hence the clamp of negative
  // values. Both ends are included: CheckTime 24 and RandomizeTime 12 give 24 to 36 hours, which
  // spreads installations over time.
  std::uniform_int_distribution<int> extra(0, std::max(RandomizeTime, 0));
  const auto next = Clock::now() + std::chrono::hours(CheckTime + extra(gen));
  const std::string path = JoinPath(updateDir(), kTimeFile);
  return base::WriteFileAtomic(path, base::FormatRfc3339(next), base::Permissions::kShared).has_value();
}

// Tries a real write at the path NewPathFor gives for the executable, so missing rights or a
// read-only disk show up before anything is downloaded.
base::Status Updater::canUpdate() {
  const std::string exe = TRY(executable());
  const std::string probe = NewPathFor(exe);
  TRY(ops().WriteFile(probe, "", 0755));
  (void)ops().Remove(probe);  // best-effort
  return base::Ok();
}

// The folder comes first because the time file lives in it. The next check is scheduled before
// Update runs, so a failing update waits for the next interval instead of repeating at every
// start; a failing canUpdate leaves the schedule unchanged.
base::Status Updater::BackgroundRun() {
  TRY(base::MakeDirs(updateDir(), base::Permissions::kShared));
  if (!WantUpdate())
    return base::Ok();
  TRY(canUpdate());
  SetUpdateTime();
  return Update();
}

base::Result<std::unique_ptr<ReadCloser>> Updater::open(const std::string& url) {
  if (!Requester)
    Requester = std::make_shared<HTTPRequester>();
  auto stream = TRY(Requester->Fetch(url));
  if (!stream)
    return base::Fail("Fetch was expected to return non-nil ReadCloser");
  return stream;
}

// The read result is held rather than unwrapped at once, so the stream is closed on failure too.
base::Result<std::string> Updater::fetch(const std::string& url) {
  auto stream = TRY(open(url));
  auto data = ReadAll(*stream);
  (void)stream->Close();  // read-only
  return data;
}

base::Status Updater::Update() {
  std::string exe = TRY(executable());
  // Following links makes the swap replace the real file and not a link to it. If resolving fails,
  // the path is used as it is.
  if (auto resolved = ResolveSymlinks(exe))
    exe = *resolved;

  const std::string manifest_url = ApiURL + QueryEscape(CmdName) + "/" + QueryEscape(PlatformName()) + ".json";
  const std::string manifest = TRY(fetch(manifest_url));
  auto json = TRY(base::JsonParse(manifest));
  // Clears values from an earlier run, which FromJson would leave in place for keys the manifest
  // lacks.
  Info = {};
  TRY(FromJson(json, Info));
  // A SHA-256 digest has 32 bytes; a manifest without one leaves the field empty and is refused
  // here.
  if (Info.Sha256.size() != 32)
    return base::Fail("bad cmd hash in info");

  auto remote = Version::Parse(Info.Version);
  if (!remote) {
    return base::Fail(base::Error::Wrap(remote.error(), "failed to parse remote version " + base::Quote(Info.Version)));
  }
  auto current = Version::Parse(CurrentVersion);
  if (!current) {
    return base::Fail(
        base::Error::Wrap(current.error(), "failed to parse current version " + base::Quote(CurrentVersion)));
  }
  // An equal or older remote version counts as success, but nothing is installed and the callback
  // is not called.
  if (*remote <= *current)
    return base::Ok();

  TRY(ArchiveMode ? installArchive(exe) : installSingleFile(exe));
  if (OnSuccessfulUpdate)
    OnSuccessfulUpdate();
  return base::Ok();
}

// The stream is opened before the temporary folder is made, so a failed request leaves nothing to
// clean up.
base::Status Updater::installArchive(const std::string& exe) {
  const std::string format = ArchiveFormat.empty() ? "zip" : ArchiveFormat;
  // On Linux with no format set, this gives "linux-amd64.zip".
  const std::string archive_name = std::string(PlatformName()) + "." + format;
  auto url = JoinURLPath(BinURL, {CmdName, QueryEscape(Info.Version), archive_name});
  if (!url)
    return base::Fail(base::Error::Wrap(url.error(), "failed to construct download URL"));

  auto stream = open(*url);
  if (!stream)
    return base::Fail(base::Error::Wrap(stream.error(), "failed to download archive"));

  std::string tmp_root = temp_dir;
  if (tmp_root.empty()) {
    std::error_code ec;
    tmp_root = base::PathToUtf8(std::filesystem::temp_directory_path(ec));
    if (ec)
      tmp_root = "/tmp";
  }
  auto made = base::MakeTempDir(tmp_root, "selfupdate");
  if (!made) {
    (void)(*stream)->Close();  // read-only
    return base::Fail(base::Error::Wrap(made.error(), "failed to create temp dir"));
  }
  const std::string unpack_dir = *made;
  // From here on, every return removes the folder. It lasts through ReplaceInstalled, which still
  // takes the new files from it.
  TempDirGuard guard(unpack_dir);

  // The archive is read whole before unpacking, so a broken transfer unpacks nothing.
  auto data = ReadAll(**stream);
  (void)(*stream)->Close();  // read-only
  if (!data) {
    return base::Fail(
        base::Error::Wrap(base::Error::Wrap(data.error(), "failed to read archive data"), "failed to extract archive"));
  }
  if (auto st = UnpackArchive(*data, format, unpack_dir, limits); !st) {
    return base::Fail(base::Error::Wrap(st.error(), "failed to extract archive"));
  }

  const std::string platform_dir = JoinPath(unpack_dir, PlatformName());
  const std::string exe_name = ExecutableName(PlatformName());
  const std::string new_exe = JoinPath(platform_dir, exe_name);
  // Run as a lambda so that each failed check, including the one inside TRY, gets the same
  // "validation failed" wrapper below.
  auto validation = [&]() -> base::Status {
    if (!ops().Exists(new_exe))
      return base::Fail("executable not found: " + exe_name);
    for (const std::string& name : ExtraFiles) {
      if (!ops().Exists(JoinPath(platform_dir, name)))
        return base::Fail("required file not found: " + name);
    }
    std::string bytes = TRY(base::ReadFile(new_exe));
    if (!DigestMatches(bytes, Info.Sha256))
      return base::Fail(ErrHashMismatch());
    return base::Ok();
  }();
  if (!validation)
    return base::Fail(base::Error::Wrap(validation.error(), "validation failed"));

  // Taken only now, so a slow download does not hold up others waiting for the swap.
  base::MutexLock lock(SwapMutex());
  return ReplaceInstalled(ops(), new_exe, exe, platform_dir, ExtraFiles);
}

// The digest is checked on the patched result, so a patch that applies but yields other bytes is
// rejected as well.
base::Result<std::string> Updater::fetchAndVerifyPatch(const std::string& exe) {
  if (DiffURL.empty())
    return base::Fail("no patch address");
  // For command "app" going from 1.2.0 to 1.3.0 on Linux, "app/1.2.0/1.3.0/linux-amd64" is
  // appended to DiffURL.
  const std::string url = DiffURL + QueryEscape(CmdName) + "/" + QueryEscape(CurrentVersion) + "/" +
                          QueryEscape(Info.Version) + "/" + QueryEscape(PlatformName());
  const std::string patch = TRY(fetch(url));
  const std::string old_bytes = TRY(ops().ReadFile(exe));
  std::string bin = TRY(ApplyBsdiffPatch(old_bytes, patch, limits.max_bytes));
  if (!DigestMatches(bin, Info.Sha256))
    return base::Fail(ErrHashMismatch());
  return bin;
}

base::Result<std::string> Updater::fetchAndVerifyFullBin() {
  const std::string url =
      BinURL + QueryEscape(CmdName) + "/" + QueryEscape(Info.Version) + "/" + QueryEscape(PlatformName()) + ".gz";
  const std::string compressed = TRY(fetch(url));
  std::string bin = TRY(Gunzip(compressed, limits.max_bytes));
  // The digest covers the decompressed executable, so the same manifest value serves the patch and
  // the full download.
  if (!DigestMatches(bin, Info.Sha256))
    return base::Fail(ErrHashMismatch());
  return bin;
}

// Any patch failure leads to the full download, and only a failure of that one is returned. With
// no DiffURL set, the skipped patch is not reported.
base::Status Updater::installSingleFile(const std::string& exe) {
  auto bin = fetchAndVerifyPatch(exe);
  if (!bin) {
    if (bin.error().Is(ErrHashMismatch())) {
      diagnose("update: hash mismatch from patched binary");
    } else if (!DiffURL.empty()) {
      diagnose("update: patching binary, " + bin.error().message());
    }
    bin = fetchAndVerifyFullBin();
    if (!bin) {
      if (bin.error().Is(ErrHashMismatch())) {
        diagnose("update: hash mismatch from full binary");
      } else {
        diagnose("update: fetching full binary, " + bin.error().message());
      }
      return base::Fail(bin.error());
    }
  }
  base::MutexLock lock(SwapMutex());
  // `bin` is verified on either route by now. If SwapIn fails, TRY returns before DropOld can run.
  TRY(SwapIn(ops(), *bin, exe));
  DropOld(ops(), exe);
  return base::Ok();
}

}  // namespace velmo::selfupdate
