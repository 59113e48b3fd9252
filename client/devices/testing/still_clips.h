// Still pictures as H.264 clips for the simulated devices, made once per build by ffmpeg.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>

namespace devices::testing {

inline std::string Clips() {
  const std::string dir =
      std::string(std::getenv("VX_BINARY_DIR") ? std::getenv("VX_BINARY_DIR") : "/tmp") +
      "/tests/stills";
  std::filesystem::create_directories(dir);
  return dir;
}

// A lavfi source's still picture as an H.264 clip (10 frames, a key frame every 5). intra: every
// frame a key frame of one fixed quantiser, so that every frame decodes to the same picture.
inline std::string StillClip(const std::string& source, int width = 352, int height = 288,
                             bool intra = false) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const std::string clip = Clips() + "/" + source +
                           (width == 352 && height == 288 ? "" : "_" + size) +
                           (intra ? "_intra" : "") + ".h264";
  if (!std::filesystem::exists(clip)) {
    // Test processes run side by side: each writes a part of its own and renames it into place,
    // which is atomic, so no process reads another's half-written clip or loses its part.
    const std::string part = clip + "." + std::to_string(::getpid()) + ".part";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i " + source + "=size=" + size +
                            ":rate=25 -frames 10 -c:v libx264 -bf 0 " +
                            (intra ? "-g 1 -qp 20 " : "-g 5 ") +
                            "-x264-params aud=1 -pix_fmt yuv420p -f h264 '" + part +
                            "' && mv -f '" + part + "' '" + clip + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
  return clip;
}

// ffmpeg's decode of the clip's first frame, scaled (bilinear) to w x h, as RGB32.
inline QImage Reference(const std::string& clip, int w, int h) {
  static std::map<std::tuple<std::string, int, int>, QImage> cache;
  auto key = std::make_tuple(clip, w, h);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  // Per process, for the same reason as the clips' parts, and gone once read (the cache holds it).
  const std::string png = Clips() + "/ref_" + std::to_string(::getpid()) + "_" + std::to_string(w) +
                          "x" + std::to_string(h) + "_" +
                          std::filesystem::path(clip).stem().string() + ".png";
  const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + clip +
                          "' -frames 1 -vf scale=" + std::to_string(w) + ":" + std::to_string(h) +
                          ":flags=bilinear '" + png + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  QImage img(QString::fromStdString(png));
  std::filesystem::remove(png);
  img = img.convertToFormat(QImage::Format_RGB32);
  cache[key] = img;
  return img;
}

}  // namespace devices::testing
