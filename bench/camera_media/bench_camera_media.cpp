// A camera's 1280 x 720 Motion JPEG frames replayed as media packets over loopback as fast as
// the sender can: frames/s and Mbit/s reaching the channel's video callback, against a bare
// receive loop of the same bytes, and the send-to-callback latency (p50, p99). Each side replays
// the same frames (about 10 s of the bare loop's here); the channel's time ends at its last
// callback, which wakes the waiting side rather than being polled for.
//   bench_camera_media [frames per side=300000]
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camserver/cam_channel.h"
#include "camserver/cam_server.h"
#include "fake_sound_backend.h"
#include "temp_folder.h"
#include "vx/socket.h"
#include "timing/paired.h"

namespace {

using vx::u32;
using vx::u8;
using Clock = std::chrono::steady_clock;

// Set in main before any thread runs. Replay sends this many frames and both receivers wait for as
// many, so it must not change during a run.
int g_frames = 300000;  // per side

// Cut to 32 bits, so it wraps after about 71 minutes. Differences taken in u32 stay right across
// the wrap: sent at 0xFFFFFFF0 and received at 0x10 gives 32.
u32 NowUs() {
  return static_cast<u32>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count());
}

// Has ffmpeg write 25 test pictures, hd01.jpg to hd25.jpg, and loads them into memory, so that
// reading them is not part of the measured time. Empty when ffmpeg fails.
std::vector<std::vector<u8>> MakeFrames() {
  const vx::testing::TempFolder folder("vx-bench-camera-media");
  const std::string dir = folder.Path();
  const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i "
                          "testsrc=size=1280x720:rate=25 -frames:v 25 -c:v mjpeg -q:v 3 -f image2 " +
                          dir + "/hd%02d.jpg";
  if (std::system(cmd.c_str()) != 0) return {};
  std::vector<std::vector<u8>> frames;
  for (int i = 1; i <= 25; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/hd%02d.jpg", i);
    std::ifstream in(dir + name, std::ios::binary);
    frames.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return frames;
}

// One op 1 packet per frame, the send time in the callback's value field.
void Replay(int fd, const std::vector<std::vector<u8>>& frames) {
  std::vector<u8> packet;
  for (int i = 0; i < g_frames; ++i) {
    const std::vector<u8>& jpeg = frames[i % frames.size()];
    const u32 body = lumo::kCamVideoHead + static_cast<u32>(jpeg.size());
    packet.resize(sizeof(lumo::CamPacketHeader) + body);
    const lumo::CamPacketHeader h = lumo::MakeCamHeader(lumo::kCamMediaMagic, lumo::kCamMediaVideo, body);
    std::memcpy(packet.data(), &h, sizeof h);
    u8* p = packet.data() + sizeof h;
    // The time is taken before the picture is copied and sent, so the latency includes the copy
    // and any wait for room in the socket.
    const u32 ts = static_cast<u32>(i * 4), sent = NowUs(), length = static_cast<u32>(jpeg.size());
    std::memcpy(p, &ts, 4);
    std::memcpy(p + 4, &sent, 4);
    // The fields lie unpadded at 0, 4, 8 and 9 and the picture at 13, so kCamVideoHead must be 13
    // for the packet to end with the picture.
    p[8] = 0;
    std::memcpy(p + 9, &length, 4);
    std::memcpy(p + 13, jpeg.data(), jpeg.size());
    if (vx::SendAll(fd, packet.data(), packet.size(), nullptr) != static_cast<int>(packet.size()))
      return;
  }
}

struct Result {
  double seconds = 0;
  double bytes = 0;
  int frames = 0;
};

// The bare peer: header and payload read exactly, nothing else.
Result BareReceive(const std::vector<std::vector<u8>>& frames) {
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
  int listen_fd = vx::ListenTcp(0x0100007F, 0, 1);
  const vx::u16 port = vx::LocalPort(listen_fd);
  int client = vx::ConnectTcp(0x0100007F, port, 0, 2000, nullptr);
  int served = vx::kNoSocket;
  while ((served = vx::AcceptTcp(listen_fd)) == vx::kNoSocket) std::this_thread::yield();
  Result r;
  const auto start = Clock::now();
  std::thread sender([&] { Replay(served, frames); });
  std::vector<u8> buffer(1 << 20);
  for (int i = 0; i < g_frames; ++i) {
    lumo::CamPacketHeader h;
    if (vx::RecvExact(client, &h, sizeof h, nullptr) != static_cast<int>(sizeof h)) break;
    if (h.length > buffer.size()) buffer.resize(h.length);
    if (vx::RecvExact(client, buffer.data(), h.length, nullptr) != static_cast<int>(h.length)) break;
    r.bytes += h.length - lumo::kCamVideoHead;
    ++r.frames;
  }
  r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The sender writes to served, so it is joined before that socket is closed.
  sender.join();
  vx::CloseSocket(client);
  vx::CloseSocket(served);
  vx::CloseSocket(listen_fd);
  close(pair[0]);
  close(pair[1]);
  return r;
}

// Filled by the callback and read by the waiting side. The callback writes bytes, latency_us and
// last before it raises the atomic count, so whoever sees the full count sees them too.
struct Seen {
  std::atomic<int> frames{0};
  double bytes = 0;
  std::vector<u32> latency_us;
  std::mutex mutex;
  std::condition_variable all_came;
  Clock::time_point last{};  // when the last frame's callback ran
};

void OnVideo(void*, const u8*, u32 length, u32, u32 sent, u32, u32, void* user) {
  auto* s = static_cast<Seen*>(user);
  s->latency_us.push_back(NowUs() - sent);
  s->bytes += length;
  // The last frame alone takes the lock; the others are spared its cost. Raising the count under
  // it keeps the waiter from testing the count, missing the notice and then going to sleep. The
  // equality needs callbacks that come one at a time and a count that began at 0.
  if (s->frames.load() + 1 == g_frames) {
    std::lock_guard<std::mutex> lock(s->mutex);
    s->last = Clock::now();
    ++s->frames;
    s->all_came.notify_one();
  } else {
    ++s->frames;
  }
}

// Through the channel: a control link played on a socket pair, the media connection on loopback.
Result ChannelReceive(const std::vector<std::vector<u8>>& frames, Seen& seen) {
  int listen_fd = vx::ListenTcp(0x0100007F, 0, 1);
  const vx::u16 port = vx::LocalPort(listen_fd);
  int pair[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair);
  vx::FakeSoundBackend sound;
  lumo::CCamServer server("bench", "127.0.0.1", port);
  server.UseSoundBackend(sound);
  server.AdoptControlSocketForTesting(pair[0]);
  // Opening takes three threads: this one plays the camera and answers the open request, opener
  // sits in OpenChannel, and the calling thread accepts the media connection and takes its login.
  // In one thread they would wait for each other.
  std::thread camera([&] {
    lumo::CamPacketHeader h;
    vx::RecvExact(pair[1], &h, sizeof h, nullptr, 5000);
    u8 payload[8];
    vx::RecvExact(pair[1], payload, h.length, nullptr, 5000);
    const u8 reply[6] = {0, 0, 4, 0x50, 0, 0};
    const lumo::CamPacketHeader r = lumo::MakeCamHeader(lumo::kCamControlMagic, lumo::kCamOpVideoReply, 6);
    vx::SendAll(pair[1], &r, sizeof r, nullptr);
    vx::SendAll(pair[1], reply, sizeof reply, nullptr);
  });
  int served = vx::kNoSocket;
  std::shared_ptr<lumo::CCamChannel> channel;
  std::thread opener([&] {
    server.OpenChannel(0, lumo::CamOpenRequest{28, 0, 0, 0, 0, 0, 0}, &channel);
  });
  while ((served = vx::AcceptTcp(listen_fd)) == vx::kNoSocket) std::this_thread::yield();
  u8 login[27];
  vx::RecvExact(served, login, sizeof login, nullptr, 5000);
  // The opener thread writes channel, so it is read only after this join.
  opener.join();
  camera.join();
  Result r;
  if (!channel) return r;
  // Makes room for a full run's samples now, so the callback does not reallocate while it is being
  // timed.
  seen.latency_us.reserve(std::size_t(g_frames));
  // Set before the sender starts, so that no frame arrives without a callback to count it.
  channel->SetStreamCallbacks(&OnVideo, &seen, nullptr, nullptr);
  const auto start = Clock::now();
  std::thread sender([&] { Replay(served, frames); });
  {
    // Woken by the last frame; the looks between only notice a channel that stopped.
    std::unique_lock<std::mutex> lock(seen.mutex);
    while (seen.frames < g_frames && channel->Receiving())
      seen.all_came.wait_for(lock, std::chrono::milliseconds(100));
  }
  // A complete run ends when its last callback ran, leaving out the time this thread took to wake;
  // a run cut short ends now.
  r.seconds = std::chrono::duration<double>(
                  (seen.frames == g_frames ? seen.last : Clock::now()) - start).count();
  sender.join();
  r.frames = seen.frames;
  r.bytes = seen.bytes;
  // The channel was given a pointer to seen, so it is closed before the caller resets seen for the
  // next run.
  channel->CloseVideo();
  server.Disconnect();
  vx::CloseSocket(served);
  vx::CloseSocket(listen_fd);
  close(pair[1]);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // A smoke runs 100 frames; an argument below 100, or one that is not a number, gives 100 too.
  g_frames = vx::bench::Smoke() ? 100 : argc > 1 ? std::max(100, std::atoi(argv[1])) : g_frames;
  const auto frames = MakeFrames();
  if (frames.empty() || frames[0].empty()) {
    std::fprintf(stderr, "no frames (ffmpeg)\n");
    return 1;
  }
  std::size_t total = 0;
  for (const auto& f : frames) total += f.size();
  std::printf("%d frames a side of 1280 x 720 Motion JPEG, %zu bytes each on average\n", g_frames,
              total / frames.size());
  Seen seen;
  Result bare, ours;
  // Both warm, then alternating pairs.
  const auto ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), [&] {
    // Left over from the run before, the count would start at g_frames and never meet the equality
    // in OnVideo.
    seen.frames = 0;
    seen.bytes = 0;
    seen.latency_us.clear();
    ours = ChannelReceive(frames, seen);
    return ours.frames / ours.seconds;
  }, [&] {
    bare = BareReceive(frames);
    return bare.frames / bare.seconds;
  });
  vx::bench::PrintRatio("camera media 720p MJPEG frames/s channel/bare receive (>1: channel faster; target >= 0.9)",
                        ratios);
  auto report = [](const char* what, const Result& r) {
    std::printf("%-20s %6d frames  %8.0f frames/s  %8.0f Mbit/s\n", what, r.frames,
                r.frames / r.seconds, r.bytes * 8 / r.seconds / 1e6);
  };
  report("bare receive", bare);
  report("channel callback", ours);
  // Each channel run clears the latencies, so these are the last run's, while the ratio covers the
  // pairs. Sorting turns positions into percentiles: of 100 samples, p50 is index 50 and p99 index
  // 99.
  std::sort(seen.latency_us.begin(), seen.latency_us.end());
  if (!seen.latency_us.empty())
    std::printf("send to callback latency: p50 %u us, p99 %u us\n",
                seen.latency_us[seen.latency_us.size() / 2],
                seen.latency_us[seen.latency_us.size() * 99 / 100]);
  return 0;
}
