/*
 * Exercises the file helpers against the real file system, and CleanPath against a table of
 * inputs. Each file test works in its own temporary folder, which is itself made by one of the
 * helpers under test. Most expectations hold on both platforms; conditional blocks cover
 * permission bits, symbolic links and backslash separators, where the platforms differ.
 */
#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "base/testing/subprocess.h"

namespace base {
namespace {

namespace fs = std::filesystem;

// A fresh folder for each test, removed afterwards.
class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // ASSERT in SetUp makes gtest skip the test body, so no test runs without its folder.
    auto made = MakeTempDir(PathToUtf8(fs::temp_directory_path()), "velmo-files-");
    ASSERT_TRUE(made) << made.error().message();
    dir_ = *made;
  }
  void TearDown() override {
    // The error_code overload doesn't throw, and a failed cleanup doesn't fail the test.
    std::error_code ec;
    fs::remove_all(PathFromUtf8(dir_), ec);
  }

  // The bare names in dir, files and folders alike, as a set because directory iteration has no
  // fixed order.
  std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(PathFromUtf8(dir)))
      names.insert(PathToUtf8(e.path().filename()));
    return names;
  }

  std::string dir_;
};

TEST_F(FilesTest, AtomicWriteReplacesWholeFileWithMode) {
  fs::path dir = PathFromUtf8(dir_);
  ASSERT_TRUE(MakeDirs(PathToUtf8(dir / "a/b"), Permissions::kOwnerOnly));
  std::string path = PathToUtf8(dir / "a/b/file");
  ASSERT_TRUE(WriteFileAtomic(path, "first version", Permissions::kOwnerOnly));
  // The second text is shorter than the first, so writing over the old bytes without truncating
  // would leave a tail and fail the comparison.
  ASSERT_TRUE(WriteFileAtomic(path, "2nd", Permissions::kOwnerOnly));
  EXPECT_EQ(ReadFile(path).value(), "2nd");
#ifndef _WIN32  // Windows files have no permission bits: they get the access their folder passes on
  EXPECT_EQ(testing::PermissionBits(path), 0600u);
#endif
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a/b"), fs::directory_iterator()), 1);

  // A failing write (the folder is gone) leaves nothing and reports the path.
  auto err = WriteFileAtomic(PathToUtf8(dir / "missing/file"), "x", Permissions::kOwnerOnly);
  ASSERT_FALSE(err.has_value());
  EXPECT_NE(err.error().message().find("missing"), std::string::npos);

  ASSERT_TRUE(RemoveFileIfExists(path));
  // The file is already gone on this second call, which must still succeed.
  ASSERT_TRUE(RemoveFileIfExists(path));
  EXPECT_FALSE(ReadFile(path).has_value());
}

TEST_F(FilesTest, NonAsciiNamesReachTheFileSystemAsGiven) {
  // Letters from several scripts, which no single code page holds.
  const std::string folder = dir_ + "/Jörg Дом 家";
  const std::string file = folder + "/sub/tøkén ✓.json";
  ASSERT_TRUE(MakeDirs(folder + "/sub", Permissions::kOwnerOnly));
  ASSERT_TRUE(WriteFileAtomic(file, "first", Permissions::kOwnerOnly));
  ASSERT_TRUE(WriteFileAtomic(file, "second", Permissions::kOwnerOnly));
  EXPECT_EQ(ReadFile(file).value(), "second");
  EXPECT_EQ(ReadRegularFile(file, 100).value(), "second");
  // The exact set shows both that the name came through unchanged and that neither write left a
  // temporary file.
  EXPECT_EQ(Names(folder + "/sub"), std::set<std::string>{"tøkén ✓.json"});
  EXPECT_TRUE(PathExists(file).value());
  ASSERT_TRUE(RemoveAtomicWriteLeftovers(file));
  EXPECT_TRUE(RemoveFileIfPresent(file).value());
  EXPECT_FALSE(PathExists(file).value());

  auto temp = MakeTempDir(folder, "été-");
  ASSERT_TRUE(temp) << temp.error().message();
  EXPECT_TRUE(fs::is_directory(PathFromUtf8(*temp)));
  // Compared as UTF-8 through u8string, because a path's native encoding differs between
  // platforms.
  EXPECT_TRUE(fs::path(PathFromUtf8(*temp)).filename().u8string().starts_with(u8"été-"));
}

