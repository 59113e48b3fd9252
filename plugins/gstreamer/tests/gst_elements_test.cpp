// The orvi elements under stock GStreamer tools and pipelines: inspected, auto-plugged by
// decodebin and playbin, named in pipelines, and fed units directly. Their pictures equal
// ffmpeg's H.264 decoding of the same recordings; their sound passes the audio filter's checks.
// The tools run with GST_PLUGIN_PATH on the build and a private registry.
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <dlfcn.h>

#include "VexaNetClient.h"
#include "eventually.h"
#include "oracle_tool.h"
#include "plugin_fixtures.h"
#include "sim_process.h"
#include "stream_clips.h"
#include "vx/fourcc.h"


namespace {

namespace fx = plugin_fixtures;
using vx::u8;

// The environment every tool and the in-process GStreamer share; made once.
const std::string& GstEnv() {
  static const std::string env = [] {
    char registry[] = "/tmp/vx_gst_registry_XXXXXX";
    const int fd = mkstemp(registry);
    if (fd >= 0) close(fd);
    unlink(registry);
    setenv("GST_REGISTRY", registry, 1);
    // GStreamer keeps its plug-ins by their whole path.
    const std::string plugins = std::filesystem::absolute(VX_GST_PLUGIN_DIR).string();
    setenv("GST_PLUGIN_PATH", plugins.c_str(), 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    std::string e = std::string("GST_REGISTRY='") + registry + "' GST_PLUGIN_PATH='" + plugins + "' ";
#ifdef VX_GST_PRELOAD
    // The sanitized module loads into tools built without the sanitizer.
    e += "LD_PRELOAD='" VX_GST_PRELOAD "' ASAN_OPTIONS=detect_leaks=0 ";
#endif
    gst_init(nullptr, nullptr);
    return e;
  }();
  return env;
}

std::string Tool(const std::string& command, int* status = nullptr) {
  return fx::Run(GstEnv() + command + " 2>&1", status);
}

bool HaveGstTools() {
  return fx::HaveTool("gst-launch-1.0") && fx::HaveTool("gst-inspect-1.0") && fx::HaveTool("gst-discoverer-1.0") &&
         Tool("gst-inspect-1.0 asfdemux").find("asfdemux") != std::string::npos &&
         Tool("gst-inspect-1.0 avdec_h264").find("avdec_h264") != std::string::npos;
}

std::string Q(const std::string& path) { return "'" + path + "'"; }

// A file of this test process in the fixture folder (the tests run as processes side by side),
// removed when the process ends.
std::string Own(const std::string& name) {
  static struct Owned {
    std::vector<std::string> paths;
    ~Owned() {
      for (const auto& p : paths) std::remove(p.c_str());
    }
  } owned;
  const auto dot = name.rfind('.');
  const std::string path = fx::Path(name.substr(0, dot) + "_" + std::to_string(getpid()) + name.substr(dot));
  owned.paths.push_back(path);
  return path;
}

std::vector<u8> ReadFile(const std::string& path) {
  std::vector<u8> data;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    u8 buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return data;
}

struct Recording {
  std::string name, path;
  vx::u32 tag;
  std::vector<u8> audio_ref;  // ffmpeg's decoding of the audio the recording carries
  double audio_bound;
};

// The lossless QCIF clip with G.726 by the engine's coder, and with AMR-NB frames by sox, each
// 40 ms of sound with each frame.
const std::vector<Recording>& Recordings() {
  static const std::vector<Recording> all = [] {
    std::vector<Recording> r;
    const std::vector<u8> speech = fx::ReadAll("speech.raw");
    const std::vector<u8> two_seconds(speech.begin(), speech.begin() + std::min<std::size_t>(speech.size(), 32000));
    fx::AsfClip clip;
    clip.stream = "qcif.h264";
    clip.sizes = "qcif.sizes";
    clip.fourcc = vx::MakeFourCC('H', 'I', 'S', 'I');
    clip.width = 176;
    clip.height = 144;
    clip.audio_tag = 100;
    clip.audio = fx::G726Frames(two_seconds);
    clip.audio_piece = 88;
    const std::vector<u8> payload = fx::StripVoiceHeads(clip.audio);
    {
      std::FILE* f = std::fopen(Own("gst_g726.g726").c_str(), "wb");
      if (f) {
        std::fwrite(payload.data(), 1, payload.size(), f);
        std::fclose(f);
      }
    }
    fx::Run("ffmpeg -nostdin -v error -y -f g726 -code_size 2 -sample_rate 8000 -i " + Q(Own("gst_g726.g726")) +
            " -f s16le " + Q(Own("gst_g726.raw")));
    const double coded = fx::SnrDb(two_seconds, ReadFile(Own("gst_g726.raw")));
    r.push_back({"G.726", fx::WriteAsf(Own("gst_g726.asf"), clip), 100, ReadFile(Own("gst_g726.raw")), coded + 8});
    clip.audio_tag = 254;
    clip.audio = fx::AmrFrames("speech.amr");
    clip.audio.resize(std::min<std::size_t>(clip.audio.size(), 100 * 32));  // 2 s of 32-byte frames
    clip.audio_piece = 64;
    std::vector<u8> amr_ref = fx::ReadAll("speech_amr.raw");
    amr_ref.resize(std::min<std::size_t>(amr_ref.size(), 32000));
    r.push_back({"AMR", fx::WriteAsf(Own("gst_amr.asf"), clip), 254, amr_ref, 20.0});
    return r;
  }();
  return all;
}

std::vector<std::string> FfmpegH264Hashes(const std::string& recording) {
  return fx::FrameHashes(fx::Run("ffmpeg -nostdin -v error -c:v h264 -i " + Q(recording) +
                                 " -an -f framemd5 -pix_fmt yuv420p -c:v rawvideo -"));
}

std::vector<std::string> RawHashes(const std::string& raw, int width, int height) {
  return fx::FrameHashes(fx::Run("ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s " + std::to_string(width) +
                                 "x" + std::to_string(height) + " -i " + Q(raw) + " -f framemd5 -"));
}

TEST(GstElements, InspectListsBothElementsAtRankMarginal) {
  VX_NEED_ORACLE(HaveGstTools(), "the GStreamer tools with asfdemux and avdec_h264");
  int status = -1;
  const std::string plugin = Tool("gst-inspect-1.0 orvi", &status);
  ASSERT_EQ(0, status) << plugin;
  EXPECT_NE(std::string::npos, plugin.find("orvivideodec")) << plugin;
  EXPECT_NE(std::string::npos, plugin.find("orviaudiodec")) << plugin;
  EXPECT_NE(std::string::npos, plugin.find("+-- 2 elements")) << plugin;
  for (const char* element : {"orvivideodec", "orviaudiodec"})
    EXPECT_NE(std::string::npos, Tool(std::string("gst-inspect-1.0 ") + element).find("marginal (64)")) << element;
  EXPECT_EQ((std::vector<std::string>{"gst_plugin_orvi_get_desc", "gst_plugin_orvi_register"}),
            fx::Exports(VX_GST_PLUGIN_PATH));
}

// Each recording through decodebin and through the elements named: the pictures are ffmpeg's,
// the sound is the references'; the discoverer misses no plug-in.
TEST(GstElements, StockToolsPlayTheRecordings) {
  VX_NEED_ORACLE(HaveGstTools(), "the GStreamer tools with asfdemux and avdec_h264");
  VX_NEED_ORACLE(fx::Exists("qcif.h264") && fx::Exists("speech.amr"), "ffmpeg, libx264 and sox for the fixtures");
  for (const Recording& r : Recordings()) {
    SCOPED_TRACE(r.name);
    ASSERT_FALSE(r.path.empty());
    // asfdemux ends its segment at the header's play duration, the last frame's time: that
    // frame and its sound still come out whole.
    const auto expected = FfmpegH264Hashes(r.path);
    ASSERT_EQ(50u, expected.size());
    const std::size_t audio_bytes = r.audio_ref.size();
    const std::string video = Own("gst_video.yuv"), audio = Own("gst_audio.raw");
    const std::string auto_plugged = "gst-launch-1.0 -q filesrc location=" + Q(r.path) +
                                     " ! decodebin name=d d. ! queue ! video/x-raw,format=I420 ! filesink location=" +
                                     Q(video) + " d. ! queue ! audio/x-raw,format=S16LE ! filesink location=" + Q(audio);
    const std::string named = "gst-launch-1.0 -q filesrc location=" + Q(r.path) +
                              " ! asfdemux name=d d.video_0 ! queue ! orvivideodec ! video/x-raw,format=I420 ! "
                              "filesink location=" + Q(video) + " d.audio_0 ! queue ! orviaudiodec ! "
                              "audio/x-raw,format=S16LE ! filesink location=" + Q(audio);
    for (const std::string& pipeline : {auto_plugged, named}) {
      SCOPED_TRACE(pipeline);
      int status = -1;
      const std::string printed = Tool(pipeline, &status);
      ASSERT_EQ(0, status) << printed;
      EXPECT_EQ(expected, RawHashes(video, 176, 144));
      const std::vector<u8> pcm = ReadFile(audio);
      EXPECT_EQ(audio_bytes, pcm.size());
      EXPECT_GT(fx::SnrDb(r.audio_ref, pcm), r.audio_bound);
    }
    const std::string found = Tool("gst-discoverer-1.0 " + Q(r.path));
    EXPECT_EQ(std::string::npos, found.find("Missing plugins")) << found;
    EXPECT_EQ(std::string::npos, found.find("issing")) << found;
  }
}

// A live capture: devsim's channel as the device library records it (VEXANET_StartRecord, .asf).
// Empty when it could not be made.
std::string LiveCapture() {
  const std::string path = Own("gst_live.asf");
  vx::sim::PySimulator sim("devsim.py");
  void* lib = dlopen(VX_NET_SDK_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!sim.running() || !lib || vx::sim::ClipDir().empty()) return "";
  auto open_server = reinterpret_cast<decltype(VEXANET_OpenServer)*>(dlsym(lib, "VEXANET_OpenServer"));
  auto close_server = reinterpret_cast<decltype(VEXANET_CloseServer)*>(dlsym(lib, "VEXANET_CloseServer"));
  auto open = reinterpret_cast<decltype(VEXANET_OpenChannel)*>(dlsym(lib, "VEXANET_OpenChannel"));
  auto close = reinterpret_cast<decltype(VEXANET_CloseChannel)*>(dlsym(lib, "VEXANET_CloseChannel"));
  auto received = reinterpret_cast<decltype(VEXANET_GetReceivedData)*>(dlsym(lib, "VEXANET_GetReceivedData"));
  auto start = reinterpret_cast<decltype(VEXANET_StartRecord)*>(dlsym(lib, "VEXANET_StartRecord"));
  auto stop = reinterpret_cast<decltype(VEXANET_StopRecord)*>(dlsym(lib, "VEXANET_StopRecord"));
  std::string written;
  VEXANET_HANDLE server = nullptr, channel = nullptr;
  // Frames come 400 ms after the link opens, so the recording has them from the first.
  if (sim.Steer(vx::sim::StreamOrder(vx::sim::ClipDir() + "/stream.h264", 2, 1, R"(,"start_delay_ms":400)")) &&
      open_server("devsim", "127.0.0.1", uint16_t(sim.Port()), "admin", "secret", &server, 0, 0) == 0) {
    VEXANET_CHANNELREQUEST request{};
    request.size = 28;
    if (open(server, 1, &request, &channel) == 0 && start(channel, 1, 1, path.c_str(), nullptr, 0) == 0) {
      uint64_t frames = 0;
      if (vx::testing::WaitUntil([&] { return received(channel, nullptr, &frames) == 0 && frames >= 50; }, 20000))
        written = path;
      stop(channel);
    }
    if (channel) close(channel);
    close_server(server);
  }
  dlclose(lib);
  return written;
}

TEST(GstElements, ALiveCapturePlaysAsTheDevicesClip) {
  VX_NEED_ORACLE(HaveGstTools(), "the GStreamer tools with asfdemux and avdec_h264");
  const std::string capture = LiveCapture();
  ASSERT_FALSE(capture.empty());
  const auto clip = fx::FrameHashes(fx::Run("ffmpeg -nostdin -v error -i " + Q(vx::sim::ClipDir() + "/stream.h264") +
                                            " -f framemd5 -pix_fmt yuv420p -c:v rawvideo -"));
  ASSERT_EQ(50u, clip.size());
  const std::string video = Own("gst_live.yuv");
  for (const std::string& decoder : {std::string("decodebin"), std::string("asfdemux ! orvivideodec")}) {
    SCOPED_TRACE(decoder);
    int status = -1;
    const std::string printed = Tool("gst-launch-1.0 -q filesrc location=" + Q(capture) + " ! " + decoder +
                                         " ! video/x-raw,format=I420 ! filesink location=" + Q(video),
                                     &status);
    ASSERT_EQ(0, status) << printed;
    const auto got = RawHashes(video, 352, 288);
    // Consecutive frames of the clip from the key frame the recording began at (0 or 25).
    ASSERT_GE(got.size(), 20u);
    const auto first = std::find(clip.begin(), clip.end(), got.front());
    ASSERT_NE(clip.end(), first);
    ASSERT_LE(got.size(), std::size_t(clip.end() - first));
    EXPECT_EQ(std::vector<std::string>(first, first + long(got.size())), got);
  }
  const std::string found = Tool("gst-discoverer-1.0 " + Q(capture));
  EXPECT_EQ(std::string::npos, found.find("issing")) << found;
}

// The stock MPEG-4 decoder keeps its types: an XVID recording does not come to us.
TEST(GstElements, AnXvidRecordingGoesToTheStockDecoder) {
  VX_NEED_ORACLE(HaveGstTools(), "the GStreamer tools with asfdemux and avdec_h264");
  VX_NEED_ORACLE(fx::Exists("xvid.m4v"), "ffmpeg with libxvid for the fixtures");
  fx::AsfClip clip;
  clip.stream = "xvid.m4v";
  clip.sizes = "xvid.sizes";
  clip.fourcc = vx::MakeFourCC('X', 'V', 'I', 'D');
  clip.width = 352;
  clip.height = 288;
  const std::string path = fx::WriteAsf(Own("gst_xvid.asf"), clip);
  ASSERT_FALSE(path.empty());
  int status = -1;
  const std::string printed =
      Tool("gst-launch-1.0 -v filesrc location=" + Q(path) + " ! decodebin ! fakesink", &status);
  ASSERT_EQ(0, status) << printed;
  EXPECT_NE(std::string::npos, printed.find("avdec_mpeg4")) << printed;
  EXPECT_EQ(std::string::npos, printed.find("orvivideodec")) << printed;
}

// playbin with fake sinks: paused, seeked to 1 s, played to the end.
TEST(GstElements, PlaybinSeeksAndReachesTheEnd) {
  VX_NEED_ORACLE(HaveGstTools(), "the GStreamer tools with asfdemux and avdec_h264");
  VX_NEED_ORACLE(fx::Exists("qcif.h264") && fx::Exists("speech.amr"), "ffmpeg, libx264 and sox for the fixtures");
  GstEnv();
  for (const Recording& r : Recordings()) {
    SCOPED_TRACE(r.name);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    ASSERT_TRUE(playbin);
    gchar* uri = gst_filename_to_uri(r.path.c_str(), nullptr);
    GstElement* video_sink = gst_element_factory_make("fakesink", nullptr);
    GstElement* audio_sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(video_sink, "sync", FALSE, nullptr);
    g_object_set(audio_sink, "sync", FALSE, nullptr);
    g_object_set(playbin, "uri", uri, "video-sink", video_sink, "audio-sink", audio_sink, nullptr);
    g_free(uri);
    GstBus* bus = gst_element_get_bus(playbin);
    // A hang guard only: each wait is for a state the pipeline posts.
    constexpr GstClockTime kGuard = 60 * GST_SECOND;
    auto wait_for = [&](GstMessageType type) {
      GstMessage* m = gst_bus_timed_pop_filtered(bus, kGuard, GstMessageType(type | GST_MESSAGE_ERROR));
      const bool got = m && GST_MESSAGE_TYPE(m) == type;
      if (m) gst_message_unref(m);
      return got;
    };
    ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(playbin, GST_STATE_PAUSED));
    EXPECT_TRUE(wait_for(GST_MESSAGE_ASYNC_DONE));
    EXPECT_TRUE(gst_element_seek_simple(playbin, GST_FORMAT_TIME,
                                        GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), GST_SECOND));
    EXPECT_TRUE(wait_for(GST_MESSAGE_ASYNC_DONE));
    gint64 position = -1;
    EXPECT_TRUE(gst_element_query_position(playbin, GST_FORMAT_TIME, &position));
    EXPECT_GE(position, gint64(GST_SECOND) - gint64(100 * GST_MSECOND));
    std::printf("%s: at %.3f s after the seek\n", r.name.c_str(), double(position) / GST_SECOND);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    EXPECT_TRUE(wait_for(GST_MESSAGE_EOS));
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(playbin);
  }
}

