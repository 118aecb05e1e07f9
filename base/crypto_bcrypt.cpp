// The ciphers, digests and random source of Windows builds, on the system's BCrypt (CNG) primitives. The byte
// encodings are in crypto.cpp. Error texts match the Linux implementation, so callers see the same failures.
#include <windows.h>

#include <bcrypt.h>

#include <cstdlib>
#include <string>

#include "base/crypto.h"

namespace base {
namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kTagSize = 16;
constexpr size_t kNonceSize = 12;

// NTSTATUS is signed and its error codes are negative, so success and informational codes both
// pass.
bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// BCrypt declares its input buffers as non-const pointers, hence the cast. Use this overload for
// data that is only read; the one taking std::string& is for buffers the call writes to.
PUCHAR U(std::string_view s) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
}
PUCHAR U(std::string& s) {
  return reinterpret_cast<PUCHAR>(s.data());
}
ULONG Len(std::string_view s) {
  return static_cast<ULONG>(s.size());
}

// An algorithm provider opened once for the process; BCrypt's provider handles may be shared by threads.
class Provider {
 public:
  // A failed open is kept as a null handle instead of being reported here, so code that uses get()
  // must test it first.
  Provider(LPCWSTR algorithm, ULONG flags) {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, flags)))
      handle_ = nullptr;
  }
  Provider(const Provider&) = delete;
  Provider& operator=(const Provider&) = delete;
  BCRYPT_ALG_HANDLE get() const { return handle_; }

 private:
  BCRYPT_ALG_HANDLE handle_ = nullptr;
};

BCRYPT_ALG_HANDLE AesGcmProvider() {
  // The static initialiser runs once even when threads race to it, and its outcome, null included,
  // serves later calls. The object is never deleted, so the handle stays usable while other
  // statics are being destroyed at exit.
  static const auto* provider = [] {
    auto* p = new Provider(BCRYPT_AES_ALGORITHM, 0);
    // The chaining mode is set on the provider so that keys generated from it use GCM. The size is
    // in bytes and includes the terminating null of the wide string.
    if (p->get() != nullptr &&
        !Succeeded(BCryptSetProperty(p->get(), BCRYPT_CHAINING_MODE,
                                     reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                                     sizeof(BCRYPT_CHAIN_MODE_GCM), 0))) {
      return static_cast<Provider*>(nullptr);
    }
    return p;
  }();
  return provider == nullptr ? nullptr : provider->get();
}

BCRYPT_ALG_HANDLE Sha256Provider(bool hmac) {
  // Whether a hash is keyed is fixed by the flag given when the provider is opened, so HMAC and
  // plain SHA-256 each need their own.
  static const auto* plain = new Provider(BCRYPT_SHA256_ALGORITHM, 0);
  static const auto* keyed = new Provider(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return hmac ? keyed->get() : plain->get();
}

// A symmetric key made from raw bytes, destroyed with the scope.
class Key {
 public:
  // Construction does not report failure: a missing provider or a rejected secret leaves the
  // handle null, which AesGcmSeal and AesGcmOpen test before using it.
  explicit Key(std::string_view secret) {
    BCRYPT_ALG_HANDLE alg = AesGcmProvider();
    if (alg == nullptr ||
        !Succeeded(BCryptGenerateSymmetricKey(alg, &handle_, nullptr, 0, U(secret), Len(secret), 0))) {
      handle_ = nullptr;
    }
  }
  ~Key() {
    if (handle_ != nullptr)
      BCryptDestroyKey(handle_);
  }
  // A copy would destroy the same handle twice.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  BCRYPT_KEY_HANDLE get() const { return handle_; }

 private:
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// The result only points at the nonce and the tag, so both buffers must outlive the cipher call.
// Encryption writes the tag through this pointer; decryption reads the expected tag from it.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO GcmInfo(std::string_view nonce, PUCHAR tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  // Zeroes the structure and fills in its size and version, so it has to come before the fields
  // are set.
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = U(nonce);
  info.cbNonce = Len(nonce);
  info.pbTag = tag;
  info.cbTag = kTagSize;
  return info;
}

// A one-shot SHA-256, keyed (HMAC) when `key` is given.
std::string Digest(const std::string_view* key, std::string_view data) {
  std::string out(32, '\0');
  BCRYPT_HASH_HANDLE hash = nullptr;
  BCRYPT_ALG_HANDLE alg = Sha256Provider(key != nullptr);
  // A null `key` means no key at all, whereas a pointer to an empty view still selects HMAC with a
  // secret of length 0.
  PUCHAR secret = key == nullptr ? nullptr : U(*key);
  ULONG secret_len = key == nullptr ? 0 : Len(*key);
  if (alg == nullptr || !Succeeded(BCryptCreateHash(alg, &hash, nullptr, 0, secret, secret_len, 0))) {
    // The system's SHA-256 provider is always present; a failure here means the process is broken.
    std::abort();
  }
  bool ok =
      Succeeded(BCryptHashData(hash, U(data), Len(data), 0)) && Succeeded(BCryptFinishHash(hash, U(out), Len(out), 0));
  // The result is held in `ok` so that the hash object is destroyed on both outcomes.
  BCryptDestroyHash(hash);
  if (!ok)
    std::abort();
  return out;
}

}  // namespace

