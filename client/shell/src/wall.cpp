#include "wall.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace shell {

int LayoutSide(int pane_count) {
  for (int k = 1; k <= 5; ++k)
    if (k * k == pane_count) return k;
  return 6;
}

std::vector<PaneRect> WallPaneRects(int left, int top, int width, int height, int pane_count) {
  const int k = LayoutSide(pane_count);
  const double w = double(width - 2 * (k + 1)) / k, h = double(height - 2 * (k + 1)) / k;
  auto round = [](double v) { return int(v + 0.5); };
  std::vector<PaneRect> out;
  for (int i = 0; i < k * k; ++i) {
    const int c = i % k, r = i / k;
    out.push_back({left + 2 + round(c * w + 2 * c), top + 2 + round(r * h + 2 * r), round(w),
                   round(h)});
  }
  return out;
}

WindowSetting ParseWindowSetting(std::string_view bytes) {
  WindowSetting s;
  const std::size_t n = std::min<std::size_t>(bytes.size() / kWindowSettingRecordSize, kPanes);
  for (std::size_t i = 0; i < n; ++i) {
    const char* at = bytes.data() + i * kWindowSettingRecordSize;
    std::memcpy(s.panes[i].server_id.data(), at, 32);
    const auto* c = reinterpret_cast<const unsigned char*>(at + 32);
    s.panes[i].channel = std::uint32_t(c[0]) | std::uint32_t(c[1]) << 8 |
                         std::uint32_t(c[2]) << 16 | std::uint32_t(c[3]) << 24;
  }
  s.records = int(n);
  return s;
}

WindowSetting ReadWindowSetting(const std::string& path) {
  std::string bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[kWindowSettingFileSize];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, f);
    bytes.assign(buffer, got);
    std::fclose(f);
  }
  return ParseWindowSetting(bytes);
}

bool WriteWindowSetting(const std::string& path, const WindowSetting& setting) {
  std::string bytes;
  for (const auto& p : setting.panes) {
    bytes.append(p.server_id.data(), 32);
    for (int b = 0; b < 4; ++b) bytes.push_back(char(p.channel >> (8 * b) & 0xFF));
  }
  const std::string temp = path + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

}  // namespace shell
