// The simulator's golden blocks by record name (tests/sim/vexaparams.py run as a program); empty
// when python3 cannot run it.
#pragma once

#include <cstdio>
#include <map>
#include <string>

namespace devparams {

inline std::map<std::string, std::string> Golden() {
  std::map<std::string, std::string> blocks;
  FILE* p = ::popen((std::string("python3 ") + VX_VEXAPARAMS).c_str(), "r");
  if (!p) return blocks;
  char line[4096];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    const auto eq = s.find('=');
    if (eq == std::string::npos) continue;
    std::string bytes;
    for (std::size_t i = eq + 1; i + 1 < s.size(); i += 2) bytes += char(std::stoi(s.substr(i, 2), nullptr, 16));
    blocks[s.substr(0, eq)] = bytes;
  }
  ::pclose(p);
  return blocks;
}

}  // namespace devparams
