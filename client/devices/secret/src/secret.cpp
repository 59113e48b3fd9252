/*
 * Turns passwords into authenticated ciphertext and back, in two shapes: fixed UTF-16 record
 * fields and Base64 text. OpenFolder loads or creates the key and hands out a box that owns a copy
 * of it. The seal and open methods arrange bytes in a scratch buffer and pass it to one shared
 * cipher routine, which works in place. Each seal draws a fresh random nonce, and opening needs
 * that nonce, the tag and the same associated data. The scratch buffers are wiped after the cipher
 * has run, whether it succeeded or not.
 */
#include "devices/secret.h"

#include <errno.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "vx/bytes.h"
#include "vx/guid.h"

namespace devices {
namespace {

using vx::u8;

// Frees the context on every early return of Crypt.
struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// ChaCha20-Poly1305 over length bytes, in place. Encrypting writes tag; decrypting checks it.
bool Crypt(const SecretKey& key, bool encrypt, u8* data, std::size_t length, std::string_view aad,
           const u8* nonce, u8* tag) {
  CipherCtx c;
  if (!c.ctx) return false;
  int n = 0;
  // The cipher is chosen first without key or nonce, because the nonce length has to be set before
  // the nonce itself is handed over.
  if (EVP_CipherInit_ex(c.ctx, EVP_chacha20_poly1305(), nullptr, nullptr, nullptr, encrypt) != 1)
    return false;
  if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_SET_IVLEN, kNonceSize, nullptr) != 1) return false;
  if (!encrypt && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_SET_TAG, kTagSize, tag) != 1)
    return false;
  if (EVP_CipherInit_ex(c.ctx, nullptr, nullptr, key.data(), nonce, encrypt) != 1) return false;
  // A null output pointer makes OpenSSL take the bytes as associated data: covered by the tag but
  // not encrypted.
  if (!aad.empty() &&
      EVP_CipherUpdate(c.ctx, nullptr, &n, reinterpret_cast<const u8*>(aad.data()),
                       static_cast<int>(aad.size())) != 1)
    return false;
  if (length > 0 && EVP_CipherUpdate(c.ctx, data, &n, data, static_cast<int>(length)) != 1)
    return false;
  u8 final_block[16];
  // When decrypting, this is where a wrong tag shows. By then data already holds unverified
  // output, so a caller must discard it when Crypt returns false.
  if (EVP_CipherFinal_ex(c.ctx, final_block, &n) != 1) return false;
  if (encrypt && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_AEAD_GET_TAG, kTagSize, tag) != 1)
    return false;
  return true;
}

// All checks use the open descriptor, not the path, so they describe the very file that is read.
bool ReadKey(int fd, SecretKey& key, std::string* error) {
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (error) *error = "Secret.key is not a regular file";
    return false;
  }
  // The mask covers every group and other bit: mode 0600 passes, while 0640 leaves 040 and is
  // refused.
  if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
    if (error) *error = "Secret.key may be read by others; refused";
    return false;
  }
  std::size_t got = 0;
  while (got < key.size()) {
    ssize_t n = ::read(fd, key.data() + got, key.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  u8 extra;
  // The extra read must meet the end of the file, so a 33-byte file is refused as well as a
  // 31-byte one.
  if (got != key.size() || ::read(fd, &extra, 1) != 0) {
    if (error) *error = "Secret.key does not hold 32 bytes";
    return false;
  }
  return true;
}

}  // namespace

bool IsProtectedField(const char16_t* field, std::size_t units) {
  return units >= 2 && field[units - 1] == kProtectedMarker;
}

SecretBox::~SecretBox() { vx::Wipe(key_.data(), key_.size()); }

// The first pass reads the key or, when there is none, makes it; the second reads back whichever
// key was linked into place. The folder is joined to the file name as given, so it must bring its
// own trailing slash.
std::shared_ptr<SecretBox> SecretBox::OpenFolder(const std::string& folder, std::string* error,
                                                 bool make_when_absent) {
  std::string path = folder + kSecretKeyFile;
  SecretKey key{};
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      bool ok = ReadKey(fd, key, error);
      ::close(fd);
      if (!ok) return nullptr;
      auto box = std::make_shared<SecretBox>(key);
      vx::Wipe(key.data(), key.size());
      return box;
    }
    // Only a missing file may lead to a new key. Any other failure, such as a symbolic link
    // refused by O_NOFOLLOW, ends here.
    if (errno != ENOENT) {
      if (error) *error = "Secret.key cannot be opened";
      return nullptr;
    }
    if (!make_when_absent) {
      if (error) *error = "Secret.key is missing";
      return nullptr;
    }
    // Made whole under a temporary name, then linked into place: a second process that starts
    // at the same time either wins the link or reads the winner's complete key.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
      if (error) *error = "no random bytes for Secret.key";
      return nullptr;
    }
    std::string temp = path + ".new" + vx::GuidToString(vx::CreateGuid()).substr(1, 8);
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
      if (error) *error = "Secret.key cannot be made";
      return nullptr;
    }
    // fchmod sets the exact mode whatever the umask took away. A short write counts as failure,
    // and the data is synced before the final name can point to it.
    bool written = ::fchmod(out, 0600) == 0 &&
                   ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                   ::fsync(out) == 0;
    ::close(out);
    vx::Wipe(key.data(), key.size());
    int linked = written ? ::link(temp.c_str(), path.c_str()) : -1;
    // Saved because unlink may change errno. EEXIST means another process linked its key first,
    // which the next pass then reads.
    int link_errno = errno;
    ::unlink(temp.c_str());
    if (!written || (linked != 0 && link_errno != EEXIST)) {
      if (error) *error = "Secret.key cannot be made";
      return nullptr;
    }
  }
  // Reached only when the key was absent again on the second pass.
  if (error) *error = "Secret.key cannot be read";
  return nullptr;
}

