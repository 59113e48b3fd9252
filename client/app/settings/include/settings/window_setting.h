// WindowSetting.cfg: which channel each of the wall's 36 panes shows, 36 records of 36 bytes in
// pane order (server id as 32 raw bytes, all zero for an empty pane; channel u32 little-endian).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "vx/types.h"

namespace settings {

inline constexpr const char* kWindowSettingFile = "WindowSetting.cfg";
inline constexpr std::size_t kWallPanes = 36;

#pragma pack(push, 1)
struct WindowSettingRecord {
  char server_id[32];
  vx::u32 channel;
};
#pragma pack(pop)
static_assert(sizeof(WindowSettingRecord) == 36);
static_assert(offsetof(WindowSettingRecord, channel) == 32);

inline constexpr std::size_t kWindowSettingFileSize = kWallPanes * sizeof(WindowSettingRecord);

struct WindowSetting {
  std::array<WindowSettingRecord, kWallPanes> panes{};
  std::size_t records_read = 0;  // whole records the file held (at most 36)
};

inline bool IsEmptyPane(const WindowSettingRecord& r) { return r.server_id[0] == 0; }

// Whole records only: a cut-off record and anything past the 36th are left out, panes not in
// the file stay empty.
WindowSetting ParseWindowSetting(std::string_view bytes);
// A missing or unreadable file gives an empty wall.
WindowSetting ReadWindowSetting(const std::string& path);
// All 36 records (1296 bytes), replacing the file as a whole.
bool WriteWindowSetting(const std::string& path, const WindowSetting& setting);

}  // namespace settings
