// How each parameter code maps to a CGI page and a block: one descriptor table per block drives
// both the reading of a GET reply and the query of a SET.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "camparams/param_blocks.h"
#include "vx/types.h"

namespace lumo {

enum class FieldKind : vx::u8 {
  kInt,    // signed decimal
  kText,   // zero-terminated text, cut to the field's width less one
  kAlias,  // text held in the narrow code page, UTF-8 on the camera
};

struct ParamField {
  vx::u32 offset;
  vx::u32 width;
  FieldKind kind;
  std::string get_name;  // empty: not read back
  std::string set_name;  // empty: not sent
};

struct BlockSpec {
  vx::u32 size = 0;
  std::vector<ParamField> fields;  // SET fields in the order of the query
};

// Name=value pairs of a reply body, as the camera writes them ("var name=value;" lines, text
// values in single quotes). Names match without regard to case; the first pair of a name wins.
class ReplyPairs {
 public:
  explicit ReplyPairs(std::string_view body);
  // The value of a pair, its quotes dropped; false when the reply lacks the name.
  bool Find(std::string_view name, std::string_view* value) const;
  std::size_t size() const { return pairs_.size(); }

 private:
  std::vector<std::pair<std::string_view, std::string_view>> pairs_;
  std::unordered_map<std::string, std::size_t> first_;
};

// The camera's integer reading: leading blanks, a sign, digits; anything else ends it; no
// digits give 0; out of range saturates.
vx::i32 ParseInt(std::string_view text);

// Finds name in text and stores its value at dest as kind (width bytes for a text). 1 found,
// 0 not found (dest unchanged).
int FindValue(std::string_view text, std::string_view name, void* dest, FieldKind kind,
              vx::u32 width);

// The GET page of a code ("get_params.cgi" for codes that fill nothing) and the block it fills
// (null: none).
const char* GetPage(vx::u32 code);
const BlockSpec* GetBlock(vx::u32 code);

// Writes into block the fields whose names the reply has; the others keep their bytes.
void FillBlock(const BlockSpec& spec, const ReplyPairs& reply, void* block);

// Every byte other than letters, digits and "-._~" as %XX.
std::string PercentEncode(std::string_view text);

// 30, and 31 with a preset 1 to 32, become command + 2 x value - 2 (the camera's preset
// commands); stored back in the caller's block.
void RewritePtzCommand(CamPtzCommand& command);

// The page and query of a SET (without the leading "/"); false for a code that cannot be set.
// The alias is converted to UTF-8 in a copy; the block is not changed.
bool BuildSetQuery(vx::u32 code, const void* block, std::string* query);

// One access point of a Wi-Fi scan reply.
struct WifiAccessPoint {
  char bssid[33];
  char ssid[33];
  vx::i32 mode;
  vx::i32 security;
};
constexpr int kMaxWifiAccessPoints = 256;

// Calls fn once per access point, in index order; stops at "ap_number", at the first index that
// lacks one of its four values, and at kMaxWifiAccessPoints. Returns the number reported.
int ParseWifiScan(const ReplyPairs& reply, const std::function<void(const WifiAccessPoint&)>& fn);

}  // namespace lumo