// The file holds 10 bytes: a limit of 10 reads it and a limit of 9 refuses it, which pins the
// boundary. The remaining cases are refused for their type, and the whole message is compared so
// that a refusal for another reason doesn't pass.
TEST_F(FilesTest, ReadRegularFileRefusesWhatIsNotASmallFile) {
  const std::string file = dir_ + "/file";
  ASSERT_TRUE(WriteFileAtomic(file, "0123456789", Permissions::kShared));
  EXPECT_EQ(ReadRegularFile(file, 10).value(), "0123456789");
#ifdef _WIN32
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  struct Case {
    std::string path;
    size_t max_size;
    std::string want;
  };
  std::vector<Case> cases = {
      {file, 9, "read " + file + ": larger than 9 bytes"},
      {dir_, 100, "read " + dir_ + ": not a regular file"},
      {device, 100, "read " + device + ": not a regular file"},
  };
#ifndef _WIN32  // the Windows test build cannot make a link: its library has none, and wine's call makes none
  const std::string link = dir_ + "/link";
  // The link points to a file that would itself be readable under this limit, so the refusal can
  // come only from the link.
  fs::create_symlink(file, link);
  cases.push_back({link, 100, "open " + link + ": a symbolic link, not followed"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = ReadRegularFile(c.path, c.max_size);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().message(), c.want);
  }
}

// Of the names planted here, only ".token.tmp-0123456789ab" may go. The others each break one
// condition: too few digits, another target's prefix, the target itself, and a folder with a fully
// matching name.
TEST_F(FilesTest, LeftoversOfTheTargetAloneAreRemoved) {
  const std::string target = dir_ + "/token";
  for (const char* name : {".token.tmp-0123456789ab", ".token.tmp-0123", ".other.tmp-0123456789ab", "token"})
    std::ofstream(PathFromUtf8(dir_ + "/" + name)) << "x";
  fs::create_directory(PathFromUtf8(dir_ + "/.token.tmp-abcdefabcdef"));
  ASSERT_TRUE(RemoveAtomicWriteLeftovers(target));
  EXPECT_EQ(Names(dir_),
            (std::set<std::string>{".token.tmp-0123", ".other.tmp-0123456789ab", "token", ".token.tmp-abcdefabcdef"}));
  // With no folder there can be no leftovers, so this is a success.
  EXPECT_TRUE(RemoveAtomicWriteLeftovers(dir_ + "/missing/token"));

  // Nothing under a file: absent, not an error.
  EXPECT_FALSE(PathExists(target + "/inner").value());
  EXPECT_FALSE(RemoveFileIfPresent(target + "/inner").value());
  // "token" is a plain file. Creating it answers that the name exists, which MakeDirs lets pass,
  // so the error arises one level down; hence the check on the start of the message.
  auto made = MakeDirs(target + "/inner", Permissions::kShared);
  ASSERT_FALSE(made.has_value());
  EXPECT_TRUE(made.error().message().starts_with("mkdir " + target)) << made.error().message();
}

#ifdef _WIN32
// Writes through backslash paths and looks through forward slashes, so both spellings must lead to
// the same folder.
TEST_F(FilesTest, BackslashesSeparateFoldersToo) {
  const std::string folder = dir_ + "\\a\\b";
  ASSERT_TRUE(MakeDirs(folder, Permissions::kShared));
  ASSERT_TRUE(WriteFileAtomic(folder + "\\file", "one", Permissions::kShared));
  ASSERT_TRUE(WriteFileAtomic(folder + "\\file", "two", Permissions::kShared));
  // The temporary file was made beside the target and is gone.
  EXPECT_EQ(Names(dir_ + "/a/b"), std::set<std::string>{"file"});
  EXPECT_EQ(ReadFile(dir_ + "/a/b/file").value(), "two");
  // Planted by hand, since a completed write leaves nothing for the sweep to remove.
  std::ofstream(PathFromUtf8(dir_ + "/a/b/.file.tmp-0123456789ab")) << "x";
  ASSERT_TRUE(RemoveAtomicWriteLeftovers(folder + "\\file"));
  EXPECT_EQ(Names(dir_ + "/a/b"), std::set<std::string>{"file"});
}
#endif

}  // namespace
}  // namespace base

namespace base {
namespace {

// In "a/../../b" the first ".." cancels "a" and the second has nothing left to cancel, so it
// stays: "../b". In "/../a" it is dropped, as the root has no parent. A path that cancels out
// entirely becomes ".", not an empty string.
TEST(CleanPathTest, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "."},         {".", "."}, {"a/./b//c/", "a/b/c"}, {"a/../../b", "../b"}, {"/../a", "/a"},
      {"/a/b/..", "/a"}, {"/", "/"}, {"a/..", "."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CleanPath(c.in), c.want);
  }
}

}  // namespace
}  // namespace base
