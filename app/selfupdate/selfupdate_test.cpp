/*
 * Runs the update engine end to end against a temporary copy of an installed program and a release
 * store on loopback. Most tests publish a manifest and a release, let an `Updater` from the
 * fixture make one `BackgroundRun`, and then compare the returned status, the files on disk and
 * the requests the store logged. The log shows how far a run got: the manifest is asked for first,
 * the archive only after it was accepted. Fixture state outlives a single pass of a loop, so
 * looping tests restore the files and counters they depend on. The last tests use the HTTP
 * requester directly.
 */
#include "app/selfupdate/selfupdate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "app/selfupdate/platform.h"
#include "app/selfupdate/testing/fixtures.h"
#include "base/crypto.h"
#include "base/files.h"
#include "base/http/http.h"
#include "base/http/testing/test_server.h"
#include "base/testing/subprocess.h"

namespace velmo::selfupdate {
namespace {

using testing::ArchiveEntry;
using testing::CanWrite;
using testing::Exists;
using testing::FaultyFileOps;
using testing::List;
using testing::LoopbackStore;
using testing::MakeArchive;
using testing::Slurp;
using testing::WriteBytes;

// The names of this platform's releases: "linux-amd64" with a tar.gz archive, "windows-amd64" with a zip archive.
const std::string kPlatform = PlatformName();
// Path of the executable inside an archive, under a folder named after the platform. It is built
// from `kPlatform` during static initialisation, which follows the order of definition, so
// `kPlatform` must stay above it.
const std::string kExeEntry = kPlatform + "/" + ExecutableName(kPlatform);
const std::string kLib = GetSharedLibConfig()->file_name;
const std::string kLibEntry = kPlatform + "/" + kLib;
const std::string kFormat = GetSharedLibConfig()->archive_format;
// Path as the store's server sees it. `BaseURL()` already ends in "/desktopapp/", and "autoupdate"
// is the `CmdName` that `MakeUpdater` sets, so the three have to agree.
const std::string kManifest = "/desktopapp/autoupdate/" + kPlatform + ".json";

// The release store and the installed program's folder use these names; a release of another name is never found.
TEST(PlatformTest, ReleaseNamesOfThisPlatform) {
#ifdef _WIN32
  EXPECT_EQ(kPlatform, "windows-amd64");
  EXPECT_EQ(kLib, "velmonetlibamd64.dll");
  EXPECT_EQ(kFormat, "zip");
#else
  EXPECT_EQ(kPlatform, "linux-amd64");
  EXPECT_EQ(kLib, "libvelmonet.so");
  EXPECT_EQ(kFormat, "tar.gz");
#endif
}

// The installed program's folder as the tests leave it when nothing was replaced.
std::vector<std::string> AppFiles() {
  // Sorted at run time because the order depends on the platform: "libvelmonet.so" comes before
  // "velmoapp", but "velmonetlibamd64.dll" comes after it. "autoupdate" is the update folder that
  // a run creates.
  std::vector<std::string> files = {"autoupdate", kLib, "velmoapp"};
  std::sort(files.begin(), files.end());
  return files;
}
// 14 + 5000 = 5014 bytes. It must stay longer than the 1000-byte limit that the single-file case
// "both past the limit" sets, or that case would install it.
const std::string kNewExe = "#!new program\n" + std::string(5000, 'n');
const std::string kNewLib = "new library";

// Encodes the 32 raw digest bytes, not their hexadecimal text; the manifest check counts decoded
// bytes.
std::string Digest64(const std::string& data) {
  return base::Base64Encode(base::Sha256(data));
}

// A copy of an installed program in a temporary folder and a release store on loopback.
class UpdaterTest : public ::testing::Test {
 protected:
  // The unpack root is created here because tests list it even after runs that stop before
  // unpacking. The check is an EXPECT since a fatal ASSERT cannot be used in a constructor.
  UpdaterTest() {
    WriteBytes(exe_, "old program", base::Permissions::kExecutable);
    WriteBytes(lib_, "old library", base::Permissions::kShared);
    EXPECT_TRUE(base::MakeDirs(unpack_root_, base::Permissions::kShared).has_value());
  }