// Units pushed straight into the element: CIF pictures, then D1, each size with its own caps,
// every picture its source frame (the clips are lossless); as BGRA every alpha byte is 0xFF.
TEST(GstElements, UnitsChangingSizeGiveNewCapsAndTheirOwnPictures) {
  VX_NEED_ORACLE(HaveGstTools(), "the GStreamer tools with asfdemux and avdec_h264");
  VX_NEED_ORACLE(fx::Exists("change.h264"), "ffmpeg with libx264 for the fixtures");
  GstEnv();
  const auto units = fx::Units("change.h264", "change.sizes");
  std::vector<u8> frames = fx::ReadAll("cif.yuv");
  const std::vector<u8> d1 = fx::ReadAll("d1.yuv");
  frames.insert(frames.end(), d1.begin(), d1.end());
  for (const char* format : {"I420", "BGRA"}) {
    SCOPED_TRACE(format);
    GstHarness* h = gst_harness_new("orvivideodec");
    ASSERT_TRUE(h);
    gst_harness_set_src_caps_str(h, "video/x-asf-unknown, fourcc=(uint)1230195016");
    gst_harness_set_sink_caps_str(h, (std::string("video/x-raw, format=") + format).c_str());
    for (std::size_t i = 0; i < units.size(); ++i) {
      GstBuffer* b = gst_buffer_new_memdup(units[i].data(), units[i].size());
      GST_BUFFER_PTS(b) = i * 40 * GST_MSECOND;
      ASSERT_EQ(GST_FLOW_OK, gst_harness_push(h, b));
    }
    std::vector<std::pair<int, int>> caps_sizes;
    while (GstEvent* e = gst_harness_try_pull_event(h)) {
      if (GST_EVENT_TYPE(e) == GST_EVENT_CAPS) {
        GstCaps* caps = nullptr;
        gst_event_parse_caps(e, &caps);
        int w = 0, hh = 0;
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "width", &w);
        gst_structure_get_int(gst_caps_get_structure(caps, 0), "height", &hh);
        caps_sizes.emplace_back(w, hh);
      }
      gst_event_unref(e);
    }
    EXPECT_EQ((std::vector<std::pair<int, int>>{{352, 288}, {704, 576}}), caps_sizes);
    ASSERT_EQ(12u, gst_harness_buffers_in_queue(h));
    std::size_t at = 0;
    for (int i = 0; i < 12; ++i) {
      GstBuffer* b = gst_harness_pull(h);
      const int w = i < 4 ? 352 : 704, hh = i < 4 ? 288 : 576;
      GstMapInfo map;
      ASSERT_TRUE(gst_buffer_map(b, &map, GST_MAP_READ));
      if (std::string(format) == "I420") {
        // The planes lie at GStreamer's default strides; these widths need no padding.
        const std::size_t bytes = std::size_t(w) * hh * 3 / 2;
        ASSERT_EQ(bytes, map.size);
        EXPECT_EQ(0, std::memcmp(frames.data() + at, map.data, bytes)) << "picture " << i;
        at += bytes;
      } else {
        ASSERT_EQ(std::size_t(w) * hh * 4, map.size);
        std::size_t opaque = 0;
        for (std::size_t p = 3; p < map.size; p += 4) opaque += map.data[p] == 0xFF;
        EXPECT_EQ(std::size_t(w) * hh, opaque) << "picture " << i;
      }
      gst_buffer_unmap(b, &map);
      gst_buffer_unref(b);
    }
    gst_harness_teardown(h);
  }
}

