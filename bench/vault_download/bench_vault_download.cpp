// A 100 MB recording downloaded from VaultServerSDK over loopback by VaultClientSDK, against a
// loopback copy that reads the same file in the server's chunks and writes it to a file; and playback frames/s through a Python relay
// that holds every chunk 0, 20 and 50 ms each way (one read is outstanding at a time).
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "VaultClientSDK.h"
#include "VaultServerSDK.h"
#include "files/media_file_factory.h"
#include "net_testing.h"
#include "recording_window.h"
#include "sim_process.h"
#include "src/record_listener.h"
#include "temp_folder.h"
#include "vault_protocol/records.h"
#include "vx/fourcc.h"
#include "vx/socket.h"
#include "timing/paired.h"

namespace {

using namespace vx;
using namespace vx::vault;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Frames of frame_bytes each, timestamps step_ms apart; the media bytes written.
u64 WriteRecording(const std::string& path, u32 frames, u32 frame_bytes, u32 step_ms) {
  AvFormat f{};
  f.video_fourcc = MakeFourCC('X', 'T', 'S', 'T');
  f.width = 352;
  f.height = 288;
  std::unique_ptr<CMediaFile> w(CreateMediaFile(MediaFileKind::kVxr, nullptr));
  w->SetStreams(&f);
  w->OpenWrite(1, path.c_str(), nullptr);
  std::vector<u8> frame(frame_bytes);
  u64 total = 0;
  for (u32 i = 0; i < frames; ++i) {
    for (u32 j = 0; j < frame_bytes; ++j) frame[j] = u8(i * 31 + j * 7);
    w->WriteFrame(frame.data(), frame_bytes, nullptr, 0, 1000 + i * step_ms, i % 25 == 0, 352, 288);
    total += frame_bytes;
  }
  w->CloseWrite();
  return total;
}

struct Host {
  std::vector<RecordFileEntry> files;
  static int Callback(void*, void* session, u32 command, const void* payload, u32, void* user) {
    auto* host = static_cast<Host*>(user);
    if (command == CMD_VAULT_QUERY)
      VAULTSERVER_SendFilesInfoToClient(
          session, static_cast<const VAULTSERVER_RECORDFILEQUERY*>(payload),
          reinterpret_cast<const VAULTSERVER_RECORDFILEENTRY*>(host->files.data()),
          u32(host->files.size()));
    return 0;
  }
};

// A search, so the server lets this user open the files it listed.
void Search(u16 port) {
  VAULTCLIENT_RECORDFILEQUERY query{};
  VAULTCLIENT_HANDLE link = nullptr;
  if (VAULTCLIENT_FindStart("127.0.0.1", port, "bench", "bench", 0, &query, nullptr, nullptr, &link) != 0)
    return;
  int state = 0;
  while (VAULTCLIENT_FindGetStatus(link, &state) == 0 && state != 1)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  VAULTCLIENT_FindStop(link);
}

double Download(u16 port, const std::string& name, const std::string& local) {
  const auto start = Clock::now();
  VAULTCLIENT_HANDLE download = nullptr;
  if (VAULTCLIENT_DownloadByName("127.0.0.1", port, "bench", "bench", name.c_str(), 0, local.c_str(), 2,
                                 &download) != 0)
    return -1;
  int progress = 0;
  while (VAULTCLIENT_DownloadGetProgress(download, &progress) == 0 && progress != -1)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  const double seconds = progress == -1 ? Seconds(start) : -1;
  VAULTCLIENT_DownloadStop(download);
  return seconds;
}

// The peer: the file read and sent over loopback in the server's 4096-byte chunks, a read and a
// send each, inside the time, and written to a file as it comes.
double RawCopy(const std::string& source, const std::string& target) {
  testing::LoopbackPair pair;
  for (int fd : {pair.client, pair.server}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const int in = ::open(source.c_str(), O_RDONLY);
  if (in < 0) return -1;
  const auto start = Clock::now();
  std::thread writer([&] {
    std::vector<char> chunk(kChunkBytes);
    for (;;) {
      const ssize_t n = ::read(in, chunk.data(), chunk.size());
      if (n <= 0) break;
      if (SendAll(pair.client, chunk.data(), std::size_t(n), nullptr) != int(n)) break;
    }
    ::shutdown(pair.client, SHUT_WR);
  });
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t n = recv(pair.server, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    if (::write(out, buffer.data(), std::size_t(n)) != n) break;
  }
  ::close(out);
  writer.join();
  const double seconds = Seconds(start);
  ::close(in);
  return seconds;
}

// The median round trip of a 20-byte request answered by 20 bytes over a loopback connection,
// each side a thread blocked in recv, in seconds: what a download pays for each frame beyond
// the peer's streaming, as it keeps one read outstanding.
double RoundTripSeconds(int trips) {
  testing::LoopbackPair pair;
  for (int fd : {pair.client, pair.server}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::thread echo([&] {
    char m[20];
    while (recv(pair.server, m, sizeof m, MSG_WAITALL) == ssize_t(sizeof m) &&
           SendAll(pair.server, m, sizeof m, nullptr) == int(sizeof m)) {
    }
  });
  std::vector<double> trip;
  char m[20] = {};
  for (int i = 0; i < trips; ++i) {
    const auto t = Clock::now();
    if (SendAll(pair.client, m, sizeof m, nullptr) != int(sizeof m) ||
        recv(pair.client, m, sizeof m, MSG_WAITALL) != ssize_t(sizeof m))
      break;
    trip.push_back(Seconds(t));
  }
  ::shutdown(pair.client, SHUT_WR);
  echo.join();
  return vx::bench::SpreadOf(trip).median;
}

// Frames per second a playback pulls through the relay (or directly, delay 0).
double PlaybackRate(u16 port, const std::string& name, u32 frames, int delay_ms) {
  std::unique_ptr<sim::PySimulator> relay;
  u16 via = port;
  if (delay_ms > 0) {
    relay = std::make_unique<sim::PySimulator>(
        "delay_relay.py", std::vector<std::string>{"--target", std::to_string(port), "--delay-ms",
                                                   std::to_string(delay_ms)});
    if (!relay->running()) return -1;
    via = u16(relay->Port());
  }
  testing::RecordingWindow window;
  VAULTCLIENT_HANDLE play = nullptr;
  if (VAULTCLIENT_PlayByName("127.0.0.1", via, "bench", "bench", name.c_str(), 0, window.id(), &play) != 0)
    return -1;
  VAULTCLIENT_PlaySetMsgHWnd(play, 0x400, window.id());
  const auto start = Clock::now();
  VAULTCLIENT_PlayControl(play, 1, 0, nullptr);
  bool ended = false;
  while (!ended && Seconds(start) < 60) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (const auto& m : window.poster().Messages()) ended = ended || m.lparam == -1;
  }
  const double seconds = Seconds(start);
  VAULTCLIENT_PlayClose(play);
  return ended ? frames / seconds : -1;
}

}  // namespace

int main() {
  testing::TempFolder dir{"bench-vault"};
  const std::string big = dir.File("big.vxr");
  const std::string small = dir.File("small.vxr");
  const bool smoke = vx::bench::Smoke();
  const u32 kFrames = smoke ? 40 : 2000, kFrameBytes = 50000, kPlayFrames = smoke ? 10 : 60;
  const u64 media = WriteRecording(big, kFrames, kFrameBytes, 40);
  WriteRecording(small, kPlayFrames, 2000, 1);
  Host host;
  for (const std::string& name : {big, small}) {
    RecordFileEntry e{};
    CopyText(e.name, sizeof e.name, name.c_str());
    host.files.push_back(e);
  }
  void* server = nullptr;
  if (VAULTSERVER_Start(0, reinterpret_cast<VAULTSERVER_ServiceCallback>(&Host::Callback), &host, &server,
                        "127.0.0.1", nullptr) != 0)
    return 1;
  const u16 port = ListenerPortForTesting(server);
  Search(port);

  std::printf("download of %.1f MB media bytes (%u frames of %u bytes) over loopback\n", media / 1e6,
              kFrames, kFrameBytes);
  // Both warm (the file in the page cache, the server's session code run), then alternating
  // pairs.
  std::vector<double> ours_s, raw_s;
  bool failed = false;
  const auto ratios = vx::bench::AlternatedRatios(vx::bench::Pairs(), [&] {
    const double s = Download(port, big, dir.File("copy.vxr"));
    failed |= s < 0;
    ours_s.push_back(s);
    return s;
  }, [&] {
    const double s = RawCopy(big, dir.File("raw.vxr"));
    failed |= s < 0;
    raw_s.push_back(s);
    return s;
  });
  if (failed) {
    std::fprintf(stderr, "a download or the copy failed\n");
    return 1;
  }
  const double ours = vx::bench::SpreadOf(ours_s).median, raw = vx::bench::SpreadOf(raw_s).median;
  std::printf("  median: VaultClientSDK %.3f s (%.0f MB/s), chunked loopback copy %.3f s (%.0f MB/s)\n",
              ours, media / 1e6 / ours, raw, media / 1e6 / raw);
  vx::bench::PrintRatio("vault download time ours/chunked loopback copy (<1: ours faster; target <= 1.5)",
                        ratios);
  // The download asks for each frame and waits for it: one round trip a frame the copy has not.
  const double rtt = RoundTripSeconds(smoke ? 100 : 5000);
  std::printf("  loopback round trip %.1f us; the copy plus one a frame: %.3f s, ratio %.3f "
              "(what one outstanding read bounds it to)\n",
              rtt * 1e6, raw + kFrames * rtt, (raw + kFrames * rtt) / raw);
  std::printf("playback of %u frames (2000 bytes, 1 ms apart)\n", kPlayFrames);
  for (int delay : {0, 20, 50})
    if (!smoke || delay == 0)
    std::printf("  relay delay %2d ms each way: %.1f frames/s\n", delay,
                PlaybackRate(port, small, kPlayFrames, delay));
  VAULTSERVER_Stop(server);
  return 0;
}
