// The token store: the user's access token in memory, whether it was confirmed in this run, and its encrypted copy
// in the app folder.
//
// The file's key is derived from the machine's identifier, so a copied file does not load elsewhere. The store is
// built once at start-up and lives for the whole process; every method may be called from any thread. `mu_` guards
// `token_` and is never held during file input or output.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "base/error.h"
#include "base/mutex.h"

namespace velmo::token {

inline constexpr const char kAppName[] = "velmoapp";

// The user's configuration folder joined with "velmoapp"; "velmoapp" alone when that folder is unknown.
std::string AppFolderPath();
// AppFolderPath() + "/token".
std::string AuthTokenPath();

// The largest token file that is read: a token is a few hundred bytes, so a larger file is not one of ours.
inline constexpr size_t kMaxTokenFileSize = 64 * 1024;

// Encrypts `token` and writes the whole file (0600), creating missing folders (0700).
[[nodiscard]] base::Status SaveTokenToFile(const std::string& path, const std::string& token);
// Fails, without waiting, when `path` is a symbolic link, not a regular file, or larger than kMaxTokenFileSize.
[[nodiscard]] base::Result<std::string> ReadTokenFromFile(const std::string& path);

// The storage key: the first 32 characters of the lower-case hex HMAC-SHA-256 of "velmoapp" keyed with the machine
// identifier. Fails with "generate storage key: ..." when the identifier cannot be read.
[[nodiscard]] base::Result<std::string> getMachineIDKey();
std::string machineIDKeyFor(const std::string& machine_id);
// File text: 24 hex nonce characters, ":", hex of ciphertext + tag.
[[nodiscard]] base::Result<std::string> encryptToken(const std::string& key, const std::string& token);
[[nodiscard]] base::Result<std::string> decryptToken(const std::string& key, const std::string& text);

class Token {
 public:
  explicit Token(std::string cfgFolderPath);

  // Reads the token file; false (and nothing changed) when it is missing, unreadable or holds an empty token.
  // Temporary files left by interrupted saves are removed first.
  bool Load();
  std::string GetToken() const;
  // Replaces the token and writes the file; a write failure is logged ("save token") and the token stays set.
  void SetAndStoreToken(const std::string& token);
  void SetAuthenticated();
  bool IsAuthenticated() const;
  // Forgets the token and removes the file, and any temporary files of interrupted saves.
  void Logout();

  const std::string& cfgFolderPath() const { return cfgFolderPath_; }

 private:
  std::string TokenPath() const;

  mutable base::SharedMutex mu_;
  std::string token_ GUARDED_BY(mu_);
  std::atomic<bool> authenticated_{false};
  const std::string cfgFolderPath_;
};

}  // namespace velmo::token
