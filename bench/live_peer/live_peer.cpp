/*
 * Supplies the test clip and the timing helpers, and runs the bare libavcodec streams that the
 * engine is measured against. Each PeerStream has a feeding thread, which joins fragments into
 * frames at fixed slots, and a decoding thread, which decodes them and converts them to RGB.
 * Frames pass through a queue under a mutex and their buffers come back through a spare list.
 * Finish marks the end of input and joins the decoder, after which the counters can be read
 * without a lock.
 */
#include "live_peer.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include "h264_units.h"
#include "records/media_records.h"

namespace vx::bench {

// Makes the clip once for each length and reuses it while the file exists. ffmpeg writes to a
// .part name that is renamed only on success, so an interrupted run leaves no half clip under the
// final name. aud=1 puts a delimiter before each access unit, which ReadUnits splits at.
std::string D1Clip(const std::string& dir, int seconds) {
  const std::string clip = dir + "/d1_" + std::to_string(seconds) + "s.h264";
  if (std::ifstream(clip)) return clip;
  const std::string command =
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=704x576:rate=25 -t " +
      std::to_string(seconds) +
      " -c:v libx264 -bf 0 -g 50 -b:v 2M -pix_fmt yuv420p -x264-params aud=1 -f h264 '" + clip +
      ".part' && mv '" + clip + ".part' '" + clip + "'";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "cannot make the clip with ffmpeg\n");
    return {};
  }
  return clip;
}

// Gives either units that begin with a key frame or none at all. The feeders start again at unit 0
// when the clip runs out, and decoding can only restart cleanly at a key frame.
std::vector<Unit> ReadUnits(const std::string& clip) {
  std::ifstream in(clip, std::ios::binary);
  const std::vector<u8> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<Unit> units;
  for (const auto& u : h264_units::SplitAtDelimiters(bytes))
    units.push_back({{bytes.begin() + long(u.begin), bytes.begin() + long(u.end)}, u.key});
  if (units.empty() || !units.front().key) {
    std::fprintf(stderr, "no access units starting with a key frame in %s\n", clip.c_str());
    units.clear();
  }
  return units;
}

// User and system time together: 1.6 s and 0.7 s give (1 + 0) + 1300000 / 1e6 = 2.3 s.
double CpuSeconds(const rusage& r) {
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double ProcessCpuSeconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  return CpuSeconds(r);
}

// A slot already past returns at once, so a feeder that has fallen behind catches up without
// skipping frames. Waking 39 ms late raises only the maximum; 40 ms also counts as late.
void WaitForSlot(Clock::time_point slot, long& late, double& max_late_ms) {
  std::this_thread::sleep_until(slot);
  const double late_ms = std::chrono::duration<double, std::milli>(Clock::now() - slot).count();
  max_late_ms = std::max(max_late_ms, late_ms);
  if (late_ms >= 40) ++late;  // a whole interval
}

namespace {

// A stream's packets, fed as for our players, joined into the frame on the feeding thread and
// handed to a decoding thread of the stream's own, which decodes and converts, as a player's
// feeding and decoding are two threads.
struct PeerStream {
  AVCodecContext* decoder = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* picture = nullptr;
  SwsContext* to_rgb = nullptr;
  // Holds one D1 picture at 4 bytes a pixel. Show writes the whole picture here, so the clip's
  // pictures must be no larger than that.
  std::vector<u8> rgb = std::vector<u8>(std::size_t(kD1Width) * kD1Height * 4);
  long fed = 0, shown = 0;
  long late = 0;  // pictures presented a whole interval or more after their slot
  double max_late_ms = 0;
  long feed_late = 0;  // the feeding thread's own late wakes, not looked at
  double max_feed_late_ms = 0;
  // The slot travels with the frame, so lateness is still measured from when it was due after it
  // has waited in the queue.
  struct Queued {
    std::vector<u8> frame;
    Clock::time_point due;  // the frame's slot
  };
  // Joined frames waiting for the decoder, and emptied ones for the feeder to fill again.
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Queued> queued;
  std::deque<std::vector<u8>> spare;
  bool fed_all = false;
  std::thread decoding;

