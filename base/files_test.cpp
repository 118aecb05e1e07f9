#include "base/files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/testing/subprocess.h"

namespace base {
namespace {

namespace fs = std::filesystem;

TEST(FilesTest, AtomicWriteReplacesWholeFileWithMode) {
  testing::TempDir tmp;
  fs::path dir = tmp.path();
  ASSERT_TRUE(MakeDirs((dir / "a/b").string(), Permissions::kOwnerOnly));
  std::string path = (dir / "a/b/file").string();
  ASSERT_TRUE(WriteFileAtomic(path, "first version", Permissions::kOwnerOnly));
  ASSERT_TRUE(WriteFileAtomic(path, "2nd", Permissions::kOwnerOnly));
  EXPECT_EQ(ReadFile(path).value(), "2nd");
  EXPECT_EQ(testing::PermissionBits(path), 0600u);
  // No temporary files are left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a/b"), fs::directory_iterator()), 1);

  // A failing write (the folder is gone) leaves nothing and reports the path.
  auto err = WriteFileAtomic((dir / "missing/file").string(), "x", Permissions::kOwnerOnly);
  ASSERT_FALSE(err.has_value());
  EXPECT_NE(err.error().message().find("missing"), std::string::npos);

  ASSERT_TRUE(RemoveFileIfExists(path));
  ASSERT_TRUE(RemoveFileIfExists(path));
  EXPECT_FALSE(ReadFile(path).has_value());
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