Result<std::string> AesGcmSeal(std::string_view key, std::string_view nonce, std::string_view plain) {
  if (key.size() != kKeySize)
    return Fail("crypto/aes: invalid key size " + std::to_string(key.size()));
  if (nonce.size() != kNonceSize)
    return Fail("cipher: incorrect nonce length given to GCM");
  Key k(key);
  std::string out(plain.size() + kTagSize, '\0');
  // The tag is written straight into the last 16 bytes of the output: 12 bytes of plain text give
  // a 28-byte result with the tag at offset 12.
  auto* tag = reinterpret_cast<PUCHAR>(out.data() + plain.size());
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, tag);
  ULONG written = 0;
  // The output length passed is that of the plain text, which keeps the ciphertext clear of the
  // tag's place behind it.
  if (k.get() == nullptr ||
      !Succeeded(BCryptEncrypt(k.get(), U(plain), Len(plain), &info, nullptr, 0, U(out), Len(plain), &written, 0))) {
    return Fail("cipher: encryption failed");
  }
  return out;
}

Result<std::string> AesGcmOpen(std::string_view key, std::string_view nonce, std::string_view sealed) {
  if (key.size() != kKeySize)
    return Fail("crypto/aes: invalid key size " + std::to_string(key.size()));
  // The length test must precede the subtraction below, which would wrap round for input shorter
  // than a tag. Exactly 16 bytes is valid and stands for an empty plain text.
  if (nonce.size() != kNonceSize || sealed.size() < kTagSize)
    return Fail(ErrAuthFailed());
  size_t n = sealed.size() - kTagSize;
  Key k(key);
  // The tag field takes a mutable pointer, so the tag is copied out of the read-only input.
  std::string tag(sealed.substr(n));
  std::string out(n, '\0');
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, U(tag));
  ULONG written = 0;
  // BCryptDecrypt checks the tag as part of the call. On a mismatch `out` is dropped, so
  // unverified plain text does not reach the caller.
  if (k.get() == nullptr || !Succeeded(BCryptDecrypt(k.get(), U(sealed), static_cast<ULONG>(n), &info, nullptr, 0,
                                                     U(out), static_cast<ULONG>(n), &written, 0))) {
    return Fail(ErrAuthFailed());
  }
  return out;
}

std::string HmacSha256(std::string_view key, std::string_view message) {
  return Digest(&key, message);
}

std::string Sha256(std::string_view data) {
  return Digest(nullptr, data);
}

Result<std::string> RandomBytes(size_t n) {
  std::string out(n, '\0');
  // The system-preferred flag requires a null algorithm handle. For n == 0 the call is skipped and
  // the result is an empty string.
  if (n > 0 && !Succeeded(BCryptGenRandom(nullptr, U(out), static_cast<ULONG>(n), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return Fail("crypto/rand: random source failed");
  }
  return out;
}

}  // namespace base
