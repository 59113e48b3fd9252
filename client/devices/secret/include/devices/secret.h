// The client's protected form for the passwords it keeps. Device, record-server and mail passwords
// are sent to their peers, so the form is reversible: ChaCha20-Poly1305 under a 32-byte key kept
// in Secret.key of the program folder (mode 0600, refused when others may read it).
//
// Record form: the UTF-16 password zero-padded to the field less one unit (so the length does not
// show), encrypted in place, the last unit a non-zero marker; a clear field always ends in 0. The
// nonce and tag live in the record's reserved bytes. Text form (ini values): "v1:" + Base64 of
// nonce, ciphertext and tag. Associated data names the store and field, so a value copied to
// another field does not open.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vx/types.h"

namespace devices {

inline constexpr const char* kSecretKeyFile = "Secret.key";
inline constexpr char16_t kProtectedMarker = 0x7631;  // "v1"
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;

using SecretKey = std::array<vx::u8, 32>;

// A field of units char16_t that ends in the marker holds a protected value.
bool IsProtectedField(const char16_t* field, std::size_t units);

class SecretBox {
 public:
  explicit SecretBox(const SecretKey& key) : key_(key) {}
  ~SecretBox();
  SecretBox(const SecretBox&) = delete;
  SecretBox& operator=(const SecretBox&) = delete;

  // Reads <folder>Secret.key, or makes it when absent and make_when_absent. nullptr (and error
  // set) when the file is not a regular 32-byte file of ours that only its owner can read, is
  // absent and not to be made, or cannot be made.
  static std::shared_ptr<SecretBox> OpenFolder(const std::string& folder, std::string* error,
                                               bool make_when_absent = true);

  // Writes clear (at most units - 1 characters, else false) into field in the record form.
  bool SealField(char16_t* field, std::size_t units, std::u16string_view clear,
                 std::string_view aad, vx::u8* nonce, vx::u8* tag) const;
  // The clear text of a protected field; nullopt when it does not open (wrong key, changed
  // bytes, no marker).
  std::optional<std::u16string> OpenField(const char16_t* field, std::size_t units,
                                          std::string_view aad, const vx::u8* nonce,
                                          const vx::u8* tag) const;

  std::string SealText(std::string_view clear, std::string_view aad) const;
  // Texts longer than max_chars are refused unread.
  std::optional<std::string> OpenText(std::string_view text, std::string_view aad,
                                      std::size_t max_chars = 4096) const;

 private:
  SecretKey key_;
};

}  // namespace devices
