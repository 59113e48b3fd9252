// Both video plug-ins, through their entry points, against libavcodec (one thread, low delay)
// followed by libswscale, on the same H.264 clips: 704 x 576 and 1920 x 1080 into I420 and RGB32.
// Median frames/s of 5 interleaved runs (one in a smoke) with min and max, the ratio to the peer, the load
// average while they ran, and the C++ allocations per frame in steady state (after the first
// 10 frames). Clips are made with ffmpeg and libx264 (100 frames, no B pictures).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "counted_new.h"
#include "host/graph.h"
#include "host/icm_caller.h"
#include "timing/paired.h"

namespace {

// Grows for the whole process and is never reset. Driver and Filter read it once at their tenth
// frame and subtract, so loading, setup and earlier runs do not count.
std::atomic<long> g_news{0};
using Clock = std::chrono::steady_clock;
using namespace shim;

// One coded clip cut into access units in stream order, made once per size and then only read by
// the three sides, so they all decode the same bytes.
struct Clip {
  int width, height;
  std::vector<std::vector<u8>> units;  // each with libavcodec's padding behind it
};

// Returns what the command writes to standard output. Its exit status is dropped and a failed
// popen gives an empty string, so the caller has to judge the text: MakeClip ends up with no units
// and returns false.
std::string Output(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char b[4096];
  std::size_t n;
  while ((n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
  pclose(p);
  return out;
}

// Encodes only when the file is not there yet. The file name carries the width alone, so two clips
// of one width but different heights would share a file.
bool MakeClip(int width, int height, Clip* clip) {
  const std::string path = std::string(VX_BENCH_CLIP_DIR) + "/plugin_" + std::to_string(width) + ".h264";
  if (!std::ifstream(path)) {
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(width) + "x" +
                             std::to_string(height) + ":rate=25 -frames 100 -c:v libx264 -bf 0 -g 25 "
                             "-pix_fmt yuv420p -f h264 '" + path + "'";
    if (std::system(make.c_str()) != 0) return false;
  }
  std::ifstream in(path, std::ios::binary);
  const std::vector<u8> data{std::istreambuf_iterator<char>(in), {}};
  // Access units as ffprobe's demuxer cuts them.
  const std::string sizes = Output("ffprobe -v error -show_packets -show_entries packet=size -of csv=p=0 '" + path + "'");
  std::size_t at = 0;
  // One decimal number per line. "5120\n830\n" gives a unit of bytes 0 to 5119 and one of 5120 to
  // 5949. Text that is no number ends the loop with the units cut so far.
  for (const char* p = sizes.c_str(); *p;) {
    char* end = nullptr;
    const long size = std::strtol(p, &end, 10);
    if (end == p) break;
    p = *end ? end + 1 : end;
    // A size that is not positive or reaches past the end of the file rejects the clip, before the
    // iterators below could run out of the data.
    if (size <= 0 || at + std::size_t(size) > data.size()) return false;
    std::vector<u8> unit(data.begin() + at, data.begin() + at + size);
    // Growing writes zeros behind the unit and shrinking keeps the capacity. So size() is the
    // coded size, while the decoder's reads past the end still land in memory the vector owns.
    unit.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    unit.resize(std::size_t(size));
    // The move hands over the same buffer. A copy would allocate for size() alone and lose the
    // padding.
    clip->units.push_back(std::move(unit));
    at += std::size_t(size);
  }
  clip->width = width;
  clip->height = height;
  return !clip->units.empty();
}

struct Run {
  double fps;
  double news_per_frame;
};

// Opens a new decoder for each run, outside the timed part. Pictures received are counted, not
// packets sent, and the allocation figure stays 0 because it is not measured here.
Run Peer(const Clip& clip, bool rgb) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Source and target sizes are equal, so this only converts or copies. BGRA is the byte order of
  // RGB32 in memory.
  SwsContext* sws = sws_getContext(clip.width, clip.height, AV_PIX_FMT_YUV420P, clip.width, clip.height,
                                   rgb ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr);
  // Four bytes a pixel fit RGB32, and I420 needs only one and a half.
  std::vector<u8> out(std::size_t(clip.width) * clip.height * 4);
  // I420 planes lie back to back: for 704 x 576, Y is at 0, U at 405504 and V at 506880. RGB32
  // uses only the first plane.
  u8* planes[3] = {out.data(), out.data() + clip.width * clip.height, out.data() + clip.width * clip.height * 5 / 4};
  int pitches[3] = {rgb ? clip.width * 4 : clip.width, clip.width / 2, clip.width / 2};
  long frames = 0;
  const auto start = Clock::now();
  for (const auto& unit : clip.units) {
    packet->data = const_cast<u8*>(unit.data());
    packet->size = int(unit.size());
    avcodec_send_packet(ctx, packet);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      sws_scale(sws, frame->data, frame->linesize, 0, clip.height, planes, pitches);
      ++frames;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return {frames / seconds, 0};
}

// The driver is loaded by the first call and stays loaded for later runs; the codec instance is
// new each time.
Run Driver(const Clip& clip, bool rgb) {
  static host::IcmDriver driver(VX_VIDEO_CODEC_PATH);
  host::IcmCodec codec(driver, ICTYPE_VIDEO, vx::MakeFourCC('H', 'I', 'S', 'I'));
  BITMAPINFOHEADER in{40, clip.width, clip.height, 1, 0, vx::MakeFourCC('H', 'I', 'S', 'I')};
  // A negative height asks for RGB rows from the top down, the order the peer writes. I420 has 12
  // bits a pixel and keeps a positive height.
  BITMAPINFOHEADER out{40, clip.width, rgb ? -clip.height : clip.height, 1, u16(rgb ? 32 : 12),
                       rgb ? BI_RGB : vx::MakeFourCC('I', '4', '2', '0')};
  codec.DecompressQuery(&in, &out);
  codec.DecompressBegin(&in, &out);
  std::vector<u8> picture(std::size_t(clip.width) * clip.height * 4);
  long frames = 0, news = 0;
  const auto start = Clock::now();
  for (auto& unit : clip.units) {
    // With 100 frames the count then covers the last 90, which is the divisor below. A run must
    // therefore decode more than 10 frames.
    if (frames == 10) news = g_news;
    in.biSizeImage = u32(unit.size());
    if (codec.Decompress(&in, unit.data(), &out, picture.data()) == ICERR_OK) ++frames;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Read before DecompressEnd, so teardown does not count.
  news = g_news - news;
  codec.DecompressEnd();
  return {frames / seconds, double(news) / double(frames - 10)};
}

// Runs the filter between a source and a renderer in a graph. Building and connecting it come
// before the clock starts.
Run Filter(const Clip& clip, bool rgb) {
  static host::FilterModule module(VX_VIDEO_FILTER_PATH);
  CMediaType type;
  type.majortype = MEDIATYPE_Video;
  type.subtype = FourCCGuid("HISI");
  type.formattype = FORMAT_VideoInfo;
  type.AllocFormat(sizeof(VIDEOINFOHEADER));
  reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader = {40, clip.width, clip.height, 1, 0,
                                                                   vx::MakeFourCC('H', 'I', 'S', 'I')};
  ComPtr<host::CGraph> graph(new host::CGraph);
  ComPtr<host::CSourceFilter> source(new host::CSourceFilter(type, Guid{0x56780400, 0, 0, {}}));
  ComPtr<host::CRendererFilter> renderer(new host::CRendererFilter(
      host::CRendererFilter::Mode::kAccept, rgb ? MEDIASUBTYPE_RGB32 : FourCCGuid("I420"), FORMAT_VideoInfo));
  renderer->SetKeep(false);
  IBaseFilter* made = nullptr;
  module.CreateFilter(FourCCGuid("hisi"), &made);
  ComPtr<IBaseFilter> filter;
  filter.Attach(made);
  graph->AddFilter(source.get(), u"s");
  graph->AddFilter(filter.get(), u"f");
  graph->AddFilter(renderer.get(), u"r");
  graph->Connect(source.get(), 0, filter.get(), 0, &type);
  graph->Connect(filter.get(), 1, renderer.get(), 0);
  graph->Run();
  long frames = 0, news = 0;
  const auto start = Clock::now();
  for (const auto& unit : clip.units) {
    // The snapshot needs the renderer's count to read exactly 10 after some delivery. If it jumped
    // past that, news would stay 0 and the difference would take in everything allocated since the
    // process started.
    if (frames == 10) news = g_news;
    host::CSourceFilter::Sample s{unit.data(), unit.size()};
    source->Deliver(s);
    frames = renderer->FrameCount();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  news = g_news - news;
  graph->Clear();
  return {frames / seconds, double(news) / double(frames - 10)};
}

struct Stats {
  double median, min, max, news;
};

// Takes a copy because it sorts, and needs at least one run. Of five runs index 2 is the median;
// the allocation figure comes from that same run and is not a median of its own.
Stats Of(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.fps < b.fps; });
  return {runs[runs.size() / 2].fps, runs.front().fps, runs.back().fps, runs[runs.size() / 2].news_per_frame};
}

}  // namespace

// Counts calls, not bytes. It must not allocate, or it would call itself.
void vx::testing::OnNew(std::size_t) { ++g_news; }

int main() {
  for (auto [w, h] : {std::pair{704, 576}, std::pair{1920, 1080}}) {
    Clip clip;
    if (!MakeClip(w, h, &clip)) {
      std::fprintf(stderr, "cannot make the %dx%d clip with ffmpeg\n", w, h);
      return 1;
    }
    for (bool rgb : {false, true}) {
      std::vector<Run> peer, driver, filter;
      std::vector<double> driver_ratios, filter_ratios;
      const double load_before = vx::bench::LoadAverage();
      // Five rounds (or VX_BENCH_PAIRS), one in a smoke.
      for (int round = 0; round < vx::bench::Pairs(); ++round) {
        // The three sides run back to back, so a change in machine load tends to touch a whole
        // round, and each ratio compares runs of the same round.
        peer.push_back(Peer(clip, rgb));
        driver.push_back(Driver(clip, rgb));
        filter.push_back(Filter(clip, rgb));
        if (peer.back().fps > 0) {
          driver_ratios.push_back(driver.back().fps / peer.back().fps);
          filter_ratios.push_back(filter.back().fps / peer.back().fps);
        }
      }
      const double load_after = vx::bench::LoadAverage();
      const Stats p = Of(peer), d = Of(driver), f = Of(filter);
      std::printf("%dx%d %s, %zu frames, load %.2f..%.2f\n", w, h, rgb ? "RGB32" : "I420", clip.units.size(),
                  load_before, load_after);
      std::printf("  libavcodec+swscale %7.1f frames/s (min %.1f, max %.1f)\n", p.median, p.min, p.max);
      // This ratio divides the medians, while PrintRatio gets the per-round ratios, so they can
      // differ. Peer 100, 110, 120 and driver 99, 88, 120 give 99 / 110 = 0.9 here, but rounds of
      // 0.99, 0.8 and 1.0.
      std::printf("  driver             %7.1f frames/s (min %.1f, max %.1f)  ratio %.3f  news/frame %.2f\n",
                  d.median, d.min, d.max, d.median / p.median, d.news);
      std::printf("  filter             %7.1f frames/s (min %.1f, max %.1f)  ratio %.3f  news/frame %.2f\n",
                  f.median, f.min, f.max, f.median / p.median, f.news);
      const std::string what = std::to_string(w) + "x" + std::to_string(h) + (rgb ? " RGB32" : " I420");
      vx::bench::PrintRatio("video driver " + what + " frames/s ours/libavcodec+swscale (>1: ours faster; target >= 0.9)",
                            driver_ratios);
      vx::bench::PrintRatio("video filter " + what + " frames/s ours/libavcodec+swscale (>1: ours faster; target >= 0.9)",
                            filter_ratios);
    }
  }
  // Printed for the reader only: a missed target does not change the exit status.
  std::printf("target: ratio >= 0.9, 0 allocations per frame\n");
  return 0;
}
