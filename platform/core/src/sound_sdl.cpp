// Sound output and capture on SDL's audio devices.
#include <SDL.h>

#include <mutex>
#include <string>

#include "sound_internal.h"
#include "vx/trace.h"

namespace vx {

namespace sound_internal {

namespace {
// SDL's count of subsystem users is not thread-safe.
std::mutex& InitMutex() {
  static std::mutex mutex;
  return mutex;
}

// SDL keeps per-thread state (its error text) that it frees itself only for threads it made: a
// library thread that opens a device frees it when it ends.
struct ThreadStateCleanup {
  ~ThreadStateCleanup() { SDL_TLSCleanup(); }
};
void CleanUpThisThreadAtItsEnd() {
  static thread_local ThreadStateCleanup cleanup;
  (void)cleanup;
}
}  // namespace

SdlAudio::SdlAudio() {
  std::lock_guard<std::mutex> guard(InitMutex());
  // Signals belong to the host program.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  up_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (!up_) VX_TRACE("sound: no SDL audio: %s\n", SDL_GetError());
}

SdlAudio::~SdlAudio() {
  if (!up_) return;
  std::lock_guard<std::mutex> guard(InitMutex());
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace sound_internal

namespace {

SDL_AudioSpec SpecFor(const PcmFormat& format) {
  SDL_AudioSpec spec{};
  spec.freq = static_cast<int>(format.rate);
  spec.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16SYS;
  spec.channels = static_cast<Uint8>(format.channels);
  // About 20 ms a callback, a power of two as some drivers want.
  Uint16 samples = 64;
  while (samples < format.rate / 50 && samples < 8192) samples = static_cast<Uint16>(samples * 2);
  spec.samples = samples;
  return spec;
}

class SdlRing final : public SoundRing {
 public:
  SdlRing(const PcmFormat& format, u32 size, u32 lead) : SoundRing(format, size, lead) {}
  ~SdlRing() override {
    // Closing waits for a callback under way, so Render is done before the buffer goes.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
  }

  bool OpenDevice(SDL_AudioSpec spec) {
    if (!audio_.up()) return false;
    sound_internal::CleanUpThisThreadAtItsEnd();
    spec.callback = &SdlRing::Callback;
    spec.userdata = this;
    SDL_AudioSpec obtained;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &spec, &obtained, 0);
    if (device_ == 0) VX_TRACE("sound: no output device: %s\n", SDL_GetError());
    return device_ != 0;
  }

 protected:
  bool StartDevice() override {
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  void StopDevice() override { SDL_PauseAudioDevice(device_, 1); }

 private:
  static void SDLCALL Callback(void* user, Uint8* stream, int length) {
    static_cast<SdlRing*>(user)->Render(stream, static_cast<u32>(length));
  }

  sound_internal::SdlAudio audio_;  // held while the device may be opened
  SDL_AudioDeviceID device_ = 0;
};

class SdlBackend final : public SoundBackend {
 public:
  bool Open() override { return sound_internal::SdlAudio().up(); }

  std::unique_ptr<SoundRing> CreateRing(const PcmFormat& format, u32 size) override {
    if (!sound_internal::RingSizeValid(format, size)) return nullptr;
    const SDL_AudioSpec spec = SpecFor(format);
    // Without SDL_AUDIO_ALLOW_*_CHANGE the callback sees exactly this format and chunk size.
    auto ring = std::make_unique<SdlRing>(format, size, u32{spec.samples} * format.BlockAlign());
    if (!ring->OpenDevice(spec)) return nullptr;
    return ring;
  }
};

class SdlCapture final : public CaptureDevice {
 public:
  explicit SdlCapture(const char* name) : name_(name ? name : "") {}
  ~SdlCapture() override { Stop(); }

 protected:
  bool StartDevice() override {
    if (!audio_.up()) return false;
    sound_internal::CleanUpThisThreadAtItsEnd();
    SDL_AudioSpec spec = SpecFor(format());
    spec.callback = &SdlCapture::Callback;
    spec.userdata = this;
    SDL_AudioSpec obtained;
    device_ = SDL_OpenAudioDevice(name_.empty() ? nullptr : name_.c_str(), 1, &spec, &obtained, 0);
    if (device_ == 0) {
      VX_TRACE("sound: no capture device: %s\n", SDL_GetError());
      return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }

  void StopDevice() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
  }

 private:
  static void SDLCALL Callback(void* user, Uint8* stream, int length) {
    static_cast<SdlCapture*>(user)->Deliver(stream, static_cast<u32>(length));
  }

  std::string name_;
  sound_internal::SdlAudio audio_;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

SoundBackend& SdlSoundBackend() {
  static SdlBackend backend;
  return backend;
}

SoundBackend& DefaultSoundBackend() { return SdlSoundBackend(); }

std::unique_ptr<CaptureDevice> OpenSdlCapture(const char* device_name) {
  auto capture = std::make_unique<SdlCapture>(device_name);
  if (!sound_internal::SdlAudio().up()) return nullptr;
  return capture;
}

}  // namespace vx
