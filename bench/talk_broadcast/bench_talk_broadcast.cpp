// Broadcast talk against as many talks each encoding for itself: the CPU the sending thread
// spends per second of G.726 audio for 1, 16 and 64 loopback devices, and the ratio.
#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "fake_sound_backend.h"
#include "talk/talk.h"
#include "talk/talk_broadcast.h"
#include "vx/socket.h"
#include "timing/paired.h"

namespace {

using namespace vx;

constexpr u32 kLoopback = 0x0100007F;

// Devices on loopback: each answers the talk request with a G.726 format and then reads all.
class Devices {
 public:
  Devices() : listener_(ListenTcp(kLoopback, 0, 256)), thread_([this] { Run(); }) {}
  ~Devices() {
    stop_ = true;
    thread_.join();
    for (int& fd : conns_) CloseSocket(fd);
    CloseSocket(listener_);
  }
  u16 port() const { return LocalPort(listener_); }
  u64 bytes() const { return bytes_.load(); }

 private:
  void Run() {
    std::vector<u8> buffer(1 << 16);
    while (!stop_) {
      std::vector<pollfd> fds{{listener_, POLLIN, 0}};
      for (int fd : conns_) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int fd = AcceptTcp(listener_);
        if (fd >= 0) {
          PacketHeader request;
          RecvExact(fd, &request, sizeof request, nullptr, 2000);
          TalkAudioFormat format{kTalkG726, 1, 16, 8000, kTalkG726, 1, 16, 8000};
          const PacketHeader reply = MakeHeader(CMD_TALK, sizeof format, 0);
          SendAll(fd, &reply, sizeof reply, nullptr);
          SendAll(fd, &format, sizeof format, nullptr);
          conns_.push_back(fd);
        }
      }
      for (std::size_t i = 1; i < fds.size(); ++i) {
        if (fds[i].revents & POLLIN) {
          const int n = RecvOnce(fds[i].fd, buffer.data(), buffer.size());
          if (n > 0) bytes_ += static_cast<u64>(n);
        }
      }
    }
  }

  int listener_;
  std::atomic<bool> stop_{false};
  std::atomic<u64> bytes_{0};
  std::vector<int> conns_;
  std::thread thread_;
};

double ThreadSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

std::vector<u8> Tone(std::size_t samples) {
  std::vector<u8> out(samples * 2);
  for (std::size_t i = 0; i < samples; ++i) {
    const auto s = static_cast<i16>(std::lround(8000 * std::sin(2 * M_PI * 440.0 * i / 8000)));
    std::memcpy(&out[2 * i], &s, 2);
  }
  return out;
}

// Seconds of audio per run, sent as fast as the sockets take it; a smoke sends 1.
const int kSeconds = vx::bench::Smoke() ? 1 : 60;
constexpr u32 kBlock = 640;     // one capture block of 40 ms

// Sender-thread CPU in ms per second of audio for one run of send(block) over the whole tone.
template <typename Send>
double Run(const std::vector<u8>& pcm, Send&& send) {
  const double start = ThreadSeconds();
  for (u32 at = 0; at < pcm.size(); at += kBlock) {
    send(pcm.data() + at);
    // Lets the devices' reader drain, in both modes alike.
    if (at % (kBlock * 25) == 0) std::this_thread::yield();
  }
  return (ThreadSeconds() - start) * 1000 / kSeconds;
}

}  // namespace

int main() {
  FakeSoundBackend sound;
  const std::vector<u8> pcm = Tone(8000 * kSeconds);
  std::printf("G.726 talk audio to loopback devices: sender-thread CPU per second of audio\n");
  for (int peers : {1, 16, 64}) {
    Devices devices;
    CTalkBroadcast broadcast(false, sound);
    for (int i = 0; i < peers; ++i) {
      auto talk = std::make_shared<CTalk>(0, sound);
      if (talk->Start(kLoopback, devices.port(), false, false, 0) != 0) return 1;
      broadcast.Add(talk);
    }
    std::vector<std::unique_ptr<CTalk>> talks;
    for (int i = 0; i < peers; ++i) {
      talks.push_back(std::make_unique<CTalk>(0, sound));
      if (talks.back()->Start(kLoopback, devices.port(), false, false, 0) != 0) return 1;
    }
    const auto ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), [&] {
      return Run(pcm, [&](const u8* block) { broadcast.SendData(block, kBlock); });
    }, [&] {
      return Run(pcm, [&](const u8* block) {
        for (auto& t : talks) t->SendAudio(block, kBlock);
      });
    });
    std::printf("%d peers: broadcast missed %llu packets\n", peers,
                static_cast<unsigned long long>(broadcast.missed_packets()));
    char figure[128];
    std::snprintf(figure, sizeof figure, "talk to %d devices sender CPU broadcast/separate talks (<1: broadcast cheaper)",
                  peers);
    vx::bench::PrintRatio(figure, ratios);
  }
  return 0;
}
