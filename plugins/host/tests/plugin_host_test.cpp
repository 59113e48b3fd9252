// vexa-plugin-host decodes the suite's recordings through each video plug-in into the frames
// ffmpeg's H.264 decoder makes of the same stream.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "oracle_tool.h"
#include "plugin_fixtures.h"
#include "vx/fourcc.h"

namespace {

namespace fx = plugin_fixtures;

// The D1 clip as an .asf by the engine's writer; the file's name.
std::string WriteAsf(const std::string& stem) {
  fx::AsfClip clip;
  clip.stream = "d1.h264";
  clip.sizes = "d1.sizes";
  clip.fourcc = vx::MakeFourCC('H', 'I', 'S', 'I');
  clip.width = 704;
  clip.height = 576;
  return fx::WriteAsf(stem, clip);
}

TEST(PluginHost, DecodesRecordingsThroughEachModuleIntoFfmpegsFrames) {
  VX_NEED_ORACLE(fx::Exists("d1.vxr"), "ffmpeg with libx264 for the fixtures");
  const auto expected = fx::FrameHashes(fx::Run("cat '" + fx::Path("d1.framemd5") + "'"));
  ASSERT_EQ(8u, expected.size());
  // The later steps use the name the writer gives back, not the path passed in.
  const std::string asf = WriteAsf(fx::Path("host_d1.asf"));
  ASSERT_FALSE(asf.empty());
  // Two recordings through two modules make four runs. They share one output file, so each run's
  // pictures are hashed before the next run writes.
  for (const std::string& recording : {asf, fx::Path("d1.vxr")})
    for (const char* module : {"--filter " VX_VIDEO_FILTER_PATH, "--codec " VX_VIDEO_CODEC_PATH}) {
      SCOPED_TRACE(recording + " " + module);
      const std::string out = fx::Path("host_out.yuv");
      int status = -1;
      // The variable is removed from the host's environment, so a registry set by UseTempRegistry
      // or the calling shell cannot affect the run.
      const std::string printed = fx::Run(std::string("env -u VX_PLUGIN_REGISTRY '") + VX_PLUGIN_HOST_PATH + "' " +
                                          module + " --format I420 '" + recording + "' '" + out + "'", &status);
      ASSERT_EQ(0, status);
      EXPECT_EQ("8\n", printed);
      // Raw video has no header, so ffmpeg must be told the layout and size; a wrong size would
      // cut the frames elsewhere and change every hash.
      const auto got = fx::FrameHashes(fx::Run("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s 704x576 -i '" +
                                               out + "' -f framemd5 -"));
      EXPECT_EQ(expected, got);
    }
}

// Each command must end with a nonzero status: no arguments, a recording that does not exist, and
// a codec and a filter named together.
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