  // Gives an updater for version 2.17.0 that works on the copied program and, having no requester
  // of its own, fetches over real HTTP from the loopback store. The callbacks capture the fixture,
  // so the updater must not outlive it.
  Updater MakeUpdater() {
    Updater u;
    u.CurrentVersion = "2.17.0";
    u.ApiURL = store_.BaseURL();
    u.CmdName = "autoupdate";
    u.BinURL = store_.BaseURL();
    u.Dir = "autoupdate/";
    u.ArchiveMode = true;
    u.ExtraFiles = {kLib};
    u.ArchiveFormat = kFormat;
    // Keeps a time file written by an earlier run in the same test from deciding whether this run
    // checks.
    u.ForceCheck = true;
    u.OnSuccessfulUpdate = [this] { ++installed_; };
    u.exe_path = exe_;
    u.temp_dir = unpack_root_;
    u.diagnostics = [this](std::string_view line) { diagnostics_.emplace_back(line); };
    return u;
  }

  // Both values are pasted into the JSON without escaping, so they must hold no quote or
  // backslash.
  void PublishManifest(const std::string& version, const std::string& digest64) {
    store_.Put(kManifest, R"({"Version":")" + version + R"(","Sha256":")" + digest64 + R"("})");
  }
  // The version goes into the path exactly as the manifest spells it: "v2.18" is stored under
  // ".../v2.18/", not ".../2.18.0/".
  void PublishArchive(const std::string& version, const std::string& format, const std::vector<ArchiveEntry>& e) {
    store_.Put("/desktopapp/autoupdate/" + version + "/" + kPlatform + "." + format, MakeArchive(format, e));
  }
  // Publishes a matching manifest and archive. The README is neither the executable nor an extra
  // file, so an install that copied it would show up in the folder listing.
  void PublishRelease(const std::string& version, const std::string& format = kFormat) {
    PublishManifest(version, Digest64(kNewExe));
    PublishArchive(version, format,
                   {{kExeEntry, kNewExe, ArchiveEntry::Kind::kFile, 0755},
                    {kLibEntry, kNewLib},
                    {kPlatform + "/README", "ignored"}});
  }

  // Holds only after a run has created the update folder, as `AppFiles()` includes "autoupdate".
  // The listing also catches files that a swap or a write probe left behind, which the two content
  // checks would miss.
  bool Untouched() { return Slurp(exe_) == "old program" && Slurp(lib_) == "old library" && List(app_) == AppFiles(); }

