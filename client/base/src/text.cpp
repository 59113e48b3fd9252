/*
 * Converts text between UTF-16 and the code pages of languages, and between Simplified and
 * Traditional Chinese. A process-wide chosen language steers the default for reading bytes, while
 * writing them defaults to the system language. The buffer versions return a length or -1, and the
 * string versions return an empty text on failure. The GBK pair adds the Chinese script conversion
 * on top, according to the chosen language.
 */
#include "client_base/text.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "vx/code_page.h"
#include "vx/guid.h"

namespace vx::ui {
namespace {

// Zero means no language has been chosen, and CodePageOf then uses the narrow code page. Relaxed
// access is enough, as no other data is published through this value.
std::atomic<u16> g_chosen_language{0};

int CodePageOf(u32 lcid) { return lcid == 0 ? NarrowCodePage() : vx::LcidToCodePage(lcid); }

// One transform object per direction; ICU transforms are not safe to share unlocked.
class ChineseMapping {
 public:
  explicit ChineseMapping(const char* id) {
    UErrorCode status = U_ZERO_ERROR;
    transform_.reset(icu::Transliterator::createInstance(id, UTRANS_FORWARD, status));
    // Without a transform, Map hands the text back unchanged instead of failing.
    if (U_FAILURE(status)) transform_.reset();
  }
  std::u16string Map(std::u16string_view text) {
    if (!transform_ || text.empty()) return std::u16string(text);
    icu::UnicodeString s(text.data(), static_cast<int32_t>(text.size()));
    {
      // Only the shared transform needs the lock; the string being converted is local to the call.
      std::lock_guard<std::mutex> guard(lock_);
      transform_->transliterate(s);
    }
    return std::u16string(s.getBuffer(), static_cast<std::size_t>(s.length()));
  }

 private:
  std::mutex lock_;
  std::unique_ptr<icu::Transliterator> transform_;
};

ChineseMapping& ToTraditional() {
  static ChineseMapping m("Hans-Hant");
  return m;
}
ChineseMapping& ToSimplified() {
  static ChineseMapping m("Hant-Hans");
  return m;
}

}  // namespace

u16 ChosenLanguage() { return g_chosen_language.load(std::memory_order_relaxed); }
void SetChosenLanguage(u16 language) { g_chosen_language.store(language, std::memory_order_relaxed); }

int LcidToCodePage(u32 lcid) { return vx::LcidToCodePage(lcid); }

// For both functions -1 asks for a default and other negative ids give -1. The defaults differ:
// this one takes the system language, MbcsCodePage the chosen one.
int WideCodePage(int lcid) { return lcid == -1 ? CodePageOf(SystemLanguage()) : lcid < 0 ? -1 : CodePageOf(u32(lcid)); }
int MbcsCodePage(int lcid) { return lcid == -1 ? CodePageOf(ChosenLanguage()) : lcid < 0 ? -1 : CodePageOf(u32(lcid)); }

int WideToMbcs(std::u16string_view text, char* dest, int size, int lcid, bool /*cut*/) {
  if (!dest || size <= 0) return -1;
  // One byte is kept back for the terminator, so a buffer of 10 receives at most 9 bytes of text.
  // The returned length leaves the terminator out.
  auto bytes = EncodeText(text, WideCodePage(lcid), static_cast<std::size_t>(size) - 1);
  if (!bytes) return -1;
  std::memcpy(dest, bytes->data(), bytes->size());
  dest[bytes->size()] = 0;
  return static_cast<int>(bytes->size());
}

int MbcsToWide(std::string_view text, char16_t* dest, int size, int lcid) {
  // Empty input is refused with -1 and leaves dest untouched, so callers must not expect a
  // terminator then.
  if (!dest || size <= 0 || text.empty()) return -1;
  auto wide = DecodeText(text, MbcsCodePage(lcid));
  if (!wide) return -1;
  std::size_t n = CharBoundary(*wide, static_cast<std::size_t>(size) - 1);
  std::memcpy(dest, wide->data(), n * sizeof(char16_t));
  dest[n] = 0;
  return static_cast<int>(n);
}

std::string WideToMbcs(std::u16string_view text, int lcid, std::size_t max_bytes) {
  auto bytes = EncodeText(text, WideCodePage(lcid), max_bytes);
  return bytes ? *bytes : std::string();
}

std::u16string MbcsToWide(std::string_view text, int lcid, std::size_t max_chars) {
  auto wide = DecodeText(text, MbcsCodePage(lcid));
  if (!wide) return {};
  wide->resize(CharBoundary(*wide, max_chars));
  return *wide;
}

std::u16string ToTraditionalChinese(std::u16string_view text) { return ToTraditional().Map(text); }
std::u16string ToSimplifiedChinese(std::u16string_view text) { return ToSimplified().Map(text); }

int GbkToWide(std::string_view text, char16_t* dest, int size) {
  if (!dest || size <= 0) return -1;
  u16 chosen = ChosenLanguage();
  // A chosen language without a code page makes the conversion fail, although the bytes are always
  // read as 936.
  if (chosen != 0 && vx::LcidToCodePage(chosen) < 0) return -1;
  auto wide = DecodeText(text, 936);
  if (!wide) return -1;
  if (chosen == 1028) *wide = ToTraditionalChinese(*wide);
  std::size_t n = CharBoundary(*wide, static_cast<std::size_t>(size) - 1);
  std::memcpy(dest, wide->data(), n * sizeof(char16_t));
  dest[n] = 0;
  return static_cast<int>(n);
}

int WideToGbk(std::u16string_view text, char* dest, int size) {
  if (!dest || size <= 0) return -1;
  std::u16string mapped;
  if (ChosenLanguage() == 1028) {
    // The text becomes a view of mapped, which is declared outside this block so that it outlives
    // the encoding.
    mapped = ToSimplifiedChinese(text);
    text = mapped;
  }
  // The full size is open to text, with no byte kept for a terminator. Two double-byte characters
  // fill a buffer of 4 and no zero follows, so callers must go by the returned length.
  auto bytes = EncodeText(text, 936, static_cast<std::size_t>(size));
  if (!bytes) return -1;
  std::memcpy(dest, bytes->data(), bytes->size());
  if (bytes->size() < static_cast<std::size_t>(size)) dest[bytes->size()] = 0;
  return static_cast<int>(bytes->size());
}

int MakeGuidString(char* dest) {
  Guid g = CreateGuid();
  char text[33];
  std::snprintf(text, sizeof text, "%08X%04X%04X%02X%02X%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  // The digits add up to 8 + 4 + 4 + 16 = 32. The local buffer has a 33rd byte for the zero from
  // snprintf, which is not copied: dest needs 32 bytes and is left unterminated.
  std::memcpy(dest, text, 32);
  return 32;
}

}  // namespace vx::ui
