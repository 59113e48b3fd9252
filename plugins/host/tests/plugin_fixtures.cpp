#include "plugin_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>

namespace plugin_fixtures {

std::string Run(const std::string& command, int* status) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return out;
  }
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

const std::string& Dir() {
  static const std::string dir = [] {
    const std::string folder = VX_PLUGIN_FIXTURE_DIR;
    int status = 0;
    Run(std::string("'") + VX_PLUGIN_FIXTURE_SCRIPT + "' '" + folder + "' '" + VX_SOURCE_ROOT + "' 1>&2", &status);
    return status == 0 ? folder : std::string();
  }();
  return dir;
}

std::string Path(const std::string& name) { return Dir() + "/" + name; }

bool Exists(const std::string& name) {
  struct stat st{};
  return !Dir().empty() && stat(Path(name).c_str(), &st) == 0;
}

std::vector<vx::u8> ReadAll(const std::string& name) {
  std::ifstream file(Path(name), std::ios::binary);
  return std::vector<vx::u8>(std::istreambuf_iterator<char>(file), {});
}

std::vector<std::vector<vx::u8>> Units(const std::string& stream, const std::string& sizes) {
  const std::vector<vx::u8> data = ReadAll(stream);
  std::ifstream list(Path(sizes));
  std::vector<std::vector<vx::u8>> units;
  std::size_t at = 0, size = 0;
  while (list >> size && at + size <= data.size()) {
    units.emplace_back(data.begin() + at, data.begin() + at + size);
    at += size;
  }
  return units;
}

std::vector<std::string> FrameHashes(const std::string& text) {
  std::vector<std::string> hashes;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    const auto comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    std::string hash = line.substr(comma + 1);
    hash.erase(0, hash.find_first_not_of(' '));
    hashes.push_back(hash);
  }
  return hashes;
}

RgbDistance CompareBgr(const vx::u8* ours, const vx::u8* theirs, std::size_t pixels, int bytes_per_pixel) {
  RgbDistance d;
  for (std::size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int k = 0; k < 3; ++k)
      worst = std::max(worst, std::abs(int(ours[i * bytes_per_pixel + k]) - int(theirs[i * bytes_per_pixel + k])));
    d.worst = std::max(d.worst, worst);
    d.over_two += worst > 2;
  }
  return d;
}

bool HaveTool(const char* tool) {
  int status = 0;
  Run(std::string("command -v ") + tool + " >/dev/null 2>&1", &status);
  return status == 0;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(line);
  return lines;
}

std::vector<std::string> Needed(const std::string& module) {
  return Lines(Run("readelf -d '" + module + "' | sed -n 's/.*Shared library: \\[\\(.*\\)\\]/\\1/p'"));
}

std::vector<std::string> Exports(const std::string& module) {
  return Lines(Run("nm -D --defined-only '" + module + "' | awk '{print $3}' | sort"));
}

bool AnyStartsWith(const std::vector<std::string>& names, const std::string& prefix) {
  for (const std::string& n : names)
    if (n.rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace plugin_fixtures
