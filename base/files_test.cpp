#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace base {
namespace {

namespace fs = std::filesystem;

TEST(FilesTest, AtomicWriteReplacesWholeFileWithMode) {
  fs::path dir = fs::temp_directory_path() / ("files-test-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ASSERT_TRUE(MakeDirs((dir / "a/b").string(), 0700));
  std::string path = (dir / "a/b/file").string();
  ASSERT_TRUE(WriteFileAtomic(path, "first version", 0600));
  ASSERT_TRUE(WriteFileAtomic(path, "2nd", 0600));
  EXPECT_EQ(ReadFile(path).value(), "2nd");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a/b"), fs::directory_iterator()), 1);

  // A failing write (the folder is gone) leaves nothing and reports the path.
  auto err = WriteFileAtomic((dir / "missing/file").string(), "x", 0600);
  ASSERT_FALSE(err.has_value());
  EXPECT_NE(err.error().message().find("missing"), std::string::npos);

  ASSERT_TRUE(RemoveFileIfExists(path));
  ASSERT_TRUE(RemoveFileIfExists(path));
  EXPECT_FALSE(ReadFile(path).has_value());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace base

namespace base {
namespace {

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
