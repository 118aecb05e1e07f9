#include "app/token/token.h"

#include <mutex>

#include "base/crypto.h"
#include "base/files.h"
#include "base/log.h"
#include "base/platform.h"

namespace velmo::token {

std::string AppFolderPath() {
  auto dir = base::UserConfigDir();
  if (!dir)
    return kAppName;
  return *dir + "/" + kAppName;
}

std::string AuthTokenPath() {
  return AppFolderPath() + "/token";
}

std::string machineIDKeyFor(const std::string& machine_id) {
  return base::HexEncode(base::HmacSha256(machine_id, kAppName)).substr(0, 32);
}

base::Result<std::string> getMachineIDKey() {
  auto id = base::MachineId();
  if (!id)
    return base::Fail(base::Error::Wrap(id.error(), "generate storage key"));
  return machineIDKeyFor(*id);
}

base::Result<std::string> encryptToken(const std::string& key, const std::string& token) {
  std::string nonce = TRY(base::RandomBytes(12));
  std::string sealed = TRY(base::AesGcmSeal(key, nonce, token));
  return base::HexEncode(nonce) + ":" + base::HexEncode(sealed);
}

base::Result<std::string> decryptToken(const std::string& key, const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    return base::Fail("invalid encrypted format");
  }
  std::string nonce = TRY(base::HexDecode(std::string_view(text).substr(0, colon)));
  std::string sealed = TRY(base::HexDecode(std::string_view(text).substr(colon + 1)));
  return base::AesGcmOpen(key, nonce, sealed);
}

base::Status SaveTokenToFile(const std::string& path, const std::string& token) {
  if (std::string dir = base::ParentDir(path); !dir.empty())
    TRY(base::MakeDirs(dir, base::Permissions::kOwnerOnly));
  std::string key = TRY(getMachineIDKey());
  std::string text = TRY(encryptToken(key, token));
  // Written whole to a temporary file and renamed over the old one, so an interrupted write never loses the
  // previous token.
  return base::WriteFileAtomic(path, text, base::Permissions::kOwnerOnly);
}

base::Result<std::string> ReadTokenFromFile(const std::string& path) {
  std::string key = TRY(getMachineIDKey());
  std::string text = TRY(base::ReadRegularFile(path, kMaxTokenFileSize));
  return decryptToken(key, text);
}

Token::Token(std::string cfgFolderPath) : cfgFolderPath_(std::move(cfgFolderPath)) {}

std::string Token::TokenPath() const {
  return cfgFolderPath_ + "/token";
}

bool Token::Load() {
  // A save cut short by a crash leaves its temporary file behind, holding an older encrypted token; nothing else
  // ever removes it. Start-up is the first chance to.
  (void)base::RemoveAtomicWriteLeftovers(TokenPath());  // best-effort
  auto token = ReadTokenFromFile(TokenPath());
  if (!token || token->empty())
    return false;
  base::WriterLock lock(mu_);
  token_ = *token;
  return true;
}

std::string Token::GetToken() const {
  base::ReaderLock lock(mu_);
  return token_;
}

void Token::SetAndStoreToken(const std::string& token) {
  {
    base::WriterLock lock(mu_);
    token_ = token;
  }
  if (auto st = SaveTokenToFile(TokenPath(), token); !st) {
    base::log::Error().Err(st.error()).Msg("save token");
  }
}

void Token::SetAuthenticated() {
  authenticated_ = true;
}

bool Token::IsAuthenticated() const {
  base::ReaderLock lock(mu_);
  return !token_.empty() && authenticated_.load();
}

void Token::Logout() {
  {
    base::WriterLock lock(mu_);
    token_.clear();
  }
  authenticated_ = false;
  if (auto st = base::RemoveFileIfExists(TokenPath()); !st) {
    base::log::Error().Err(st.error()).Msg("remove token");
  }
  // Signing out leaves no copy of a token behind, also not in the temporary file of an interrupted save.
  if (auto st = base::RemoveAtomicWriteLeftovers(TokenPath()); !st) {
    base::log::Error().Err(st.error()).Msg("remove token");
  }
}

}  // namespace velmo::token