// With units 4 and clear "ab", body is 6 bytes: 61 00 62 00 00 00 is encrypted and the marker goes
// into field[3]. On failure field is left unchanged, though nonce and tag may have been written.
bool SecretBox::SealField(char16_t* field, std::size_t units, std::u16string_view clear,
                          std::string_view aad, u8* nonce, u8* tag) const {
  if (units < 2 || clear.size() > units - 1) return false;
  const std::size_t body = (units - 1) * sizeof(char16_t);
  std::vector<u8> buffer(body, 0);
  for (std::size_t i = 0; i < clear.size(); ++i) {
    buffer[2 * i] = static_cast<u8>(clear[i] & 0xFF);
    buffer[2 * i + 1] = static_cast<u8>(clear[i] >> 8);
  }
  bool ok = RAND_bytes(nonce, kNonceSize) == 1 &&
            Crypt(key_, true, buffer.data(), body, aad, nonce, tag);
  if (ok) {
    std::memcpy(field, buffer.data(), body);
    field[units - 1] = kProtectedMarker;
  }
  vx::Wipe(buffer.data(), buffer.size());
  return ok;
}

std::optional<std::u16string> SecretBox::OpenField(const char16_t* field, std::size_t units,
                                                   std::string_view aad, const u8* nonce,
                                                   const u8* tag) const {
  if (!IsProtectedField(field, units)) return std::nullopt;
  const std::size_t body = (units - 1) * sizeof(char16_t);
  std::vector<u8> buffer(body);
  std::memcpy(buffer.data(), field, body);
  // Crypt takes a writable tag because encrypting fills it, so the caller's const tag is copied.
  u8 tag_copy[kTagSize];
  std::memcpy(tag_copy, tag, kTagSize);
  std::optional<std::u16string> result;
  if (Crypt(key_, false, buffer.data(), body, aad, nonce, tag_copy)) {
    std::u16string clear;
    for (std::size_t i = 0; i + 1 < body; i += 2) {
      char16_t c = static_cast<char16_t>(buffer[i] | (buffer[i + 1] << 8));
      // The zero padding ends the text; a password that fills all units - 1 places has none and
      // ends with the loop.
      if (c == 0) break;
      clear.push_back(c);
    }
    result = std::move(clear);
  }
  vx::Wipe(buffer.data(), buffer.size());
  return result;
}

// Lays out nonce, ciphertext and tag in one buffer. Five clear bytes make 33 raw bytes, 44 Base64
// characters and 47 with the prefix. An empty result means failure, since even an empty clear text
// yields a prefixed string.
std::string SecretBox::SealText(std::string_view clear, std::string_view aad) const {
  std::vector<u8> raw(kNonceSize + clear.size() + kTagSize);
  std::memcpy(raw.data() + kNonceSize, clear.data(), clear.size());
  std::string text;
  if (RAND_bytes(raw.data(), kNonceSize) == 1 &&
      Crypt(key_, true, raw.data() + kNonceSize, clear.size(), aad, raw.data(),
            raw.data() + kNonceSize + clear.size())) {
    // The extra byte takes the terminating zero that EVP_EncodeBlock writes; the resize drops it.
    std::string b64(4 * ((raw.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<u8*>(b64.data()), raw.data(),
                            static_cast<int>(raw.size()));
    b64.resize(static_cast<std::size_t>(n));
    text = "v1:" + b64;
  }
  vx::Wipe(raw.data(), raw.size());
  return text;
}

std::optional<std::string> SecretBox::OpenText(std::string_view text, std::string_view aad,
                                               std::size_t max_chars) const {
  if (text.substr(0, 3) != "v1:") return std::nullopt;
  std::string_view b64 = text.substr(3);
  if (b64.empty() || b64.size() % 4 != 0 || b64.size() > max_chars) return std::nullopt;
  std::vector<u8> raw(b64.size() / 4 * 3);
  int n = EVP_DecodeBlock(raw.data(), reinterpret_cast<const u8*>(b64.data()),
                          static_cast<int>(b64.size()));
  if (n < 0) return std::nullopt;
  // Four clear bytes were sealed as 32 raw bytes, or 44 characters ending in one '='. Decoding
  // reports 33, the padding takes off one, and body becomes 32 - 28 = 4.
  std::size_t length = static_cast<std::size_t>(n);
  // EVP_DecodeBlock counts the padding as zero bytes.
  if (b64.size() >= 1 && b64[b64.size() - 1] == '=') --length;
  if (b64.size() >= 2 && b64[b64.size() - 2] == '=') --length;
  // Exactly 28 bytes is valid: it opens to an empty string, which differs from nullopt.
  if (length < kNonceSize + kTagSize) return std::nullopt;
  std::size_t body = length - kNonceSize - kTagSize;
  std::optional<std::string> result;
  if (Crypt(key_, false, raw.data() + kNonceSize, body, aad, raw.data(),
            raw.data() + kNonceSize + body))
    result = std::string(reinterpret_cast<const char*>(raw.data() + kNonceSize), body);
  vx::Wipe(raw.data(), raw.size());
  return result;
}

}  // namespace devices
