// ffmpeg as the reference reader of streams and record files: the checksum of every packet it
// copies out of a file (framemd5 of a stream copy), or of every picture it decodes, in order.
#pragma once

#include <string>
#include <vector>

#include "command_output.h"

namespace vx::testing {

// format empty: ffmpeg probes the file; decode: checksums of the decoded pictures instead.
inline std::vector<std::string> FrameMd5(const std::string& file, const std::string& format = "",
                                         bool decode = false) {
  const std::string in = format.empty() ? "" : "-f " + format + " ";
  const std::string out = CommandOutput("ffmpeg -nostdin -v error " + in + "-i '" + file + "' " +
                                        (decode ? "" : "-c copy ") + "-f framemd5 - 2>/dev/null");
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

inline std::vector<std::string> FfmpegCopyMd5s(const std::string& file) { return FrameMd5(file); }

}  // namespace vx::testing
