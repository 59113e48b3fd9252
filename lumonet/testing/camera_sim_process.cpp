/*
 * Drives a simulator process for a test and turns its growing log into per-kind event queues.
 * Commands go in through Steer, and results are read back as JSON lines from the log. NextEvent
 * polls that log from a position shared with ClearEvents, and Field and Unhex then pick values out
 * of a returned line.
 */
#include "camera_sim_process.h"

#include <algorithm>
#include <vector>

#include "vx/clock.h"

namespace lumo::testing {

std::string CameraSimProcess::Command(const std::string& json) {
  if (!sim_.Steer(json)) return "";
  if (json.find("\"pack\"") == std::string::npos) return "ack";
  // taken_ is not advanced here, so a pack line returned this way still counts as untaken for
  // NextEvent.
  const auto packs = sim_.LogWith({"{\"event\": \"pack\""});
  return packs.empty() ? "" : packs.back();
}

std::string CameraSimProcess::NextEvent(const std::string& kind, int timeout_ms) {
  const std::string tag = "{\"event\": \"" + kind + "\"";
  const vx::u32 start = vx::TickCount();
  for (;;) {
    const std::vector<std::string> lines = sim_.Log();
    std::size_t& taken = taken_[kind];
    // Each kind has its own position, so lines passed over here stay available to other kinds;
    // base_ hides cleared lines from all of them.
    for (std::size_t i = std::max(taken, base_); i < lines.size(); ++i) {
      if (lines[i].compare(0, tag.size(), tag) == 0) {
        taken = i + 1;
        return lines[i];
      }
    }
    taken = std::max(taken, base_);
    // Checked after a scan, so a timeout of 0 still looks once; the unsigned difference survives
    // the tick count wrapping.
    if (vx::TickCount() - start >= static_cast<vx::u32>(timeout_ms)) return "";
    vx::SleepMs(5);
  }
}

void CameraSimProcess::ClearEvents() { base_ = sim_.Log().size(); }

std::string CameraSimProcess::Field(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\": ";
  std::size_t p = line.find(tag);
  if (p == std::string::npos) return "";
  p += tag.size();
  if (line[p] != '"') {
    int depth = 0;
    std::size_t e = p;
    for (; e < line.size(); ++e) {
      const char c = line[e];
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') {
        // This bracket closes the enclosing object: "80}" gives 80, while "[1, 2], " keeps its
        // inner comma.
        if (depth == 0) break;
        --depth;
      }
      if (c == ',' && depth == 0) break;
    }
    return line.substr(p, e - p);
  }
  std::string out;
  for (std::size_t i = p + 1; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    const char e = line[++i];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // The simulator writes ASCII JSON: \u00XX for the bytes it logs as Latin-1 (kept as
        // bytes), higher code points as UTF-8.
        const unsigned v = std::stoul(line.substr(i + 1, 4), nullptr, 16);
        if (v < 0x100) {
          out += static_cast<char>(v);
        } else if (v < 0x800) {
          out += static_cast<char>(0xC0 | (v >> 6));
          out += static_cast<char>(0x80 | (v & 0x3F));
        } else {
          // For example, 20AC becomes the bytes E2 82 AC.
          out += static_cast<char>(0xE0 | (v >> 12));
          out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (v & 0x3F));
        }
        // Stops on the last hex digit; the loop's own increment steps past it.
        i += 4;
        break;
      }
      default: out += e;
    }
  }
  return out;
}

std::string CameraSimProcess::Unhex(const std::string& hex) {
  std::string out;
  // An odd last digit is ignored.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace lumo::testing
