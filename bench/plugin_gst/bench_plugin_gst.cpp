// The suite's H.264 recording through GStreamer: asfdemux ! orvivideodec against the same
// stream as video/x-h264 through h264parse ! avdec_h264 (one thread, as our decoder), both
// into I420 and a fake sink, in alternating pairs; wall time from start to the end of stream.
#include <gst/gst.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "files/media_file.h"
#include "files/media_file_factory.h"
#include "timing/paired.h"
#include "vx/fourcc.h"

namespace {

const std::string kDir = VX_BENCH_CLIP_DIR;

bool Shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::vector<std::vector<unsigned char>> Units(const std::string& stream, const std::string& sizes) {
  std::ifstream in(stream, std::ios::binary), list(sizes);
  const std::vector<unsigned char> data(std::istreambuf_iterator<char>(in), {});
  std::vector<std::vector<unsigned char>> units;
  std::size_t at = 0, n = 0;
  while (list >> n && at + n <= data.size()) {
    units.emplace_back(data.begin() + long(at), data.begin() + long(at + n));
    at += n;
  }
  return units;
}

bool IsKey(const std::vector<unsigned char>& u) {
  for (std::size_t i = 0; i + 3 < u.size(); ++i)
    if (u[i] == 0 && u[i + 1] == 0 && u[i + 2] == 1 && (u[i + 3] & 0x1F) == 5) return true;
  return false;
}

// A D1 clip of 10 s as the devices code it, and the engine's .asf of it.
bool MakeClip(std::size_t* frames) {
  const std::string h264 = kDir + "/gst_d1.h264", sizes = kDir + "/gst_d1.sizes", asf = kDir + "/gst_d1.asf";
  if (!Shell("test -s '" + asf + "' || (ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=704x576:rate=25 -t 10 "
             "-c:v libx264 -bf 0 -g 25 -b:v 2M -pix_fmt yuv420p -x264-params aud=1 -f h264 '" + h264 +
             "' && ffprobe -v error -show_packets -show_entries packet=size -of csv=p=0 '" + h264 + "' > '" + sizes +
             "')"))
    return false;
  const auto units = Units(h264, sizes);
  *frames = units.size();
  std::ifstream existing(asf);
  if (existing.good()) return true;
  std::unique_ptr<vx::CMediaFile> writer(vx::CreateMediaFile(vx::MediaFileKind::kAsf, nullptr));
  vx::AvFormat format{};
  format.video_fourcc = vx::MakeFourCC('H', 'I', 'S', 'I');
  format.width = 704;
  format.height = 576;
  format.frame_rate = 25;
  char name[vx::kMediaNameSize] = {};
  if (!writer || writer->SetStreams(&format) != 0 || writer->OpenWrite(1, asf.c_str(), name) != 0) return false;
  vx::u32 timestamp = 1000;
  for (const auto& u : units) {
    if (writer->WriteFrame(u.data(), vx::u32(u.size()), nullptr, 0, timestamp, IsKey(u), 704, 576) != 0) return false;
    timestamp += 40;
  }
  return writer->CloseWrite() == 0;
}

// Seconds from PLAYING to the end of stream; 0 on an error.
double RunPipeline(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (!pipeline) {
    std::fprintf(stderr, "%s: %s\n", description.c_str(), error ? error->message : "?");
    if (error) g_error_free(error);
    return 0;
  }
  GstBus* bus = gst_element_get_bus(pipeline);
  const auto start = std::chrono::steady_clock::now();
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstMessage* m = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                             GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  const bool ended = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
  if (m) gst_message_unref(m);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
  return ended ? took.count() : 0;
}

}  // namespace

int main() {
  // A registry of the bench's own, scanned in this process: a scanner child would not load a
  // sanitized element, and a stale registry would hide a rebuilt one.
  const std::string registry = kDir + "/gst_registry.bin";
  std::remove(registry.c_str());
  setenv("GST_REGISTRY", registry.c_str(), 1);
  setenv("GST_REGISTRY_FORK", "no", 1);
  setenv("GST_PLUGIN_PATH", VX_GST_PLUGIN_DIR, 1);
  gst_init(nullptr, nullptr);
  std::size_t frames = 0;
  if (!MakeClip(&frames)) {
    std::fprintf(stderr, "cannot make the D1 clip with ffmpeg\n");
    return 1;
  }
  const std::string ours = "filesrc location=" + kDir + "/gst_d1.asf ! asfdemux ! orvivideodec ! "
                           "video/x-raw,format=I420 ! fakesink sync=false";
  const std::string peer = "filesrc location=" + kDir + "/gst_d1.h264 ! h264parse ! avdec_h264 max-threads=1 ! "
                           "video/x-raw,format=I420 ! fakesink sync=false";
  std::vector<double> ours_s, peer_s;
  const double load_before = vx::bench::LoadAverage();
  // Frames per second of each side; their ratio is ours / avdec_h264.
  const auto ratios = vx::bench::AlternatedRatios(
      vx::bench::Pairs(),
      [&] {
        const double s = RunPipeline(ours);
        ours_s.push_back(s);
        return s > 0 ? double(frames) / s : 0;
      },
      [&] {
        const double s = RunPipeline(peer);
        peer_s.push_back(s);
        return s > 0 ? double(frames) / s : 0;
      });
  const double load_after = vx::bench::LoadAverage();
  for (const double s : ours_s)
    if (s <= 0) {
      std::fprintf(stderr, "asfdemux ! orvivideodec did not play the clip to its end\n");
      return 1;
    }
  const auto o = vx::bench::SpreadOf(ours_s), p = vx::bench::SpreadOf(peer_s);
  std::printf("D1 H.264, %zu frames, load %.2f..%.2f\n", frames, load_before, load_after);
  std::printf("  asfdemux ! orvivideodec    %.3f s (min %.3f, max %.3f)\n", o.median, o.min, o.max);
  std::printf("  h264parse ! avdec_h264     %.3f s (min %.3f, max %.3f)\n", p.median, p.min, p.max);
  vx::bench::PrintRatio("GStreamer D1 H.264 frames/s orvivideodec/avdec_h264 (>1: ours faster; target >= 0.9)", ratios);
  return 0;
}
