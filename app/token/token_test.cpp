#include "app/token/token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "base/crypto.h"
#include "base/files.h"
#include "base/platform.h"
#include "base/testing/subprocess.h"

namespace velmo::token {
namespace {

namespace fs = std::filesystem;

class TokenTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = base::PathFromUtf8(tmp_.path()) / testing::UnitTest::GetInstance()->current_test_info()->name();
    if (!base::MachineId())
      GTEST_SKIP() << "this machine has no identifier";
  }
  std::string Path() const { return base::PathToUtf8(dir_ / "token"); }
  std::string Dir() const { return base::PathToUtf8(dir_); }
  void WriteRaw(const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "token") << text;
  }

  base::testing::TempDir tmp_;
  fs::path dir_;
};

TEST_F(TokenTest, RoundTripFileLengthAndFreshNonce) {
  const std::string token = "eyJhbGciOi.payload.signature";
  ASSERT_TRUE(SaveTokenToFile(Path(), token));
  std::string first = base::ReadFile(Path()).value();
  EXPECT_EQ(first.size(), 24 + 1 + 2 * (token.size() + 16));
  EXPECT_EQ(first[24], ':');
  EXPECT_EQ(first.find('\n'), std::string::npos);
  EXPECT_EQ(ReadTokenFromFile(Path()).value(), token);

#ifndef _WIN32  // Windows files have no owner, group and other bits; the user's own folder keeps them private
  EXPECT_EQ(base::testing::PermissionBits(Path()), 0600u);
  EXPECT_EQ(base::testing::PermissionBits(Dir()), 0700u);
#endif

  ASSERT_TRUE(SaveTokenToFile(Path(), token));
  EXPECT_NE(base::ReadFile(Path()).value(), first);

  // Upper-case digits read as well.
  std::string upper = first;
  for (char& c : upper)
    c = static_cast<char>(std::toupper(c));
  WriteRaw(upper);
  EXPECT_EQ(ReadTokenFromFile(Path()).value(), token);
}

TEST_F(TokenTest, IndependentlyWrittenFileForThisMachineLoads) {
  // Built step by step from the format: HMAC-SHA-256(key = machine id, message = "velmoapp"), hex, first 32
  // characters as the AES-256 key; nonce hex ":" hex(ciphertext || tag).
  std::string id = base::MachineId().value();
  std::string key = base::HexEncode(base::HmacSha256(id, "velmoapp")).substr(0, 32);
  std::string nonce = "0123456789ab";
  std::string sealed = base::AesGcmSeal(key, nonce, "tok-123").value();
  WriteRaw(base::HexEncode(nonce) + ":" + base::HexEncode(sealed));
  Token store(Dir());
  ASSERT_TRUE(store.Load());
  EXPECT_EQ(store.GetToken(), "tok-123");
}

TEST_F(TokenTest, UnusableFilesDoNotLoad) {
  std::string key = getMachineIDKey().value();
  std::string other_machine = encryptToken(machineIDKeyFor("another-machine"), "tok").value();
  std::string empty_token = encryptToken(key, "").value();
  struct Case {
    const char* name;
    std::string text;
    const char* err;  // nullptr: any error
  } cases[] = {
      {"other machine", other_machine, "cipher: message authentication failed"},
      {"no colon", "00112233", "invalid encrypted format"},
      {"two colons", "00:11:22", "invalid encrypted format"},
      {"bad hex", "zz:00", "encoding/hex: invalid byte: U+007A 'z'"},
      {"short nonce", "0011:" + other_machine.substr(25), "cipher: message authentication failed"},
      {"empty token", empty_token, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteRaw(c.text);
    auto read = ReadTokenFromFile(Path());
    if (c.err) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error().message(), c.err);
    }
    Token store(Dir());
    EXPECT_FALSE(store.Load());
    EXPECT_EQ(store.GetToken(), "");
  }
}

TEST_F(TokenTest, AuthenticatedFlagAndLogout) {
  ASSERT_TRUE(SaveTokenToFile(Path(), "tok"));
  Token store(Dir());
  ASSERT_TRUE(store.Load());
  EXPECT_FALSE(store.IsAuthenticated());
  store.SetAuthenticated();
  EXPECT_TRUE(store.IsAuthenticated());
  store.Logout();
  EXPECT_FALSE(store.IsAuthenticated());
  EXPECT_EQ(store.GetToken(), "");
  EXPECT_FALSE(fs::exists(dir_ / "token"));
  store.Logout();  // no file: not an error

  store.SetAndStoreToken("fresh");
  EXPECT_FALSE(store.IsAuthenticated());
  EXPECT_EQ(ReadTokenFromFile(Path()).value(), "fresh");
}

#ifndef _WIN32  // a write is cut short by a file size limit in a forked copy, and Windows has neither
TEST_F(TokenTest, CutShortRewriteKeepsPreviousTokenLoadable) {
  Token store(Dir());
  store.SetAndStoreToken("first");
  // In a child process, limit file sizes so the next write is cut short after a few bytes (this binds root too).
  auto child = base::testing::RunForked([&] {
    base::testing::LimitFileSize(10);
    auto st = SaveTokenToFile(Path(), "second-token-that-does-not-fit");
    return std::string(st.has_value() ? "written" : "reported");
  });
  ASSERT_TRUE(child.finished);
  EXPECT_EQ(child.out, "reported") << "the cut-short write must be reported";
  Token reloaded(Dir());
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.GetToken(), "first");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}
#endif

