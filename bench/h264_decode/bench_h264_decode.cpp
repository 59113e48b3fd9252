// CH264Decoder against bare libavcodec (one thread, low delay) on the same clip: frames per
// second of each, in alternating pairs, and the ratio ours / libavcodec (above 1: ours faster). Usage: bench_h264_decode [clip.h264]; without a clip one is
// made with ffmpeg and libx264 (1280 x 720, 300 frames, no B pictures).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "timing/paired.h"
#include "video/video_decoder.h"

namespace {

using Clock = std::chrono::steady_clock;

// One parsed access unit. bytes is longer than size by the padding, so a decoder must be given
// size and not bytes.size().
struct Unit {
  std::vector<vx::u8> bytes;  // followed by the padding libavcodec reads into
  int size;
};

// Cuts the raw stream into units with libavcodec's parser; the context is only there for the
// parser and is never opened. Width and height are overwritten at each unit, so the last one
// decides, and they stay untouched when no unit comes out.
std::vector<Unit> SplitClip(const std::vector<vx::u8>& clip, int* width, int* height) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
  std::vector<Unit> units;
  const vx::u8* at = clip.data();
  int left = int(clip.size());
  for (bool flushing = false;;) {
    vx::u8* out = nullptr;
    int out_size = 0;
    const int used = av_parser_parse2(parser, ctx, &out, &out_size, at, left, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    at += used;
    left -= used;
    if (out_size > 0) {
      // The parser's output is valid only until its next call, so the bytes are copied before the
      // loop goes on.
      Unit u{std::vector<vx::u8>(out, out + out_size), out_size};
      u.bytes.resize(std::size_t(out_size) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
      units.push_back(std::move(u));
      *width = parser->width;
      *height = parser->height;
    }
    // A unit ends where the next begins, so the last one comes out only when the parser is called
    // with no input left. Using up the clip sets flushing, and the first flushing call that
    // returns nothing ends the loop. An empty clip takes two calls and gives no units.
    if (flushing && out_size == 0) break;
    if (left == 0) flushing = true;
  }
  av_parser_close(parser);
  avcodec_free_context(&ctx);
  return units;
}

double RunRaw(const std::vector<Unit>& units) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->thread_count = 1;
  ctx->flags |= AV_CODEC_FLAG_LOW_DELAY;
  // Setting up the codec stays outside the timed span, as it does in RunOurs, so both rates cover
  // decoding alone.
  avcodec_open2(ctx, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  long frames = 0;
  const auto start = Clock::now();
  for (const Unit& u : units) {
    // The packet only borrows the unit's bytes: it has no buffer reference, so freeing it leaves
    // them alone and the same units serve every run. The cast is needed because AVPacket's data
    // pointer is not const.
    packet->data = const_cast<vx::u8*>(u.bytes.data());
    packet->size = u.size;
    avcodec_send_packet(ctx, packet);
    while (avcodec_receive_frame(ctx, frame) == 0) ++frames;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return double(frames) / seconds;
}

// Builds a new decoder for each run, so nothing decoded in one pair carries over to the next. A
// unit counts as one frame when Decode returns 0, while RunRaw counts the pictures it receives.
double RunOurs(const std::vector<Unit>& units, int width, int height) {
  std::unique_ptr<vx::CVideoDecoder> made(vx::NewH264Decoder());
  vx::CVideoDecoder& decoder = *made;
  decoder.SetSize(width, height);
  long frames = 0;
  const auto start = Clock::now();
  for (const Unit& u : units) {
    vx::DecodedPicture out{};
    if (decoder.Decode(u.bytes.data(), u.size, &out, {}) == 0) ++frames;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return double(frames) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path;
  if (argc > 1) {
    path = argv[1];
  } else {
    path = std::string(VX_BENCH_CLIP_DIR) + "/bench_720p.h264";
    if (!std::ifstream(path)) {
      // -g 50 sets the key frame interval that the smoke run's cut at 50 units relies on, and -bf
      // 0 keeps decoding order equal to display order, so no picture waits for a later one.
      const std::string command =
          "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -frames 300 "
          "-c:v libx264 -bf 0 -g 50 -pix_fmt yuv420p -f h264 '" + path + "'";
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the clip with ffmpeg\n");
        return 1;
      }
    }
  }
  std::ifstream in(path, std::ios::binary);
  // The whole clip is in memory before any timing, so disk reads do not enter the rates. A file
  // that cannot be opened gives an empty clip and ends at the check for no units.
  const std::vector<vx::u8> clip{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  int width = 0, height = 0;
  const std::vector<Unit> units = SplitClip(clip, &width, &height);
  if (units.empty()) {
    std::fprintf(stderr, "no pictures in %s\n", path.c_str());
    return 1;
  }

  // A smoke decodes the first GOP only.
  const std::vector<Unit> used =
      vx::bench::Smoke() ? std::vector<Unit>(units.begin(), units.begin() + std::min<std::size_t>(50, units.size()))
                         : units;
  // The rates of each side are kept for the printed medians; the ratios are formed pair by pair,
  // so they need not equal the quotient of the two medians.
  std::vector<double> raw, ours;
  const auto ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), [&] {
    ours.push_back(RunOurs(used, width, height));
    return ours.back();
  }, [&] {
    raw.push_back(RunRaw(used));
    return raw.back();
  });
  std::printf("clip %s: %zu units, %dx%d\n", path.c_str(), used.size(), width, height);
  std::printf("libavcodec   %8.1f frames/s (median)\n", vx::bench::SpreadOf(raw).median);
  std::printf("CH264Decoder %8.1f frames/s (median)\n", vx::bench::SpreadOf(ours).median);
  vx::bench::PrintRatio("H.264 720p decode frames/s ours/libavcodec (>1: ours faster; target >= 0.95)",
                        ratios);
  return 0;
}