  // Members are initialised in the order of declaration, and each path below is built from the
  // ones above it, so this order must be kept.
  base::testing::TempDir tmp_;
  std::string app_ = JoinPath(tmp_.path(), "app");
  std::string exe_ = JoinPath(app_, "velmoapp");
  std::string lib_ = JoinPath(app_, kLib);
  std::string unpack_root_ = JoinPath(tmp_.path(), "tmp");
  LoopbackStore store_;
  // Counts calls of `OnSuccessfulUpdate`. Tests that install more than once set it back to 0 for
  // each pass.
  int installed_ = 0;
  std::vector<std::string> diagnostics_;
};

// The manifest says "v2.18" on purpose: a leading "v" and a missing patch number must still
// compare as newer than 2.17.0, and the download address must keep the original spelling.
TEST_F(UpdaterTest, InstallsANewerRelease) {
  for (const char* format : {"tar.gz", "zip"}) {
    // Skips a format for which this machine cannot build an archive.
    if (!CanWrite(format))
      continue;
    SCOPED_TRACE(format);
    // The previous format's pass has already replaced both files, so the old pair is put back
    // before the next one.
    WriteBytes(exe_, "old program", base::Permissions::kExecutable);
    WriteBytes(lib_, "old library", base::Permissions::kShared);
    installed_ = 0;
    PublishRelease("v2.18", format);
    Updater u = MakeUpdater();
    u.ArchiveFormat = format;
    // The store's log grows over all passes; remembering its length lets the check below look at
    // this pass alone.
    const size_t before = store_.Requests().size();

    auto st = u.BackgroundRun();
    ASSERT_TRUE(st.has_value()) << st.error().message();
    EXPECT_EQ(installed_, 1);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of about 5000
    // characters.
    EXPECT_TRUE(Slurp(exe_) == kNewExe);
    EXPECT_EQ(Slurp(lib_), kNewLib);
    EXPECT_EQ(List(app_), AppFiles());
    EXPECT_TRUE(List(unpack_root_).empty()) << "the unpack folder is removed";
    EXPECT_EQ(u.Info.Version, "v2.18");
    auto requests = store_.Requests();
    requests.erase(requests.begin(), requests.begin() + static_cast<long>(before));
    // Exactly two requests, in this order: the manifest, then the archive.
    EXPECT_EQ(requests,
              (std::vector<std::string>{kManifest, "/desktopapp/autoupdate/v2.18/" + kPlatform + "." + format}));
  }
  // The check time was written in RFC 3339 form with seconds and zone.
  EXPECT_TRUE(std::regex_match(Slurp(app_ + "/autoupdate/cktime"),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")));
}

// A newer release is published, so the version "dev" alone stops the run. It stops after the
// update folder is made and before the time file is written.
TEST_F(UpdaterTest, DevVersionNeverAsks) {
  Updater u = MakeUpdater();
  u.CurrentVersion = "dev";
  PublishRelease("2.18.0");
  ASSERT_TRUE(u.BackgroundRun().has_value());
  EXPECT_TRUE(store_.Requests().empty());
  EXPECT_TRUE(Untouched());
  EXPECT_TRUE(List(app_ + "/autoupdate").empty()) << "only the update folder is created";
}

// The folder is created before the version is looked at, so "dev" does not hide the failure. A
// regular file stands where the parent folder should be; only the start of the message is compared
// because the system's reason follows it.
TEST_F(UpdaterTest, UncreatableUpdateFolderFailsEvenForDev) {
  WriteBytes(tmp_.path() + "/file", "a file where a folder should be");
  Updater u = MakeUpdater();
  u.CurrentVersion = "dev";
  u.exe_path = JoinPath(tmp_.path(), "file/velmoapp");
  auto st = u.BackgroundRun();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message().starts_with("mkdir " + JoinPath(tmp_.path(), "file"))) << st.error().message();
}

// The injected fault hits the first write of ".velmoapp.new", the probe for a writable folder. The
// probe comes before the time is recorded and before any request: without a time file the next run
// counts as due and tries again.
TEST_F(UpdaterTest, FailedWriteProbeStopsBeforeAnyRequest) {
  FaultyFileOps ops;
  ops.FailFirst("write " + JoinPath(app_, ".velmoapp.new"));
  Updater u = MakeUpdater();
  u.file_ops = &ops;
  PublishRelease("2.18.0");
  auto st = u.BackgroundRun();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "injected failure of write");
  EXPECT_TRUE(store_.Requests().empty());
  EXPECT_FALSE(Exists(app_ + "/autoupdate/cktime"));
}

// Each release is complete and installable, so only the version comparison can stop it. "2.17.0"
// and "v2.17" are equal to the current version, "+build.9" does not count in precedence, "-rc.1"
// ranks below its release, and "2.16.99" and "1" are older.
TEST_F(UpdaterTest, NoNewerVersionEndsAfterTheManifest) {
  for (const char* version : {"2.17.0", "v2.17", "2.17.0+build.9", "2.17.0-rc.1", "2.16.99", "1"}) {
    SCOPED_TRACE(version);
    PublishRelease(version);
    const size_t before = store_.Requests().size();
    Updater u = MakeUpdater();
    ASSERT_TRUE(u.BackgroundRun().has_value());
    EXPECT_EQ(store_.Requests().size(), before + 1);
    EXPECT_EQ(store_.Requests().back(), kManifest);
    EXPECT_EQ(installed_, 0);
    EXPECT_TRUE(Untouched());
  }
}

// Each run must end after its single manifest request. The "refused" case has the body "{}", but
// status 403 is reported before the body matters.
TEST_F(UpdaterTest, ManifestProblemsStopBeforeAnyDownload) {
  const std::string good = Digest64(kNewExe);
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::string want;
  } cases[] = {
      {"31-byte digest", R"({"Version":"2.18.0","Sha256":")" + base::Base64Encode(std::string(31, 'x')) + R"("})", 200,
       "bad cmd hash in info"},
      {"no digest", R"({"Version":"2.18.0"})", 200, "bad cmd hash in info"},
      {"digest not base64", R"({"Version":"2.18.0","Sha256":"%%%%"})", 200, "illegal base64 data at input byte 0"},
      {"unparseable version", R"({"Version":"two","Sha256":")" + good + R"("})", 200,
       "failed to parse remote version \"two\": invalid semantic version"},
      {"version of the wrong type", R"({"version":2.18,"Sha256":")" + good + R"("})", 200, ""},
      {"not JSON", "<html>", 200, ""},
      {"refused", "{}", 403,
       "bad http status from " + store_.BaseURL() + "autoupdate/" + kPlatform + ".json: 403 Forbidden"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store_.Put(kManifest, c.body, c.status);
    const size_t before = store_.Requests().size();
    Updater u = MakeUpdater();
    auto st = u.BackgroundRun();
    ASSERT_FALSE(st.has_value());
    // An empty `want` checks only that the run fails; the wording of those JSON errors is left
    // open.
    if (!c.want.empty()) {
      EXPECT_EQ(st.error().message(), c.want);
    }
    EXPECT_EQ(store_.Requests().size(), before + 1);
    EXPECT_TRUE(Untouched());
  }
}

// Mixed-case keys and the unknown key "Notes" must not stop an otherwise valid update.
TEST_F(UpdaterTest, ManifestKeysIgnoreLetterCase) {
  store_.Put(kManifest, R"({"VERSION":"2.18.0","sha256":")" + Digest64(kNewExe) + R"(","Notes":"x"})");
  PublishArchive("2.18.0", kFormat, {{kExeEntry, kNewExe}, {kLibEntry, kNewLib}});
  Updater u = MakeUpdater();
  auto st = u.BackgroundRun();
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(installed_, 1);
  EXPECT_EQ(Slurp(lib_), kNewLib);
}

// Only the exact text "dev" is exempt from version parsing. Another current version that does not
// parse ends the run with an error instead of counting as older than the release.
TEST_F(UpdaterTest, UnparseableCurrentVersion) {
  PublishRelease("2.18.0");
  Updater u = MakeUpdater();
  u.CurrentVersion = "2.17.x";
  auto st = u.BackgroundRun();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "failed to parse current version \"2.17.x\": invalid semantic version");
}

// Each archive downloads well but fails in unpacking or validation, both of which come before the
// swap. From a "selfupdate*" folder under "tmp", "../../app/velmoapp" would land on the installed
// executable. In the third case a file bears the platform's name and a folder merely starts with
// it, so a loose prefix match would be noticed. The padding is 1 MiB of zeros against a limit of
// 64 << 10 = 65536 bytes, and four entries meet a limit of three.
TEST_F(UpdaterTest, BadArchivesReplaceNothing) {
  using Kind = ArchiveEntry::Kind;
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::string want;
    // Cases that leave this out run with the default limits.
    UnpackLimits limits = {};
  } cases[] = {
      {"entry leaving the unpack folder",
       {{kExeEntry, kNewExe}, {kLibEntry, kNewLib}, {"../../app/velmoapp", "evil"}},
       "failed to extract archive: invalid file path: ../../app/velmoapp"},
      {"executable missing",
       {{kLibEntry, kNewLib}, {kPlatform + ".exe", kNewExe}},
       "validation failed: executable not found: " + ExecutableName(kPlatform)},
      {"executable outside its platform folder",
       {{kPlatform, kNewExe, Kind::kFile}, {kPlatform + "-lib/" + kLib, kNewLib}},
       "validation failed: executable not found: " + ExecutableName(kPlatform)},
      {"library missing", {{kExeEntry, kNewExe}}, "validation failed: required file not found: " + kLib},
      {"executable differs from the manifest",
       {{kExeEntry, kNewExe + "tampered"}, {kLibEntry, kNewLib}},
       "validation failed: new file hash mismatch after patch"},
      {"archive expanding past the limit",
       {{kExeEntry, kNewExe}, {kLibEntry, kNewLib}, {kPlatform + "/padding", std::string(1 << 20, '\0')}},
       "failed to extract archive: archive unpacks to more than 65536 bytes",
       {.max_bytes = 64 << 10}},
      {"too many entries",
       {{kExeEntry, kNewExe}, {kLibEntry, kNewLib}, {"a", "1"}, {"b", "2"}},
       "failed to extract archive: archive has more than 3 entries",
       {.max_entries = 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublishManifest("2.18.0", Digest64(kNewExe));
    PublishArchive("2.18.0", kFormat, c.entries);
    Updater u = MakeUpdater();
    u.limits = c.limits;
    auto st = u.BackgroundRun();
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_TRUE(Untouched());
    EXPECT_TRUE(List(unpack_root_).empty()) << "the unpack folder is removed";
    // Also looks one level above the program, where an entry escaping the unpack folder could have
    // landed.
    EXPECT_EQ(List(tmp_.path()), (std::vector<std::string>{"app", "tmp"}));
    EXPECT_EQ(installed_, 0);
  }
}

// The text of this error is covered above. Here it must still match `ErrHashMismatch()` by
// identity after "validation failed: " was put in front of it.
TEST_F(UpdaterTest, HashMismatchStaysRecognisable) {
  PublishManifest("2.18.0", Digest64("something else"));
  PublishArchive("2.18.0", kFormat, {{kExeEntry, kNewExe}, {kLibEntry, kNewLib}});
  Updater u = MakeUpdater();
  auto st = u.BackgroundRun();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().Is(ErrHashMismatch()));
}

// Three stages fail in turn: the store's answer, the building of the address ("%zz" is no valid
// escape, so the archive is not requested), and the choice of unpacker. For "rar" the file is
// served with status 200, so the run gets as far as extraction.
TEST_F(UpdaterTest, ArchiveDownloadProblems) {
  struct Case {
    const char* name;
    std::string bin_url;
    bool publish;
    std::string format;
    std::string want;
  } cases[] = {
      {"archive missing", store_.BaseURL(), false, kFormat,
       "failed to download archive: bad http status from " + store_.BaseURL() + "autoupdate/2.18.0/" + kPlatform + "." +
           kFormat + ": 404 Not Found"},
      {"address does not parse", "http://127.0.0.1:%zz/", true, kFormat,
       "failed to construct download URL: parse \"http://127.0.0.1:%zz/\": invalid URL escape \"%zz\""},
      {"unknown format", store_.BaseURL(), true, "rar", "failed to extract archive: unsupported archive format: rar"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PublishManifest("2.18.0", Digest64(kNewExe));
    store_.Put("/desktopapp/autoupdate/2.18.0/" + kPlatform + "." + c.format, "archive bytes", c.publish ? 200 : 404);
    Updater u = MakeUpdater();
    u.BinURL = c.bin_url;
    u.ArchiveFormat = c.format;
    auto st = u.BackgroundRun();
    ASSERT_FALSE(st.has_value());
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_TRUE(Untouched());
    EXPECT_TRUE(List(unpack_root_).empty());
  }
}

// The headers promise 5000 bytes and 19 arrive. Since the status was 200, the fetch itself
// succeeds and the error appears only while the stream is read, hence "failed to extract" rather
// than "failed to download". The manifest still comes from the normal store.
TEST_F(UpdaterTest, ArchiveCutShortIsAFailureToReadIt) {
  // The status line and headers arrive, the body breaks off.
  base::http::testing::RawServer bin("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\nPK\x03\x04 only the start");
  PublishManifest("2.18.0", Digest64(kNewExe));
  Updater u = MakeUpdater();
  u.BinURL = bin.url() + "/";
  auto st = u.BackgroundRun();
  ASSERT_FALSE(st.has_value());
  EXPECT_TRUE(st.error().message().starts_with("failed to extract archive: failed to read archive data: GET \"" +
                                               bin.url() + "/autoupdate/2.18.0/" + kPlatform + "." + kFormat + "\": "))
      << st.error().message();
  // The body-read error must stay recognisable through both layers of added text.
  EXPECT_TRUE(st.error().Is(base::http::ErrBodyRead()));
  // One request: a broken body is not fetched a second time.
  EXPECT_EQ(bin.requests(), 1);
  EXPECT_TRUE(Untouched());
  EXPECT_TRUE(List(unpack_root_).empty());
}

// The result holds a value, but that value is a null stream. The engine must turn it into an error
// instead of reading from it; this already happens at the manifest.
TEST_F(UpdaterTest, RequesterReturningNothing) {
  class Empty final : public Requester {
    base::Result<std::unique_ptr<ReadCloser>> Fetch(const std::string&) override {
      return std::unique_ptr<ReadCloser>();
    }
  };
  Updater u = MakeUpdater();
  u.Requester = std::make_shared<Empty>();
  auto st = u.BackgroundRun();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "Fetch was expected to return non-nil ReadCloser");
}

// Calls the timing methods directly, without a whole run. A missing time file means "check now",
// while an unreadable one means "wait", so a damaged file does not cause a check at every start.
TEST_F(UpdaterTest, TimeFileDecidesWhenForceCheckIsOff) {
  using Clock = std::chrono::system_clock;
  const std::string time_file = app_ + "/autoupdate/cktime";
  // `BackgroundRun` would normally create this folder; the writes of the time file below need it.
  ASSERT_TRUE(base::MakeDirs(app_ + "/autoupdate", base::Permissions::kShared).has_value());
  Updater u = MakeUpdater();
  u.ForceCheck = false;

  EXPECT_EQ(u.NextUpdate(), Clock::time_point{}) << "no time file: a check is due";
  EXPECT_TRUE(u.WantUpdate());

  // Years 1 and 9999 lie outside what a 64-bit nanosecond clock can hold (about 1677 to 2262), so
  // they must not wrap round to the other side of now. 30 February and a trailing newline count as
  // unreadable, and the wait of 1000 hours then gives false.
  struct Case {
    const char* text;
    bool want_update;
  } cases[] = {
      {"2001-02-03T04:05:06Z", true},       {"2001-02-03T04:05:06.5+01:00", true},
      {"2200-01-01T00:00:00-07:30", false}, {"9999-12-31T23:59:59Z", false},
      {"0001-01-01T00:00:00Z", true},       {"not a time", false},  // unreadable: wait 1000 hours
      {"2001-02-30T04:05:06Z", false},      {"2001-02-03T04:05:06Z\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    WriteBytes(time_file, c.text, base::Permissions::kShared);
    EXPECT_EQ(u.WantUpdate(), c.want_update);
  }
  WriteBytes(time_file, "garbage", base::Permissions::kShared);
  // One hour below the 1000 leaves room for the time that passes between the two clock readings.
  EXPECT_GT(u.NextUpdate(), Clock::now() + std::chrono::hours(999));
  WriteBytes(time_file, "2001-02-03T04:05:06+01:00", base::Permissions::kShared);
  // 04:05:06 at +01:00 is 03:05:06 UTC. That day starts at 981158400, and 3 * 3600 + 5 * 60 + 6 =
  // 11106 seconds more give 981169506.
  EXPECT_EQ(Clock::to_time_t(u.NextUpdate()), 981169506);

  u.CheckTime = 5;
  u.RandomizeTime = 2;
  const auto before = Clock::now();
  ASSERT_TRUE(u.SetUpdateTime());
  const auto next = u.NextUpdate();
  // The file keeps whole seconds, so the time read back can be slightly earlier than the one
  // computed; one second of slack covers that. The upper bound is 5 + 2 = 7 hours.
  EXPECT_GE(next, before + std::chrono::hours(5) - std::chrono::seconds(1));
  EXPECT_LE(next, Clock::now() + std::chrono::hours(7) + std::chrono::seconds(1));
  EXPECT_FALSE(u.WantUpdate());
  u.CurrentVersion = "dev";
  u.ForceCheck = true;
  EXPECT_FALSE(u.WantUpdate()) << "dev never updates, forced or not";
}

#ifndef _WIN32  // its patches are made by Debian's bsdiff program
// Single-file mode: the executable alone, from a BSDIFF40 patch or a gzip file.
class SingleFileTest : public UpdaterTest {
 protected:
  // All cases share this manifest; only the files behind it change.
  SingleFileTest() { store_.Put(kManifest, R"({"Version":"2.18.0","Sha256":")" + Digest64(kNewExe) + R"("})"); }

  // The library stays on disk but is no longer an extra file, so the test can check that this mode
  // leaves it alone.
  Updater MakeSingleFileUpdater() {
    Updater u = MakeUpdater();
    u.ArchiveMode = false;
    u.ExtraFiles.clear();
    u.DiffURL = store_.BaseURL() + "diff/";
    return u;
  }
  // Makes a real patch with the external program. The result is read into a string before the
  // temporary folder goes away at the end of the function.
  std::string Patch(const std::string& from, const std::string& to) {
    base::testing::TempDir dir;
    WriteBytes(dir.path() + "/a", from);
    WriteBytes(dir.path() + "/b", to);
    auto r = base::testing::RunProcess({"/usr/bin/bsdiff", dir.path() + "/a", dir.path() + "/b", dir.path() + "/p"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Slurp(dir.path() + "/p");
  }
  // The patch address names both versions, current then new, because a patch fits only the
  // executable it was made from. The full file's address needs the new version alone.
  static constexpr char kPatchPath[] = "/desktopapp/diff/autoupdate/2.17.0/2.18.0/linux-amd64";
  static constexpr char kFullPath[] = "/desktopapp/autoupdate/2.18.0/linux-amd64.gz";
};

// The patch is tried first if there is a patch address, and any failure there, including a wrong
// digest, falls back to the full file. A failed patch shows only as a diagnostic line; the
// returned error is that of the full file. With both past the limit, 5014 bytes against 1000,
// there are two lines, patch first.
TEST_F(SingleFileTest, PatchOrFullFile) {
  struct Case {
    const char* name;
    std::string patch;  // empty: not published
    std::string full;   // empty: not published
    bool no_diff_url;
    std::vector<std::string> diagnostics;
    std::string error;       // empty: installed
    uint64_t max_bytes = 0;  // 0: the default limit
  } cases[] = {
      {"patch applies", Patch("old program", kNewExe), "", false, {}, ""},
      {"no patch address: full file", "", testing::Gzip(kNewExe), true, {}, ""},
      {"patch gives another file: full file",
       Patch("old program", "other"),
       testing::Gzip(kNewExe),
       false,
       {"update: hash mismatch from patched binary"},
       ""},
      {"patch missing: full file",
       "",
       testing::Gzip(kNewExe),
       false,
       {"update: patching binary, bad http status from " + store_.BaseURL() +
        "diff/autoupdate/2.17.0/2.18.0/linux-amd64: 404 Not Found"},
       ""},
      {"damaged patch: full file",
       "BSDIFF40 broken",
       testing::Gzip(kNewExe),
       false,
       {"update: patching binary, bsdiff: corrupt patch"},
       ""},
      {"full file differs",
       "",
       testing::Gzip("tampered"),
       true,
       {"update: hash mismatch from full binary"},
       "new file hash mismatch after patch"},
      {"full file not gzip",
       "",
       "plain bytes",
       true,
       {"update: fetching full binary, gzip: incorrect header check"},
       "gzip: incorrect header check"},
      {"nothing published",
       "",
       "",
       true,
       {"update: fetching full binary, bad http status from " + store_.BaseURL() +
        "autoupdate/2.18.0/linux-amd64.gz: 404 Not Found"},
       "bad http status from " + store_.BaseURL() + "autoupdate/2.18.0/linux-amd64.gz: 404 Not Found"},
      {"both past the limit",
       Patch("old program", kNewExe),
       testing::Gzip(kNewExe),
       false,
       {"update: patching binary, bsdiff: new file of " + std::to_string(kNewExe.size()) +
            " bytes exceeds the limit of 1000 bytes",
        "update: fetching full binary, gzip: decompresses to more than 1000 bytes"},
       "gzip: decompresses to more than 1000 bytes",
       1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(exe_, "old program", base::Permissions::kExecutable);
    diagnostics_.clear();
    installed_ = 0;
    // An empty text stands for "not published" and is served as 404, which also replaces what the
    // previous case stored at this path.
    store_.Put(kPatchPath, c.patch, c.patch.empty() ? 404 : 200);
    store_.Put(kFullPath, c.full, c.full.empty() ? 404 : 200);
    Updater u = MakeSingleFileUpdater();
    if (c.no_diff_url)
      u.DiffURL.clear();
    if (c.max_bytes != 0)
      u.limits.max_bytes = c.max_bytes;
    auto st = u.BackgroundRun();
    // Checked before the outcome is split, so that fallbacks ending in a successful install have
    // their diagnostics compared too.
    EXPECT_EQ(diagnostics_, c.diagnostics);
    if (c.error.empty()) {
      ASSERT_TRUE(st.has_value()) << st.error().message();
      EXPECT_TRUE(Slurp(exe_) == kNewExe);
      EXPECT_EQ(installed_, 1);
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().message(), c.error);
      EXPECT_EQ(Slurp(exe_), "old program");
    }
    EXPECT_EQ(Slurp(lib_), "old library") << "single-file mode touches only the executable";
    EXPECT_EQ(List(app_), AppFiles());
  }
}

}  // namespace
}  // namespace velmo::selfupdate

namespace velmo::selfupdate {
namespace {

#endif

// The 3 MiB body is compared in full, so a cut or a size cap in the requester would show.
TEST(HTTPRequesterTest, BodyOnlyFor200) {
  LoopbackStore store;
  const std::string big(3 << 20, 'b');
  store.Put("/desktopapp/big", big);
  store.Put("/desktopapp/broken", "oops", 500);
  HTTPRequester requester;

  auto ok = requester.Fetch(store.BaseURL() + "big");
  ASSERT_TRUE(ok.has_value()) << ok.error().message();
  ASSERT_NE(*ok, nullptr);
  auto body = ReadAll(**ok);
  ASSERT_TRUE(body.has_value());
  EXPECT_TRUE(*body == big);

  auto broken = requester.Fetch(store.BaseURL() + "broken");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "bad http status from " + store.BaseURL() + "broken: 500 Internal Server Error");

  // The inner scope destroys the store, which leaves an address where nothing listens any more.
  // Only the start of the message is compared, since the reason comes from the system.
  std::string gone_url;
  {
    LoopbackStore gone;
    gone_url = gone.BaseURL() + "x";
  }
  auto unreachable = requester.Fetch(gone_url);
  ASSERT_FALSE(unreachable.has_value());
  EXPECT_TRUE(unreachable.error().message().starts_with("GET \"" + gone_url + "\": ")) << unreachable.error().message();
}

// Both servers promise 100 bytes and send fewer. With status 200 `Fetch` succeeds and `ReadAll`
// fails; with 503 `Fetch` itself fails and reports the status, not the broken body.
TEST(HTTPRequesterTest, BodyCutShort) {
  HTTPRequester requester;
  // A success whose body breaks off gives a stream whose reading fails.
  base::http::testing::RawServer ok("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nstart");
  auto stream = requester.Fetch(ok.url() + "/x");
  ASSERT_TRUE(stream.has_value()) << stream.error().message();
  ASSERT_NE(*stream, nullptr);
  auto body = ReadAll(**stream);
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().Is(base::http::ErrBodyRead()));
  EXPECT_TRUE(body.error().message().starts_with("GET \"" + ok.url() + "/x\": ")) << body.error().message();

  // Any other status is judged before the body, as for a whole answer.
  base::http::testing::RawServer busy("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 100\r\n\r\nbusy");
  auto failed = requester.Fetch(busy.url() + "/x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "bad http status from " + busy.url() + "/x: 503 Service Unavailable");
}

}  // namespace
}  // namespace velmo::selfupdate
