// The ciphers, digests and random source of Linux builds, on OpenSSL's libcrypto. The byte encodings are in
// crypto.cpp.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

#include "base/crypto.h"

namespace base {
namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
constexpr size_t kTagSize = 16;
constexpr size_t kNonceSize = 12;

// OpenSSL works on unsigned bytes; this changes only the pointer type, so the view's data must
// stay alive during the call.
const unsigned char* U(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

}  // namespace

Result<std::string> AesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plain) {
  if (key.size() != 32)
    return Fail("crypto/aes: invalid key size " + std::to_string(key.size()));
  if (nonce.size() != kNonceSize)
    return Fail("cipher: incorrect nonce length given to GCM");
  // The unique_ptr frees the context on each return path. Allocation may yield null, which the
  // condition below tests before the first use.
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(plain.size() + kTagSize, '\0');
  int len = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The order matters: choose the cipher, set the nonce length, then supply key and nonce,
  // encrypt, finish, and only then fetch the tag. The || chain stops at the first step that does
  // not return 1. The tag is stored directly behind the ciphertext, at offset plain.size().
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, U(key), U(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &len, U(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, o + plain.size()) != 1) {
    return Fail("cipher: encryption failed");
  }
  return out;
}

Result<std::string> AesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed) {
  if (key.size() != 32)
    return Fail("crypto/aes: invalid key size " + std::to_string(key.size()));
  // Input shorter than a tag has to be turned away before the subtraction below, which would wrap
  // round. It gives the same error as altered data.
  if (nonce.size() != kNonceSize || sealed.size() < kTagSize)
    return Fail(ErrAuthFailed());
  size_t n = sealed.size() - kTagSize;
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  std::string out(n, '\0');
  int len = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // The control call takes a non-const pointer, so the tag is copied instead of being passed from
  // the view.
  std::string tag(sealed.substr(n));
  // DecryptUpdate produces plain text before anything is verified. The expected tag must be set
  // before DecryptFinal, which does the comparison, so `out` is returned only after that step
  // succeeds.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, U(key), U(nonce)) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &len, U(sealed), static_cast<int>(n)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + len, &len) != 1) {
    return Fail(ErrAuthFailed());
  }
  return out;
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  // Sized for the longest digest OpenSSL offers; `len` receives the length actually written, 32
  // for SHA-256.
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), U(message), message.size(), md, &len);
  return std::string(reinterpret_cast<char*>(md), len);
}

std::string Sha256(std::string_view data) {
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(U(data), data.size(), md);
  return std::string(reinterpret_cast<char*>(md), sizeof md);
}

Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  // RAND_bytes signals failure with 0 or -1, so the test is for exactly 1 and not for non-zero.
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Fail("crypto/rand: random source failed");
  }
  return out;
}

}  // namespace base