#ifdef _WIN32
// Windows refuses to replace a file that another program holds open without sharing its deletion, as the C
// run-time's own streams do; the save then fails as a whole and the previous token stays.
TEST_F(TokenTest, RewriteRefusedWhileAnotherReaderHoldsTheFileKeepsPreviousToken) {
  Token store(Dir());
  store.SetAndStoreToken("first");
  {
    std::ifstream held(dir_ / "token");
    ASSERT_TRUE(held.is_open());
    auto st = SaveTokenToFile(Path(), "second");
    ASSERT_FALSE(st.has_value()) << "the refused replacement must be reported";
    EXPECT_TRUE(st.error().message().starts_with("rename ")) << st.error().message();
  }
  Token reloaded(Dir());
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.GetToken(), "first");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Windows has no fork: the cases run in this process, where none of them can block, within the test run's bound.
std::optional<std::string> RunBounded(const std::function<std::string()>& fn) {
  return fn();
}
#else
// Runs `fn` in a child process and returns what it wrote, or nothing when the child is still busy after a generous
// bound (it is then killed), so a read that blocks or never ends fails the test instead of hanging it.
std::optional<std::string> RunBounded(const std::function<std::string()>& fn) {
  auto child = base::testing::RunForked(
      [&] {
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's reserved address space is far larger than any such limit
        // A reader that takes all memory must not take the machine's.
        base::testing::LimitAddressSpace(uint64_t{1} << 30);
#endif
        return fn();
      },
      std::chrono::seconds(30));
  if (!child.finished)
    return std::nullopt;
  return child.out;
}
#endif

TEST_F(TokenTest, FilesThatAreNotSmallRegularFilesFailAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> make;
    std::string err;
  } cases[] = {
#ifndef _WIN32  // Windows has no named pipes in the file system, and links need a privilege there
      {"fifo", [](const std::string& p) { ASSERT_TRUE(base::testing::MakeFifo(p)); },
       "read " + Path() + ": not a regular file"},
      {"link to an endless file", [](const std::string& p) { fs::create_symlink("/dev/zero", base::PathFromUtf8(p)); },
       "open " + Path() + ": a symbolic link, not followed"},
#endif
      {"oversized",
       [](const std::string& p) {
         std::ofstream(base::PathFromUtf8(p)) << "";
         fs::resize_file(base::PathFromUtf8(p), kMaxTokenFileSize + 1);
       },
       "read " + Path() + ": larger than 65536 bytes"},
      {"directory", [](const std::string& p) { fs::create_directory(base::PathFromUtf8(p)); },
       "read " + Path() + ": not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    c.make(Path());
    auto result = RunBounded([&] {
      auto read = ReadTokenFromFile(Path());
      Token store(Dir());
      bool loaded = store.Load();
      return (read ? "read: " + *read : read.error().message()) + (loaded ? " (loaded)" : "");
    });
    ASSERT_TRUE(result.has_value()) << "reading the token file did not finish";
    EXPECT_EQ(*result, c.err);
  }
  // A file of exactly the limit is read (and then fails as a token).
  fs::remove_all(dir_);
  WriteRaw(std::string(kMaxTokenFileSize, 'a'));
  EXPECT_EQ(ReadTokenFromFile(Path()).error().message(), "invalid encrypted format");
}

TEST_F(TokenTest, LoadAndLogoutRemoveTemporaryFilesOfInterruptedSaves) {
  ASSERT_TRUE(SaveTokenToFile(Path(), "current"));
  const std::string orphan = base::PathToUtf8(dir_ / ".token.tmp-0123456789ab");
  const std::string kept[] = {base::PathToUtf8(dir_ / ".token.tmp-notahexname"),
                              base::PathToUtf8(dir_ / ".other.tmp-0123456789ab"), base::PathToUtf8(dir_ / "token.bak")};
  for (const std::string& p : kept)
    std::ofstream(base::PathFromUtf8(p)) << "x";

  ASSERT_TRUE(SaveTokenToFile(orphan, "old token"));  // an interrupted save's file holds an older token
  Token store(Dir());
  ASSERT_TRUE(store.Load());
  EXPECT_EQ(store.GetToken(), "current");
  EXPECT_FALSE(fs::exists(base::PathFromUtf8(orphan)));
  for (const std::string& p : kept)
    EXPECT_TRUE(fs::exists(base::PathFromUtf8(p))) << p;

  ASSERT_TRUE(SaveTokenToFile(orphan, "old token"));
  store.Logout();
  EXPECT_FALSE(fs::exists(dir_ / "token"));
  EXPECT_FALSE(fs::exists(base::PathFromUtf8(orphan)));
  for (const std::string& p : kept)
    EXPECT_TRUE(fs::exists(base::PathFromUtf8(p))) << p;
}

}  // namespace
}  // namespace velmo::token
