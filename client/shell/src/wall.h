// The wall's arithmetic and its saved assignment: pane rectangles of a layout and the 36
// records of WindowSetting.cfg.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

constexpr int kPanes = 36;

struct PaneRect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PaneRect&) const = default;
};

// Panes per side of a pane count: 1..5 for 1, 4, 9, 16, 25, else 6.
int LayoutSide(int pane_count);
// The rectangles of the k x k panes of the wall (left, top, width W, height H): cells of
// (W - 2(k + 1)) / k by (H - 2(k + 1)) / k with 2-pixel gaps, rounded half up.
std::vector<PaneRect> WallPaneRects(int left, int top, int width, int height, int pane_count);

// One pane of WindowSetting.cfg: the server's 32-byte id (all zero: empty) and the channel.
struct WindowSettingRecord {
  std::array<char, 32> server_id{};
  std::uint32_t channel = 0;
  bool Empty() const { return server_id[0] == 0; }
};
constexpr std::size_t kWindowSettingRecordSize = 36;
constexpr std::size_t kWindowSettingFileSize = kPanes * kWindowSettingRecordSize;

struct WindowSetting {
  std::array<WindowSettingRecord, kPanes> panes{};
  int records = 0;  // whole records read; panes beyond them are left empty
};
// Whole 36-byte records only; a cut-off tail is ignored; at most 36 records.
WindowSetting ParseWindowSetting(std::string_view bytes);
// Missing or unreadable: no records.
WindowSetting ReadWindowSetting(const std::string& path);
// The 1296 bytes, written to a temporary file and renamed over the old one. False keeps it.
bool WriteWindowSetting(const std::string& path, const WindowSetting& setting);

}  // namespace shell
