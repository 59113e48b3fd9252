// vexa-plugin-host decodes the suite's recordings through each video plug-in into the frames
// ffmpeg's H.264 decoder makes of the same stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "oracle_tool.h"
#include "plugin_fixtures.h"
#include "vx/fourcc.h"

namespace {

namespace fx = plugin_fixtures;

bool IsKey(const std::vector<vx::u8>& unit) {
  for (std::size_t i = 0; i + 3 < unit.size(); ++i)
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) return true;
  return false;
}

// The D1 clip as an .asf by the engine's writer; the file's name.
std::string WriteAsf(const std::string& stem) {
  std::unique_ptr<vx::CMediaFile> writer(vx::CreateMediaFile(vx::MediaFileKind::kAsf, nullptr));
  vx::AvFormat format{};
  format.video_fourcc = vx::MakeFourCC('H', 'I', 'S', 'I');
  format.width = 704;
  format.height = 576;
  format.frame_rate = 25;
  char name[vx::kMediaNameSize] = {};
  if (!writer || writer->SetStreams(&format) != 0 || writer->OpenWrite(1, stem.c_str(), name) != 0) return "";
  vx::u32 timestamp = 1000;
  for (const auto& unit : fx::Units("d1.h264", "d1.sizes")) {
    if (writer->WriteFrame(unit.data(), vx::u32(unit.size()), nullptr, 0, timestamp, IsKey(unit), 704, 576) != 0)
      return "";
    timestamp += 40;
  }
  return writer->CloseWrite() == 0 ? name : "";
}

TEST(PluginHost, DecodesRecordingsThroughEachModuleIntoFfmpegsFrames) {
  VX_NEED_ORACLE(fx::Exists("d1.vxr"), "ffmpeg with libx264 for the fixtures");
  const auto expected = fx::FrameHashes(fx::Run("cat '" + fx::Path("d1.framemd5") + "'"));
  ASSERT_EQ(8u, expected.size());
  const std::string asf = WriteAsf(fx::Path("host_d1.asf"));
  ASSERT_FALSE(asf.empty());
  for (const std::string& recording : {asf, fx::Path("d1.vxr")})
    for (const char* module : {"--filter " VX_VIDEO_FILTER_PATH, "--codec " VX_VIDEO_CODEC_PATH}) {
      SCOPED_TRACE(recording + " " + module);
      const std::string out = fx::Path("host_out.yuv");
      int status = -1;
      const std::string printed = fx::Run(std::string("env -u VX_PLUGIN_REGISTRY '") + VX_PLUGIN_HOST_PATH + "' " +
                                          module + " --format I420 '" + recording + "' '" + out + "'", &status);
      ASSERT_EQ(0, status);
      EXPECT_EQ("8\n", printed);
      const auto got = fx::FrameHashes(fx::Run("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s 704x576 -i '" +
                                               out + "' -f framemd5 -"));
      EXPECT_EQ(expected, got);
    }
}

TEST(PluginHost, RefusesWhatItCannotRead) {
  int status = 0;
  fx::Run(std::string("'") + VX_PLUGIN_HOST_PATH + "' 2>/dev/null", &status);
  EXPECT_NE(0, status);
  fx::Run(std::string("'") + VX_PLUGIN_HOST_PATH + "' --codec " VX_VIDEO_CODEC_PATH " /nonexistent.vxr /dev/null 2>/dev/null", &status);
  EXPECT_NE(0, status);
  fx::Run(std::string("'") + VX_PLUGIN_HOST_PATH + "' --codec x --filter y a b 2>/dev/null", &status);
  EXPECT_NE(0, status);
}

}  // namespace