  bool Open() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder) return false;
    decoder->thread_count = 1;
    decoder->flags |= AV_CODEC_FLAG_LOW_DELAY;
    packet = av_packet_alloc();
    picture = av_frame_alloc();
    if (!packet || !picture || avcodec_open2(decoder, codec, nullptr) != 0) return false;
    // The thread starts last because Decode uses everything set up above. After an earlier failure
    // there is no thread to join, and the destructor's free calls accept null.
    decoding = std::thread([this] { Decode(); });
    return true;
  }
  ~PeerStream() {
    // The decoding thread must have ended before its contexts are freed. Finish may already have
    // run on the feeding thread; a second call finds nothing to join.
    Finish();
    sws_freeContext(to_rgb);
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
  }
  // Returns a used buffer that still has its old size and bytes, or a new vector when none is
  // spare; the caller must resize and refill it.
  std::vector<u8> Empty() {
    std::lock_guard<std::mutex> lock(mutex);
    if (spare.empty()) return {};
    std::vector<u8> frame = std::move(spare.front());
    spare.pop_front();
    return frame;
  }
  void Hand(std::vector<u8> frame, Clock::time_point due) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      queued.push_back({std::move(frame), due});
    }
    // Notifying after the lock is released keeps the woken decoder from blocking on the mutex at
    // once.
    ready.notify_one();
  }
  // Waits for the decoder to take what was fed.
  void Finish() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      fed_all = true;
    }
    ready.notify_one();
    if (decoding.joinable()) decoding.join();
  }
  void Decode() {
    for (;;) {
      Queued q;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [&] { return !queued.empty() || fed_all; });
        // An empty queue here means that fed_all is set, so frames handed over before Finish are
        // all decoded before the thread ends.
        if (queued.empty()) return;
        q = std::move(queued.front());
        queued.pop_front();
      }
      packet->data = q.frame.data();
      // The frame's size includes the padding, which is not part of the stream.
      packet->size = int(q.frame.size() - AV_INPUT_BUFFER_PADDING_SIZE);
      // The clip has no B-frames and the decoder runs with low delay: a frame's picture comes
      // out for its own packet.
      if (avcodec_send_packet(decoder, packet) == 0)
        while (avcodec_receive_frame(decoder, picture) == 0) Show(q.due);
      std::lock_guard<std::mutex> lock(mutex);
      // The buffer can go back because avcodec_send_packet copies data that has no buffer
      // reference.
      spare.push_back(std::move(q.frame));
    }
  }
  void Show(Clock::time_point due) {
    // The scaler is rebuilt only when the size or format changes. Without one the picture is not
    // counted as shown, and so ends up among the dropped.
    to_rgb = sws_getCachedContext(to_rgb, picture->width, picture->height,
                                  AVPixelFormat(picture->format), picture->width, picture->height,
                                  AV_PIX_FMT_BGR0, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!to_rgb) return;
    u8* dst[4] = {rgb.data(), nullptr, nullptr, nullptr};
    int dst_stride[4] = {picture->width * 4, 0, 0, 0};
    sws_scale(to_rgb, picture->data, picture->linesize, 0, picture->height, dst, dst_stride);
    ++shown;
    // Taken after the conversion, so it covers queueing, decoding and converting, where
    // WaitForSlot measures only a thread's late wake.
    const double late_ms = std::chrono::duration<double, std::milli>(Clock::now() - due).count();
    max_late_ms = std::max(max_late_ms, late_ms);
    if (late_ms >= 40) ++late;  // a whole interval
  }
};

void FeedPeer(PeerStream& s, const std::vector<Unit>& units, long frames, Clock::time_point start) {
  for (long i = 0; i < frames; ++i) {
    const Clock::time_point slot = start + i * kFrameInterval;
    WaitForSlot(slot, s.feed_late, s.max_feed_late_ms);
    const Unit& u = units[std::size_t(i) % units.size()];
    std::vector<u8> frame = s.Empty();
    frame.resize(u.bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    // Copies fragment by fragment, though one copy would give the same bytes, so that the peer
    // also does the work of joining packets.
    for (u32 at = 0; at < u.bytes.size(); at += kFragmentSize) {
      const u32 length = std::min<u32>(kFragmentSize, u32(u.bytes.size()) - at);
      std::memcpy(frame.data() + at, u.bytes.data() + at, length);
    }
    // Needed on every frame: a reused buffer may hold old picture data where the zero padding
    // belongs.
    std::memset(frame.data() + u.bytes.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    s.Hand(std::move(frame), slot);
    ++s.fed;
  }
  // Waiting here makes the feeding thread last until its stream is fully decoded.
  s.Finish();
}

}  // namespace

bool RunDecodePeer(int n, const std::vector<Unit>& units, long frames, PeerFigures* figures) {
  std::vector<std::unique_ptr<PeerStream>> streams;
  for (int k = 0; k < n; ++k) {
    streams.push_back(std::make_unique<PeerStream>());
    if (!streams.back()->Open()) {
      std::fprintf(stderr, "libavcodec's H.264 decoder could not be opened\n");
      // The figures stay untouched on failure, and destroying the streams joins the decoders
      // already started.
      return false;
    }
  }
  PeerFigures r;
  r.cpu_per_stream = RunFeeders(streams, FeedPeer, units, frames);
  for (auto& s : streams) {
    r.fed += s->fed;
    // Finish has emptied the queue, so no queued frames are subtracted: 250 fed and 248 shown are
    // 2 dropped.
    r.dropped += std::max(0L, s->fed - s->shown);
    r.late += s->late;
    r.max_late_ms = std::max(r.max_late_ms, s->max_late_ms);
  }
  *figures = r;
  return true;
}

}  // namespace vx::bench