// Pushes the first `count` units, 40 ms apart from time 0; false at the first one refused.
bool PushUnits(GstHarness* h, const std::vector<std::vector<u8>>& units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    GstBuffer* b = gst_buffer_new_memdup(units[i].data(), units[i].size());
    GST_BUFFER_PTS(b) = i * 40 * GST_MSECOND;
    if (gst_harness_push(h, b) != GST_FLOW_OK) return false;
  }
  return true;
}

// A seek's flush: flush start, flush stop and a new time segment.
bool PushFlush(GstHarness* h) {
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  return gst_harness_push_event(h, gst_event_new_flush_start()) &&
         gst_harness_push_event(h, gst_event_new_flush_stop(TRUE)) &&
         gst_harness_push_event(h, gst_event_new_segment(&segment));
}

// A seek's flush in the middle of the B-frame clip: the pictures the decoder held then lie before
// the seek and never come out; the clip pushed again from its start gives each of its pictures
// once, the held ones at the end of the stream.
TEST(GstElements, AFlushDropsTheHeldPicturesAndTheEndDrainsThem) {
  VX_NEED_ORACLE(HaveGstTools(), "the GStreamer tools with asfdemux and avdec_h264");
  VX_NEED_ORACLE(fx::Exists("bframes.h264"), "ffmpeg with libx264 for the fixtures");
  GstEnv();
  const auto units = fx::Units("bframes.h264", "bframes.sizes");
  ASSERT_EQ(23u, units.size());
  GstHarness* h = gst_harness_new("orvivideodec");
  ASSERT_TRUE(h);
  gst_harness_set_src_caps_str(h, "video/x-asf-unknown, fourcc=(uint)1230195016");
  gst_harness_set_sink_caps_str(h, "video/x-raw, format=I420");
  ASSERT_TRUE(PushUnits(h, units, 10));
  const guint before = gst_harness_buffers_in_queue(h);
  EXPECT_LT(before, 10u);
  for (guint i = 0; i < before; ++i) gst_buffer_unref(gst_harness_pull(h));
  ASSERT_TRUE(PushFlush(h));
  ASSERT_TRUE(PushUnits(h, units, units.size()));
  ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
  ASSERT_EQ(guint(units.size()), gst_harness_buffers_in_queue(h));
  const std::string raw = Own("gst_flush.yuv");
  std::FILE* f = std::fopen(raw.c_str(), "wb");
  ASSERT_TRUE(f);
  GstClockTime last = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    GstBuffer* b = gst_harness_pull(h);
    // The times stay in order: each picture goes out with the oldest unit waiting.
    EXPECT_GE(GST_BUFFER_PTS(b), last) << "picture " << i;
    last = GST_BUFFER_PTS(b);
    GstMapInfo map;
    ASSERT_TRUE(gst_buffer_map(b, &map, GST_MAP_READ));
    std::fwrite(map.data, 1, map.size, f);
    gst_buffer_unmap(b, &map);
    gst_buffer_unref(b);
  }
  std::fclose(f);
  gst_harness_teardown(h);
  const std::vector<u8> md5 = fx::ReadAll("bframes.framemd5");
  EXPECT_EQ(fx::FrameHashes(std::string(md5.begin(), md5.end())), RawHashes(raw, 176, 144));
}

