// Capture fed from PCM in memory or in a file, at the real-time pace of its format.
#include <algorithm>
#include <cstring>

#include "sound_internal.h"
#include "vx/clock.h"
#include "vx/file.h"
#include "vx/thread.h"

namespace vx {

namespace {

class PcmCapture final : public CaptureDevice {
 public:
  explicit PcmCapture(std::vector<u8> pcm) : pcm_(std::move(pcm)) {}
  ~PcmCapture() override { Stop(); }

 protected:
  bool StartDevice() override {
    return thread_.Start([this](Thread& self) { Feed(self); });
  }
  void StopDevice() override { thread_.Stop(); }

 private:
  void Feed(Thread& self) {
    const u32 block = block_bytes();
    const u64 per_second = format().BytesPerSecond();
    std::vector<u8> chunk(block);
    const u32 start = TickCount();
    u64 sent = 0;
    while (sent < pcm_.size()) {
      // Each block is due when its last byte would have been spoken; the schedule is kept from
      // the start so that late wake-ups do not add up.
      const u32 due = static_cast<u32>((sent + block) * 1000 / per_second);
      const u32 elapsed = TickCount() - start;
      if (elapsed < due && !self.SleepOrStop(due - elapsed)) return;
      const u64 take = std::min<u64>(block, pcm_.size() - sent);
      std::memcpy(chunk.data(), pcm_.data() + sent, take);
      std::memset(chunk.data() + take, format().SilenceByte(), block - take);
      Deliver(chunk.data(), block);
      sent += take;
    }
  }

  std::vector<u8> pcm_;
  Thread thread_;
};

}  // namespace

std::unique_ptr<CaptureDevice> OpenPcmCapture(std::vector<u8> pcm) {
  return std::make_unique<PcmCapture>(std::move(pcm));
}

std::unique_ptr<CaptureDevice> OpenPcmFileCapture(const std::string& path) {
  std::string data;
  if (!ReadWholeFile(path, data, sound_internal::kMaxRingBytes * 4)) return nullptr;
  return OpenPcmCapture(std::vector<u8>(data.begin(), data.end()));
}

}  // namespace vx
