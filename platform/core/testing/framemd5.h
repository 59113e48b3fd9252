// ffmpeg as the reference reader of record files: the checksum of every packet it copies out
// of a file (framemd5 of a stream copy), in order.
#pragma once

#include <string>
#include <vector>

#include "command_output.h"

namespace vx::testing {

inline std::vector<std::string> FfmpegCopyMd5s(const std::string& file) {
  const std::string out =
      CommandOutput("ffmpeg -nostdin -v error -i '" + file + "' -c copy -f framemd5 - 2>/dev/null");
  std::vector<std::string> md5s;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (!line.empty() && line[0] != '#') md5s.push_back(line.substr(line.rfind(',') + 2));
    at = end + 1;
  }
  return md5s;
}

}  // namespace vx::testing