// MPEG-4 with B-frames: the last reference comes out at the end of the stream, so every unit
// gives its picture (as many as ffprobe counts when decoding the clip); a flush after half the
// clip drops the reference held then, and the clip pushed again gives each picture once.
TEST(GstElements, AnMpeg4StreamWithBFramesGivesEveryPictureAndAFlushNoStaleOne) {
  VX_NEED_ORACLE(HaveGstTools(), "the GStreamer tools with asfdemux and avdec_h264");
  VX_NEED_ORACLE(fx::Exists("mpeg4_bframes.m4v"), "ffmpeg for the fixtures");
  GstEnv();
  const auto units = fx::Units("mpeg4_bframes.m4v", "mpeg4_bframes.sizes");
  const std::string counted = fx::Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                      "stream=nb_read_frames -of csv=p=0 " + Q(fx::Path("mpeg4_bframes.m4v")));
  ASSERT_EQ(std::to_string(units.size()), counted.substr(0, counted.find_first_of("\r\n")));
  for (const std::size_t before_flush : {std::size_t(0), units.size() / 2}) {
    SCOPED_TRACE(testing::Message() << before_flush << " units before a flush");
    GstHarness* h = gst_harness_new("orvivideodec");
    ASSERT_TRUE(h);
    gst_harness_set_src_caps_str(h, "video/mpeg, mpegversion=(int)4, systemstream=(boolean)false");
    gst_harness_set_sink_caps_str(h, "video/x-raw, format=I420");
    if (before_flush) {
      ASSERT_TRUE(PushUnits(h, units, before_flush));
      const guint out = gst_harness_buffers_in_queue(h);
      EXPECT_LT(out, before_flush);
      for (guint i = 0; i < out; ++i) gst_buffer_unref(gst_harness_pull(h));
      ASSERT_TRUE(PushFlush(h));
    }
    ASSERT_TRUE(PushUnits(h, units, units.size()));
    EXPECT_LT(gst_harness_buffers_in_queue(h), guint(units.size()));
    ASSERT_TRUE(gst_harness_push_event(h, gst_event_new_eos()));
    ASSERT_EQ(guint(units.size()), gst_harness_buffers_in_queue(h));
    GstClockTime last = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
      GstBuffer* b = gst_harness_pull(h);
      EXPECT_EQ(std::size_t(176 * 144 * 3 / 2), gst_buffer_get_size(b)) << "picture " << i;
      EXPECT_GE(GST_BUFFER_PTS(b), last) << "picture " << i;
      last = GST_BUFFER_PTS(b);
      gst_buffer_unref(b);
    }
    gst_harness_teardown(h);
  }
}

