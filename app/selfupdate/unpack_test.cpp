/*
 * Runs `UnpackArchive` on archives made for each case and checks two things: the result, by exact
 * text where our own code words the error, and what the folder holds afterwards. The second
 * matters because entries written before an error stay while a broken one must go. Each case
 * unpacks into a fresh temporary folder, so nothing left by one can pass for the output of
 * another, and formats the build cannot write are passed over.
 */
#include "app/selfupdate/unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/selfupdate/testing/fixtures.h"
#include "base/files.h"
#include "base/testing/subprocess.h"

namespace velmo::selfupdate {
namespace {

using testing::ArchiveEntry;
using testing::CanWrite;
using testing::Exists;
using testing::List;
using testing::MakeArchive;
using testing::Slurp;
using Kind = ArchiveEntry::Kind;

#ifndef _WIN32  // no permission bits on Windows
// An int, so that comparing with octal literals such as 0750 does not mix signed and unsigned
// values.
int ModeOf(const std::string& path) {
  return static_cast<int>(base::testing::PermissionBits(path));
}
#endif

TEST(UnpackTest, WritesFilesAndFoldersOfBothFormats) {
  for (const char* format : {"zip", "tar.gz"}) {
    if (!CanWrite(format))
      continue;
    SCOPED_TRACE(format);
    base::testing::TempDir dir;
    // The last entry has no folder entries before it, so writing the file must create deep/a/b
    // itself. It is also empty: the first read already gives 0, and the file must exist all the
    // same.
    const std::string archive = MakeArchive(format, {
                                                        {"linux-amd64/", "", Kind::kDir, 0750},
                                                        {"linux-amd64/linux-amd64", "#!program", Kind::kFile, 0755},
                                                        {"linux-amd64/libvelmonet.so", "library", Kind::kFile, 0644},
                                                        {"deep/a/b/notes.txt", "", Kind::kFile, 0600},
                                                    });
    auto st = UnpackArchive(archive, format, dir.path());
    ASSERT_TRUE(st.has_value()) << st.error().message();
    EXPECT_EQ(Slurp(dir.path() + "/linux-amd64/linux-amd64"), "#!program");
    EXPECT_EQ(Slurp(dir.path() + "/linux-amd64/libvelmonet.so"), "library");
    EXPECT_EQ(Slurp(dir.path() + "/deep/a/b/notes.txt"), "");
#ifndef _WIN32  // no permission bits on Windows
    // None of these modes has a write bit for group or others, so the common umask of 022 leaves
    // them as they are.
    EXPECT_EQ(ModeOf(dir.path() + "/linux-amd64"), 0750);
    EXPECT_EQ(ModeOf(dir.path() + "/linux-amd64/linux-amd64"), 0755);
    EXPECT_EQ(ModeOf(dir.path() + "/deep/a/b/notes.txt"), 0600);
#endif
  }
}

#ifndef _WIN32  // Windows releases are zip archives only

// Elsewhere the archives come from the fixtures' writer; this one comes from the system's own
// tool, so the reader is not tested against that writer alone.
TEST(UnpackTest, ReadsWhatTheTarToolWrites) {
  base::testing::TempDir src;
  testing::WriteBytes(src.path() + "/linux-amd64/linux-amd64", "exe");
  testing::WriteBytes(src.path() + "/linux-amd64/libvelmonet.so", "lib");
  // `-C` makes the names start at "linux-amd64/" rather than hold the temporary path. The archive
  // lies beside that folder, so it does not pack itself.
  auto r =
      base::testing::RunProcess({"/usr/bin/tar", "-czf", src.path() + "/a.tar.gz", "-C", src.path(), "linux-amd64"});
  ASSERT_EQ(r.exit_code, 0) << r.err;

  base::testing::TempDir dir;
  auto st = UnpackArchive(Slurp(src.path() + "/a.tar.gz"), "tar.gz", dir.path());
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(Slurp(dir.path() + "/linux-amd64/linux-amd64"), "exe");
  EXPECT_EQ(Slurp(dir.path() + "/linux-amd64/libvelmonet.so"), "lib");
}
#endif

TEST(UnpackTest, EntriesLeavingTheFolderStopTheUnpacking) {
  // Names are judged by where they lead, not by whether they contain "..": in
  // "linux-amd64/../../escaped" the first ".." cancels "linux-amd64" and only the second leaves
  // the folder.
  struct Case {
    const char* format;
    const char* name;
    Kind kind;
  } cases[] = {
      {"tar.gz", "../escaped", Kind::kFile},
      {"zip", "linux-amd64/../../escaped", Kind::kFile},
      {"tar.gz", "a/../../escaped/", Kind::kDir},
      {"tar.gz", "../link", Kind::kSymlink},  // checked even though links are skipped
      {"zip", "./", Kind::kDir},              // the folder itself is not inside the folder
#ifdef _WIN32
      // Windows divides names at both separators.
      {"zip", "..\\escaped", Kind::kFile},
      {"zip", "linux-amd64\\..\\..\\escaped", Kind::kFile},
      {"zip", "a/..\\../escaped/", Kind::kDir},
#endif
  };
  for (const Case& c : cases) {
    if (!CanWrite(c.format))
      continue;
    SCOPED_TRACE(std::string(c.format) + " " + c.name);
    // The target is one level down, so that an entry climbing out by one step lands in `outer`,
    // where the listing below would show it.
    base::testing::TempDir outer;
    const std::string dir = outer.path() + "/unpack";
    ASSERT_TRUE(base::MakeDirs(dir, base::Permissions::kShared).has_value());
    // The bad entry stands between two good ones: "first" shows that paths are checked as entries
    // are reached, not all beforehand, and "after" shows that the error ends the loop instead of
    // skipping one entry.
    const std::string archive = MakeArchive(c.format, {{"first", "1"}, {c.name, "x", c.kind}, {"after", "2"}});
    auto st = UnpackArchive(archive, c.format, dir);
    ASSERT_FALSE(st.has_value());
    // The error quotes the name as the archive has it, with its dots and any final slash, not the
    // path worked out from it.
    EXPECT_EQ(st.error().message(), std::string("invalid file path: ") + c.name);
    EXPECT_EQ(List(outer.path()), std::vector<std::string>{"unpack"}) << "nothing lands beside the folder";
    EXPECT_EQ(List(dir), std::vector<std::string>{"first"}) << "nothing after the bad entry is written";
  }
}

// A leading slash does not make the name replace the folder: "/abs/file" is joined to it and lands
// at abs/file below.
TEST(UnpackTest, AbsoluteNamesLandInsideTheFolder) {
  for (const char* format : {"zip", "tar.gz"}) {
    if (!CanWrite(format))
      continue;
    SCOPED_TRACE(format);
    base::testing::TempDir dir;
    auto st = UnpackArchive(MakeArchive(format, {{"/abs/file", "data"}}), format, dir.path());
    ASSERT_TRUE(st.has_value()) << st.error().message();
    EXPECT_EQ(Slurp(dir.path() + "/abs/file"), "data");
  }
}

#ifdef _WIN32
TEST(UnpackTest, TarArchivesAreNotReadOnWindows) {
  base::testing::TempDir dir;
  // The data is no gzip stream either, so this exact text shows that the format is refused before
  // the data is looked at.
  auto st = UnpackArchive("whatever", "tar.gz", dir.path());
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message(), "unsupported archive format: tar.gz");
}
#else
// A backslash is an ordinary character of a name on POSIX systems: such an entry stays a file in the folder.
TEST(UnpackTest, BackslashesAreNamesOnPosix) {
  base::testing::TempDir dir;
  // The entry's name is the four characters ..\x, one single component, so there is no ".." to
  // climb by.
  auto st = UnpackArchive(MakeArchive("zip", {{"..\\x", "data"}}), "zip", dir.path());
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(Slurp(dir.path() + "/..\\x"), "data");
}
#endif

#ifndef _WIN32  // tar links; zip archives hold none
TEST(UnpackTest, TarLinksAreSkippedSoNoWriteFollowsThem) {
  base::testing::TempDir outer;
  const std::string dir = outer.path() + "/unpack";
  ASSERT_TRUE(base::MakeDirs(dir, base::Permissions::kShared).has_value());
  testing::WriteBytes(outer.path() + "/victim", "untouched", base::Permissions::kShared);
  // The order is the point. If the first entry were created as a link, writing the second, of the
  // same name, would go through it into "victim". For links the second field is the target, so
  // "hard" points at "link", which by then is a regular file.
  const std::string archive = MakeArchive("tar.gz", {
                                                        {"link", outer.path() + "/victim", Kind::kSymlink},
                                                        {"link", "overwritten"},
                                                        {"hard", "link", Kind::kHardlink},
                                                    });
  auto st = UnpackArchive(archive, "tar.gz", dir);
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(Slurp(outer.path() + "/victim"), "untouched");
  EXPECT_EQ(Slurp(dir + "/link"), "overwritten");
  EXPECT_FALSE(Exists(dir + "/hard"));
}
#endif

TEST(UnpackTest, RefusesWhatItCannotRead) {
  // The cases cover a format name nobody handles, data that does not match its format, and
  // archives cut short. Cutting at 60 bytes keeps an archive's beginning, so the failure has to
  // come from what is lost behind it, which for a zip includes the end record.
  struct Case {
    const char* name;
    std::string data;
    const char* format;
    const char* want;  // exact text, or empty for any archive error
  } cases[] = {
      {"unknown format", MakeArchive("zip", {{"a", "b"}}), "rar", "unsupported archive format: rar"},
      {"zip given as tar.gz", MakeArchive("zip", {{"a", "b"}}), "tar.gz", ""},
      {"tar.gz given as zip", MakeArchive("tar.gz", {{"a", "b"}}), "zip", ""},
      {"plain tar given as tar.gz", MakeArchive("tar", {{"a", "b"}}), "tar.gz", "gzip: invalid header"},
      {"garbage", "this is not an archive", "tar.gz", ""},
      {"truncated", MakeArchive("tar.gz", {{"a", std::string(100'000, 'x')}}).substr(0, 60), "tar.gz", ""},
      {"garbage as zip", "this is not an archive", "zip", "zip: no end of central directory"},
      {"truncated zip", MakeArchive("zip", {{"a", std::string(100'000, 'x')}}).substr(0, 60), "zip", ""},
  };
  for (const Case& c : cases) {
    // The truncated case is covered too: `substr(0, 60)` of an empty string is allowed and gives
    // an empty string.
    if (c.data.empty())
      continue;  // a format this build does not write
    SCOPED_TRACE(c.name);
    base::testing::TempDir dir;
    auto st = UnpackArchive(c.data, c.format, dir.path());
    ASSERT_FALSE(st.has_value());
    // With an empty text only the failure itself is required, so the test does not depend on the
    // wording of a library's message.
    if (*c.want) {
      EXPECT_EQ(st.error().message(), c.want);
    }
  }
}

TEST(UnpackTest, LimitsOnBytesAndEntries) {
  // A megabyte of zeros compresses to about a kilobyte: what is counted is what comes out.
  const std::string zeros(1 << 20, '\0');
  // The limits are tested on both sides. With 6 bytes allowed, 4 and 2 fit exactly, while 4 and 3
  // make 7, so "b" is removed and "a" stays. With 3 entries allowed, the folder, "d/a" and the
  // skipped link use them up, and "d/b" is refused. The zip with too many entries leaves nothing,
  // unlike the tar, whose number is found out only by reading on.
  struct Case {
    const char* name;
    const char* format;
    std::vector<ArchiveEntry> entries;
    UnpackLimits limits;
    std::string want;                  // empty: unpacked
    std::vector<std::string> written;  // what the folder holds afterwards
  } cases[] = {
      {"gzip bomb",
       "tar.gz",
       {{"small", "12345"}, {"bomb", zeros}, {"after", "x"}},
       {.max_bytes = 64 << 10},
       "archive unpacks to more than 65536 bytes",
       {"small"}},
      {"zip bomb", "zip", {{"bomb", zeros}}, {.max_bytes = 64 << 10}, "archive unpacks to more than 65536 bytes", {}},
      {"exactly the byte limit", "tar.gz", {{"a", "1234"}, {"b", "56"}}, {.max_bytes = 6}, "", {"a", "b"}},
      {"one byte over",
       "tar.gz",
       {{"a", "1234"}, {"b", "567"}},
       {.max_bytes = 6},
       "archive unpacks to more than 6 bytes",
       {"a"}},
      {"too many entries",
       "tar.gz",
       {{"d/", "", Kind::kDir}, {"d/a", "1"}, {"l", "a", Kind::kSymlink}, {"d/b", "2"}},
       {.max_entries = 3},
       "archive has more than 3 entries",
       {"d", "d/a"}},
      {"exactly the entry limit", "zip", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, {.max_entries = 3}, "", {"a", "b", "c"}},
      // A zip archive's central directory tells the number before anything is written.
      {"too many zip entries",
       "zip",
       {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}},
       {.max_entries = 3},
       "archive has more than 3 entries",
       {}},
  };
  for (const Case& c : cases) {
    if (!CanWrite(c.format))
      continue;
    SCOPED_TRACE(c.name);
    base::testing::TempDir dir;
    // Fields a case does not set keep the defaults of `UnpackLimits`, so each case can run into
    // only the limit it names.
    auto st = UnpackArchive(MakeArchive(c.format, c.entries), c.format, dir.path(), c.limits);
    if (c.want.empty()) {
      ASSERT_TRUE(st.has_value()) << st.error().message();
    } else {
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().message(), c.want);
    }
    std::vector<std::string> written;
    // The walk is recursive and lists folders as well, which is why one case expects both "d" and
    // "d/a".
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
      written.push_back(std::filesystem::relative(e.path(), dir.path()).string());
    // Directory iteration has no fixed order; the expected lists are written sorted.
    std::sort(written.begin(), written.end());
    // Checked after success and failure alike. In the zip bomb the POSIX writer's buffer is as
    // large as the limit, so the first piece always fits and is on disk before a later one fails:
    // the removal is really put to the test.
    EXPECT_EQ(written, c.written) << "no fragment of the entry that passed the limit stays";
  }
}

// The data is a real zip archive, so reading it back shows that the empty name chose the zip
// reader and was not refused as unknown.
TEST(UnpackTest, EmptyFormatMeansZip) {
  base::testing::TempDir dir;
  auto st = UnpackArchive(MakeArchive("zip", {{"f", "zipped"}}), "", dir.path());
  ASSERT_TRUE(st.has_value()) << st.error().message();
  EXPECT_EQ(Slurp(dir.path() + "/f"), "zipped");
}

}  // namespace
}  // namespace velmo::selfupdate
