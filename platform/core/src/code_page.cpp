/*
 * Converts text between Windows code pages, UTF-16 and UTF-8, and maps locale names and language
 * ids to code pages. DecodeText and EncodeText look up the iconv name, take a converter kept by
 * the calling thread and run it through Convert, whose callbacks put '?' for what cannot be
 * converted. UTF-8 to UTF-16 and back is also done by hand, without iconv, with U+FFFD for bad
 * input. The narrow code page and the system language are process-wide atomics, while converters
 * are not shared between threads.
 */
#include "vx/code_page.h"

#include <iconv.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace vx {
namespace {

std::atomic<int> g_narrow_code_page{936};
// 0 means none was set, and SystemLanguage then asks the environment.
std::atomic<u16> g_system_language{0};

struct KnownCodePage {
  int code_page;
  const char* iconv_name;
};

// A code page outside this table is refused before iconv is asked. The position in it also indexes
// the arrays of PinnedCodePage.
constexpr KnownCodePage kKnownCodePages[] = {
    {874, "CP874"},   {932, "CP932"},   {936, "CP936"},   {949, "CP949"},   {950, "CP950"},
    {1250, "CP1250"}, {1251, "CP1251"}, {1252, "CP1252"}, {1253, "CP1253"}, {1254, "CP1254"},
    {1255, "CP1255"}, {1256, "CP1256"}, {1257, "CP1257"}, {1258, "CP1258"}, {kCodePageUtf8, "UTF-8"},
};
constexpr std::size_t kKnownCount = sizeof(kKnownCodePages) / sizeof(kKnownCodePages[0]);

int KnownIndex(int code_page) {
  for (std::size_t i = 0; i < kKnownCount; ++i)
    if (kKnownCodePages[i].code_page == code_page) return static_cast<int>(i);
  return -1;
}

const char* IconvName(int code_page) {
  const int index = KnownIndex(code_page);
  return index < 0 ? nullptr : kKnownCodePages[index].iconv_name;
}

// The value iconv_open returns on failure.
const iconv_t kNoConverter = reinterpret_cast<iconv_t>(-1);

// Whether iconv converts this code page both ways; asked of iconv once per code page. The two
// converters the question opens stay open for the program's life: iconv unloads a converter's
// module a few releases after its last converter closed, and a module unloaded while another
// thread loads a library, starts or unwinds races inside the dynamic loader. Pinned, a code
// page's module is loaded once and never unloaded, however threads open and close theirs.
bool PinnedCodePage(int index) {
  // 0: not asked yet, 1: converts both ways, -1: does not. The refusal is remembered too, so iconv
  // is not searched again for a missing code page.
  static std::atomic<signed char> answers[kKnownCount];
  static std::mutex asking;
  static iconv_t pinned[kKnownCount][2];
  signed char answer = answers[index].load(std::memory_order_acquire);
  if (answer != 0) return answer > 0;
  std::lock_guard<std::mutex> lock(asking);
  // Another thread may have got the answer while this one waited for the mutex, which also makes
  // the relaxed load enough.
  answer = answers[index].load(std::memory_order_relaxed);
  if (answer != 0) return answer > 0;
  const char* name = kKnownCodePages[index].iconv_name;
  pinned[index][0] = iconv_open("UTF-16LE", name);
  pinned[index][1] = iconv_open(name, "UTF-16LE");
  answer = pinned[index][0] != kNoConverter && pinned[index][1] != kNoConverter ? 1 : -1;
  answers[index].store(answer, std::memory_order_release);
  return answer > 0;
}

bool PinnedCodePageOf(int code_page) {
  const int index = KnownIndex(code_page);
  return index >= 0 && PinnedCodePage(index);
}

bool IsDoubleByte(int code_page) {
  return code_page == 932 || code_page == 936 || code_page == 949 || code_page == 950;
}

// Meaningful for the code pages IsDoubleByte accepts. In 932 the bytes 0xA0 to 0xDF are left out,
// since half-width katakana there take one byte.
bool IsLeadByte(int code_page, u8 b) {
  if (code_page == 932) return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  return b >= 0x81 && b <= 0xFE;
}

// The converters a thread has opened, kept for its next conversions: opening one allocates
// several blocks, and a recorder converts a name at every cut. Each is reset before use.
class ThreadConverters {
 public:
  ThreadConverters() = default;
  ThreadConverters(const ThreadConverters&) = delete;
  ThreadConverters& operator=(const ThreadConverters&) = delete;
  ~ThreadConverters() {
    for (const Entry& e : entries_)
      if (e.cd != None()) iconv_close(e.cd);
  }
  // The converter from `from` to `to` for this code page and direction; None() when iconv has none.
  iconv_t Get(int code_page, bool encode, const char* to, const char* from) {
    for (Entry& e : entries_) {
      // Code page and direction are enough as the key: one side is UTF-16LE in both callers, and
      // the other name follows from the code page.
      if (e.cd != None() && e.code_page == code_page && e.encode == encode) {
        // Without input or output, iconv returns to its initial state, so nothing left from an
        // earlier text leaks into this one.
        iconv(e.cd, nullptr, nullptr, nullptr, nullptr);
        return e.cd;
      }
    }
    // Pinning comes first, so the module is already held when this thread opens, and later closes,
    // its own converter.
    if (!PinnedCodePageOf(code_page)) return None();
    const iconv_t cd = iconv_open(to, from);
    if (cd == None()) return None();
    // Slots are reused in turn: a fifth converter closes the one opened first. A returned
    // converter is therefore good for the conversion at hand and must not be stored.
    Entry& slot = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    if (slot.cd != None()) iconv_close(slot.cd);
    slot = {code_page, encode, cd};
    return cd;
  }
  static iconv_t None() { return kNoConverter; }