// orviaudiodec holds only the start of a frame cut by a buffer's end: pushed in pieces that cut
// through frames, a second of G.726 comes out whole by the end of the stream, as pushed frame by
// frame; a flush drops a cut frame's start, so the stream pushed again after it comes out the same.
TEST(GstElements, TheAudioDecoderGivesEverySampleByTheEndAndAFlushDropsACutFrame) {
  VX_NEED_ORACLE(HaveGstTools(), "the GStreamer tools with asfdemux and avdec_h264");
  VX_NEED_ORACLE(fx::Exists("speech.raw"), "ffmpeg for the fixtures");
  GstEnv();
  const std::vector<u8> speech = fx::ReadAll("speech.raw");
  const std::vector<u8> frames = fx::G726Frames(std::vector<u8>(speech.begin(), speech.begin() + 16000));
  ASSERT_EQ(50u * 44, frames.size());  // 160 samples a frame: a 4-byte head and 40 bytes
  struct Run {
    std::size_t piece;
    std::size_t cut_before_flush;  // bytes of a first frame pushed before a flush; 0: no flush
  };
  auto decode = [&](const Run& run) {
    std::vector<u8> pcm;
    GstHarness* h = gst_harness_new("orviaudiodec");
    if (!h) return pcm;
    gst_harness_set_src_caps_str(h, "audio/x-asf-unknown, codec_id=(int)100, rate=(int)8000, channels=(int)1");
    auto push = [&](std::size_t from, std::size_t to) {
      for (std::size_t at = from; at < to; at += run.piece)
        gst_harness_push(h, gst_buffer_new_memdup(frames.data() + at, std::min(run.piece, to - at)));
    };
    if (run.cut_before_flush) {
      push(0, run.cut_before_flush);
      PushFlush(h);
    }
    push(0, frames.size());
    gst_harness_push_event(h, gst_event_new_eos());
    while (GstBuffer* b = gst_harness_try_pull(h)) {
      GstMapInfo map;
      if (gst_buffer_map(b, &map, GST_MAP_READ)) {
        pcm.insert(pcm.end(), map.data, map.data + map.size);
        gst_buffer_unmap(b, &map);
      }
      gst_buffer_unref(b);
    }
    gst_harness_teardown(h);
    return pcm;
  };
  const std::vector<u8> by_frame = decode({44, 0});
  ASSERT_EQ(16000u, by_frame.size());
  EXPECT_GT(fx::SnrDb(std::vector<u8>(speech.begin(), speech.begin() + 16000), by_frame), 10.0);
  for (const Run& run : {Run{30, 0}, Run{7, 0}, Run{44, 20}, Run{30, 20}}) {
    SCOPED_TRACE(testing::Message() << run.piece << "-byte pieces, " << run.cut_before_flush << " before a flush");
    EXPECT_EQ(by_frame, decode(run));
  }
}

