#include "app/token/token.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/crypto.h"
#include "base/files.h"
#include "base/platform.h"

namespace velmo::token {
namespace {

namespace fs = std::filesystem;

class TokenTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("token-test-" + std::to_string(::getpid()) + "-" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    if (!base::MachineId()) GTEST_SKIP() << "this machine has no identifier";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path() const { return (dir_ / "token").string(); }
  void WriteRaw(const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(Path()) << text;
  }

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

  struct stat st;
  ASSERT_EQ(::stat(Path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(SaveTokenToFile(Path(), token));
  EXPECT_NE(base::ReadFile(Path()).value(), first);

  // Upper-case digits read as well.
  std::string upper = first;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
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
  Token store(dir_.string());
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
    Token store(dir_.string());
    EXPECT_FALSE(store.Load());
    EXPECT_EQ(store.GetToken(), "");
  }
}

TEST_F(TokenTest, AuthenticatedFlagAndLogout) {
  ASSERT_TRUE(SaveTokenToFile(Path(), "tok"));
  Token store(dir_.string());
  ASSERT_TRUE(store.Load());
  EXPECT_FALSE(store.IsAuthenticated());
  store.SetAuthenticated();
  EXPECT_TRUE(store.IsAuthenticated());
  store.Logout();
  EXPECT_FALSE(store.IsAuthenticated());
  EXPECT_EQ(store.GetToken(), "");
  EXPECT_FALSE(fs::exists(Path()));
  store.Logout();  // no file: not an error

  store.SetAndStoreToken("fresh");
  EXPECT_FALSE(store.IsAuthenticated());
  EXPECT_EQ(ReadTokenFromFile(Path()).value(), "fresh");
}

TEST_F(TokenTest, CutShortRewriteKeepsPreviousTokenLoadable) {
  Token store(dir_.string());
  store.SetAndStoreToken("first");
  // In a child process, limit file sizes so the next write is cut short after a few bytes (this binds root too).
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {10, 10};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    auto st = SaveTokenToFile(Path(), "second-token-that-does-not-fit");
    ::_exit(st.has_value() ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the cut-short write must be reported";
  Token reloaded(dir_.string());
  ASSERT_TRUE(reloaded.Load());
  EXPECT_EQ(reloaded.GetToken(), "first");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace velmo::token