 private:
  static constexpr int kEntries = 4;
  struct Entry {
    int code_page = 0;
    bool encode = false;
    iconv_t cd = None();
  };
  Entry entries_[kEntries];
  int next_ = 0;
};

iconv_t ThreadConverter(int code_page, bool encode, const char* to, const char* from) {
  // A converter carries state between calls and cannot serve two threads at once; one set per
  // thread needs no lock.
  thread_local ThreadConverters converters;
  return converters.Get(code_page, encode, to, from);
}

// Runs a conversion, calling on_error(in_left) at each byte the converter refuses; it returns how
// many input bytes to skip and appends its replacement.
template <typename OnError>
void Convert(iconv_t cd, const char* in, std::size_t in_len, std::string& out, OnError on_error) {
  char buffer[1024];
  char* src = const_cast<char*>(in);
  std::size_t left = in_len;
  while (left > 0) {
    char* dst = buffer;
    std::size_t room = sizeof buffer;
    std::size_t r = iconv(cd, &src, &left, &dst, &room);
    // Taken before the result is looked at, since iconv has written what it converted even when it
    // then stops at a bad character or a full buffer.
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (a character cut off at the end)
    std::size_t skip = on_error(src, left, out);
    // left is unsigned: a skip beyond it would wrap to a huge count and run past the input.
    if (skip > left) skip = left;
    src += skip;
    left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buffer;
  std::size_t room = sizeof buffer;
  // Without input, iconv writes out what it still holds back, such as a letter kept in case a
  // combining mark follows.
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buffer, static_cast<std::size_t>(dst - buffer));
}

struct LanguageCodePage {
  u16 language;
  u16 code_page;
};

// Languages by full id first; the primary language (low 10 bits) decides for the others.
constexpr LanguageCodePage kByLanguage[] = {
    {0x0404, 950}, {0x0804, 936}, {0x0c04, 950}, {0x1004, 936}, {0x1404, 950},
    {0x7c04, 950}, {0x0004, 936}, {0x0412, 949}, {0x0411, 932},
    {0x0442, 1250}, {0x0843, 1251}, {0x0443, 1254}, {0x082c, 1251}, {0x042c, 1254},
    {0x081a, 1250}, {0x0c1a, 1251}, {0x141a, 1250}, {0x201a, 1251}};

// Primary languages 0x04, 0x11 and 0x12 are absent, so Chinese, Japanese and Korean get a code
// page only through a full id in the table above.
constexpr LanguageCodePage kByPrimary[] = {
    {0x01, 1256}, {0x02, 1251}, {0x03, 1252}, {0x05, 1250}, {0x06, 1252}, {0x07, 1252},
    {0x08, 1253}, {0x09, 1252}, {0x0a, 1252}, {0x0b, 1252}, {0x0c, 1252}, {0x0d, 1255},
    {0x0e, 1250}, {0x0f, 1252}, {0x10, 1252}, {0x13, 1252}, {0x14, 1252}, {0x15, 1250},
    {0x16, 1252}, {0x18, 1250}, {0x19, 1251}, {0x1a, 1250}, {0x1b, 1250}, {0x1c, 1250},
    {0x1d, 1252}, {0x1e, 874},  {0x1f, 1254}, {0x20, 1256}, {0x21, 1252}, {0x22, 1251},
    {0x23, 1251}, {0x24, 1250}, {0x25, 1257}, {0x26, 1257}, {0x27, 1257}, {0x29, 1256},
    {0x2a, 1258}, {0x2d, 1252}, {0x2f, 1251}, {0x36, 1252}, {0x38, 1252}, {0x3e, 1252},
    {0x3f, 1251}, {0x40, 1251}, {0x41, 1252}, {0x44, 1251}, {0x50, 1251}, {0x56, 1252}};

struct LocaleLanguage {
  const char* name;  // language, or language_COUNTRY
  u16 language;
};

// An entry without a country serves the countries not listed: "de_LU" finds "de" and gives 0x0407.
constexpr LocaleLanguage kLocales[] = {
    {"zh_TW", 0x0404}, {"zh_HK", 0x0c04}, {"zh_MO", 0x1404}, {"zh_SG", 0x1004},
    {"zh_CN", 0x0804}, {"zh", 0x0804},    {"ko", 0x0412},    {"ja", 0x0411},
    {"en_GB", 0x0809}, {"en_AU", 0x0c09}, {"en_CA", 0x1009}, {"en", 0x0409},
    {"de_AT", 0x0c07}, {"de_CH", 0x0807}, {"de", 0x0407},    {"fr_BE", 0x080c},
    {"fr_CA", 0x0c0c}, {"fr_CH", 0x100c}, {"fr", 0x040c},    {"es_MX", 0x080a},
    {"es", 0x0c0a},    {"it", 0x0410},    {"pt_BR", 0x0416}, {"pt", 0x0816},
    {"nl_BE", 0x0813}, {"nl", 0x0413},    {"ru", 0x0419},    {"uk", 0x0422},
    {"bg", 0x0402},    {"be", 0x0423},    {"pl", 0x0415},    {"cs", 0x0405},
    {"sk", 0x041b},    {"hu", 0x040e},    {"ro", 0x0418},    {"hr", 0x041a},
    {"sl", 0x0424},    {"el", 0x0408},    {"tr", 0x041f},    {"he", 0x040d},
    {"ar", 0x0401},    {"fa", 0x0429},    {"th", 0x041e},    {"vi", 0x042a},
    {"sv", 0x041d},    {"da", 0x0406},    {"fi", 0x040b},    {"nb", 0x0414},
    {"no", 0x0414},    {"is", 0x040f},    {"et", 0x0425},    {"lv", 0x0426},
    {"lt", 0x0427},    {"ca", 0x0403},    {"eu", 0x042d},    {"id", 0x0421},
    {"ms", 0x043e},    {"sr", 0x0c1a}};

// Writes the shortest form: U+20AC becomes E2 82 AC. The caller must have replaced lone
// surrogates, which are not checked here.
void AppendUtf8(std::string& out, u32 c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Relaxed order is enough, because no other data is published along with the number.
int NarrowCodePage() { return g_narrow_code_page.load(std::memory_order_relaxed); }
void SetNarrowCodePage(int code_page) { g_narrow_code_page.store(code_page, std::memory_order_relaxed); }

u16 LanguageFromLocaleName(std::string_view name) {
  // Cut "ll_CC.codeset@modifier" to "ll_CC".
  std::size_t end = name.find_first_of(".@");
  if (end != std::string_view::npos) name = name.substr(0, end);
  std::string_view lang = name.substr(0, name.find('_'));
  // The whole name goes first over the entire table, so the order of entries does not matter:
  // "zh_TW.UTF-8" gives 0x0404, not the 0x0804 of "zh". A name found in neither pass, such as "C",
  // gives US English.
  for (const auto& l : kLocales) {
    if (name == l.name) return l.language;
  }
  for (const auto& l : kLocales) {
    if (lang == l.name) return l.language;
  }
  return 0x0409;
}

u16 SystemLanguage() {
  u16 set = g_system_language.load(std::memory_order_relaxed);
  if (set != 0) return set;
  // The first variable that is set and not empty decides, even when its locale is unknown. The
  // result is not stored, so a later change of the environment shows.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value && *value) return LanguageFromLocaleName(value);
  }
  return 0x0409;
}

void SetSystemLanguage(u16 language) { g_system_language.store(language, std::memory_order_relaxed); }

int LcidToCodePage(u32 lcid) {
  // The upper half of a locale id holds the sort order, which has no bearing on the code page.
  u16 language = static_cast<u16>(lcid & 0xFFFF);
  // These two ids stand for the user's and the system's default language.
  if (language == 0x0400 || language == 0x0800) language = SystemLanguage();
  int code_page = -1;
  for (const auto& e : kByLanguage) {
    if (e.language == language) code_page = e.code_page;
  }
  if (code_page < 0) {
    // 0x0c07 is not in the first table; its low 10 bits are 0x07, which gives 1252.
    u16 primary = language & 0x3FF;
    for (const auto& e : kByPrimary) {
      if (e.language == primary) code_page = e.code_page;
    }
  }
  return code_page >= 0 && IsCodePageSupported(code_page) ? code_page : -1;
}

bool IsCodePageSupported(int code_page) { return PinnedCodePageOf(code_page); }

// No value means the code page is unknown or iconv lacks it. Bad bytes do not fail the call, they
// become '?'.
std::optional<std::u16string> DecodeText(std::string_view bytes, int code_page) {
  const char* name = IconvName(code_page);
  if (!name) return std::nullopt;
  const iconv_t cd = ThreadConverter(code_page, false, "UTF-16LE", name);
  if (cd == ThreadConverters::None()) return std::nullopt;
  std::string raw;
  raw.reserve(bytes.size() * 2);
  Convert(cd, bytes.data(), bytes.size(), raw, [code_page](const char* at, std::size_t left, std::string& out) {
    // One UTF-16LE unit. The explicit length keeps its zero byte, which a plain string append
    // would lose.
    out.append("?\0", 2);
    // A double-byte lead with a refused second byte counts as one character when the second byte
    // could be a trail byte; an ASCII byte after it starts the next character.
    if (IsDoubleByte(code_page) && left >= 2 && IsLeadByte(code_page, static_cast<u8>(at[0])) &&
        static_cast<u8>(at[1]) >= 0x40)
      return std::size_t{2};
    // In 936, 0x81 0x20 skips the lead alone, and the space after it is kept.
    return std::size_t{1};
  });
  std::u16string out(raw.size() / 2, u'\0');
  // Copied because the byte string need not be aligned for 16-bit units. The bytes keep their
  // order, which is right on a little-endian processor.
  std::memcpy(out.data(), raw.data(), out.size() * 2);
  return out;
}

namespace {

// Fills the caller's string, so one that is reused keeps its storage between calls. On failure it
// is left empty.
bool EncodeInto(std::u16string_view text, int code_page, std::string& out) {
  out.clear();
  const char* name = IconvName(code_page);
  if (!name) return false;
  const iconv_t cd = ThreadConverter(code_page, true, name, "UTF-16LE");
  if (cd == ThreadConverters::None()) return false;
  out.reserve(text.size() * 2);
  Convert(cd, reinterpret_cast<const char*>(text.data()), text.size() * 2, out,
          [](const char* at, std::size_t left, std::string& o) {
            o += '?';
            // A whole surrogate pair is one character.
            u16 unit = static_cast<u16>(static_cast<u8>(at[0]) | (static_cast<u8>(at[1]) << 8));
            // 0xD83D 0xDE00 in code page 936 gives one '?', not two; a lone surrogate is skipped
            // by itself.
            if (unit >= 0xD800 && unit < 0xDC00 && left >= 4) {
              u16 next = static_cast<u16>(static_cast<u8>(at[2]) | (static_cast<u8>(at[3]) << 8));
              if (next >= 0xDC00 && next < 0xE000) return std::size_t{4};
            }
            return std::size_t{2};
          });
  return true;
}

}  // namespace

std::optional<std::string> EncodeText(std::u16string_view text, int code_page) {
  std::string out;
  if (!EncodeInto(text, code_page, out)) return std::nullopt;
  return out;
}

std::optional<std::string> EncodeText(std::u16string_view text, int code_page, std::size_t max_bytes) {
  std::string out;
  if (!EncodeTextInto(text, code_page, max_bytes, out)) return std::nullopt;
  return out;
}

bool EncodeTextInto(std::u16string_view text, int code_page, std::size_t max_bytes,
                    std::string& out) {
  if (!EncodeInto(text, code_page, out)) return false;
  // The limit is in bytes and could fall inside a character, so the cut moves back to where one
  // begins.
  if (out.size() > max_bytes) out.resize(CharBoundary(out, max_bytes, code_page));
  return true;
}

std::size_t CharBoundary(std::string_view bytes, std::size_t limit, int code_page) {
  if (limit >= bytes.size()) return bytes.size();
  if (code_page == kCodePageUtf8) {
    // bytes[n] is the first byte cut off. While it is a continuation byte the cut would split a
    // character: C3 A9 with limit 1 goes back to 0.
    std::size_t n = limit;
    while (n > 0 && (static_cast<u8>(bytes[n]) & 0xC0) == 0x80) --n;
    return n;
  }
  if (!IsDoubleByte(code_page)) return limit;
  // These code pages must be walked from the start, because a trail byte can have the value of a
  // lead byte and looking back cannot tell them apart. In 936, B0 A1 B0 A1 with limit 3 gives 2.
  std::size_t pos = 0;
  while (pos < limit) {
    std::size_t len = IsLeadByte(code_page, static_cast<u8>(bytes[pos])) && pos + 1 < bytes.size() ? 2 : 1;
    if (pos + len > limit) break;
    pos += len;
  }
  return pos;
}

std::size_t CharBoundary(std::u16string_view text, std::size_t limit) {
  if (limit >= text.size()) return text.size();
  // The last unit kept would be the first half of a surrogate pair, so it is dropped too.
  if (limit > 0 && text[limit - 1] >= 0xD800 && text[limit - 1] < 0xDC00) return limit - 1;
  return limit;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    u8 b = static_cast<u8>(text[i]);
    // Stands unless a whole valid sequence is found. A bad sequence uses up one byte, so decoding
    // resumes at the very next one.
    u32 c = 0xFFFD;
    std::size_t len = 1;
    if (b < 0x80) {
      c = b;
    } else {
      // Continuation bytes and the leads C0 and C1 get 0. Bytes from F5 up fall into the 3 branch
      // here and are refused by the next test.
      std::size_t need = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
      if (need && b < 0xF5 && i + need <= text.size()) {
        u32 v = need == 2 ? (b & 0x1F) : need == 3 ? (b & 0x0F) : (b & 0x07);
        bool ok = true;
        for (std::size_t k = 1; k < need; ++k) {
          u8 t = static_cast<u8>(text[i + k]);
          if ((t & 0xC0) != 0x80) {
            ok = false;
            break;
          }
          v = (v << 6) | (t & 0x3F);
        }
        // Refuses values written longer than needed: E0 80 80 decodes to 0, below 0x800, and ends
        // as three U+FFFD.
        u32 min = need == 2 ? 0x80 : need == 3 ? 0x800 : 0x10000;
        if (ok && v >= min && v <= 0x10FFFF && !(v >= 0xD800 && v < 0xE000)) {
          c = v;
          len = need;
        }
      }
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits give 0xD83D and lower ten 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += len;
  }
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  // Three bytes per unit is the most needed: a surrogate pair takes 4 bytes for its two units.
  out.reserve(text.size() * 3);
  AppendWideAsUtf8(out, text);
  return out;
}

void AppendWideAsUtf8(std::string& out, std::u16string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    u32 c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      // A surrogate without its partner has no valid UTF-8 form.
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
}

std::u16string DecodeNarrowField(const char* field, std::size_t width) {
  // The field need not end in a zero: strnlen stops at width. A narrow code page that cannot be
  // converted gives an empty string.
  return DecodeText(std::string_view(field, strnlen(field, width)), NarrowCodePage()).value_or(u"");
}

}  // namespace vx
