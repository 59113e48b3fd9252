// Every parameter type the device settings sheet uses: get and set codes, record size, what the
// request's channel field addresses, and whether the record holds a secret (never traced).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "vx/types.h"

namespace devparams {

// The request's channel field: 0 for the device, else a channel, alarm input, output or port.
enum class Addressed { kDevice, kChannel, kInput, kOutput, kPort };

struct ParamType {
  vx::u32 get;  // 0: none
  vx::u32 set;  // 0: none
  int size;     // 0: a command without data
  std::string_view record;
  Addressed by;
  bool secret;
};

inline constexpr vx::u32 kNoCode = 0;
inline constexpr vx::u32 kSaveParams = 0x100F1, kFactoryDefaults = 0x100F2, kReboot = 0x100F3;

// The 45 rows of the sheet's type table, in its order.
extern const std::array<ParamType, 45> kParamTypes;

// The row whose get or set code is the code; null when there is none.
const ParamType* FindParamType(vx::u32 code);

// The record size a code reads or writes; -1 for an unknown code.
int ParamSize(vx::u32 code);

// A trace line of a set: the code, channel and size, and the data's bytes only when the record
// holds no secret.
std::string DescribeSet(vx::u32 code, int channel, const void* data, int size);

}  // namespace devparams