// Recordings by the suite's own writer: a device's stream (no B-frames) and one with B-frames,
// whose last pictures the decoder still holds at the end. Every unit asfdemux hands on comes out
// of the element as a picture, in ffmpeg's order and with ffmpeg's pixels, the last ones too.
TEST(GstElements, EveryUnitTheDemuxerHandsOnComesOutAsAPicture) {
  VX_NEED_ORACLE(HaveGstTools(), "the GStreamer tools with asfdemux and avdec_h264");
  VX_NEED_ORACLE(fx::Exists("qcif.h264") && fx::Exists("bframes.h264"), "ffmpeg with libx264 for the fixtures");
  GstEnv();
  struct Case {
    const char* clip;
    std::size_t units;
  };
  for (const Case& c : {Case{"qcif", 50}, Case{"bframes", 23}}) {
    SCOPED_TRACE(c.clip);
    const std::string clip_name = c.clip;
    fx::AsfClip clip;
    clip.stream = clip_name + ".h264";
    clip.sizes = clip_name + ".sizes";
    clip.fourcc = vx::MakeFourCC('H', 'I', 'S', 'I');
    clip.width = 176;
    clip.height = 144;
    const std::string path = fx::WriteAsf(Own("gst_" + clip_name + ".asf"), clip);
    ASSERT_FALSE(path.empty());
    const std::string video = Own("gst_" + clip_name + ".yuv");
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(("filesrc location=\"" + path +
                                             "\" ! asfdemux name=d d.video_0 ! identity name=in ! orvivideodec ! "
                                             "video/x-raw,format=I420 ! identity name=out ! filesink location=\"" +
                                             video + "\"").c_str(),
                                            &error);
    ASSERT_TRUE(pipeline) << (error ? error->message : "");
    struct Counts {
      std::atomic<int> in{0}, out{0};
    } counts;
    auto count_on = [&](const char* name, std::atomic<int>* n) {
      GstElement* e = gst_bin_get_by_name(GST_BIN(pipeline), name);
      GstPad* pad = gst_element_get_static_pad(e, "src");
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER,
                        [](GstPad*, GstPadProbeInfo*, gpointer data) {
                          ++*static_cast<std::atomic<int>*>(data);
                          return GST_PAD_PROBE_OK;
                        },
                        n, nullptr);
      gst_object_unref(pad);
      gst_object_unref(e);
    };
    count_on("in", &counts.in);
    count_on("out", &counts.out);
    GstBus* bus = gst_element_get_bus(pipeline);
    ASSERT_NE(GST_STATE_CHANGE_FAILURE, gst_element_set_state(pipeline, GST_STATE_PLAYING));
    // A hang guard only: the wait is for the end the pipeline posts.
    GstMessage* m =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    ASSERT_TRUE(m);
    EXPECT_EQ(GST_MESSAGE_EOS, GST_MESSAGE_TYPE(m));
    gst_message_unref(m);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    EXPECT_EQ(int(c.units), counts.in.load());
    EXPECT_EQ(counts.in.load(), counts.out.load());
    const std::vector<u8> md5 = fx::ReadAll(clip_name + ".framemd5");
    const auto expected = fx::FrameHashes(std::string(md5.begin(), md5.end()));
    ASSERT_EQ(c.units, expected.size());
    EXPECT_EQ(expected, RawHashes(video, 176, 144));
  }
}

}  // namespace
