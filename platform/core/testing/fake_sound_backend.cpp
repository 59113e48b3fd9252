// Rings that play only when a test says so.
#include "fake_sound_backend.h"

#include <mutex>

#include "sound_internal.h"

namespace vx {

// Held through shared_ptr by the backend and by each ring it made, so whichever goes last frees
// it. The mutex guards the other fields.
struct FakeSoundBackend::State {
  std::mutex mutex;
  bool available = true;
  u32 lead = 0;
  int created = 0;
  SoundRing* newest = nullptr;
};

namespace {

class FakeRing final : public SoundRing {
 public:
  FakeRing(const PcmFormat& format, u32 size, u32 lead,
           std::shared_ptr<FakeSoundBackend::State> state)
      : SoundRing(format, size, lead), state_(std::move(state)) {}
  ~FakeRing() override;

 private:
  std::shared_ptr<FakeSoundBackend::State> state_;
};

}  // namespace

// Out of line: State is complete only here.
FakeRing::~FakeRing() {
  // The guard unlocks at the end of this body, before the member state_ gives up its reference, so
  // the mutex still exists then.
  std::lock_guard<std::mutex> guard(state_->mutex);
  // An older ring that goes must not wipe the pointer to a newer one.
  if (state_->newest == this) state_->newest = nullptr;
}

FakeSoundBackend::FakeSoundBackend() : state_(std::make_shared<State>()) {}
FakeSoundBackend::~FakeSoundBackend() = default;

bool FakeSoundBackend::Open() {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->available;
}

std::unique_ptr<SoundRing> FakeSoundBackend::CreateRing(const PcmFormat& format, u32 size) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  // A refused request leaves the count and the newest ring as they were.
  if (!state_->available || !sound_internal::RingSizeValid(format, size)) return nullptr;
  auto ring = std::make_unique<FakeRing>(format, size, state_->lead, state_);
  state_->newest = ring.get();
  ++state_->created;
  return ring;
}

void FakeSoundBackend::set_available(bool available) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->available = available;
}

void FakeSoundBackend::set_lead(u32 bytes) {
  std::lock_guard<std::mutex> guard(state_->mutex);
  state_->lead = bytes;
}

int FakeSoundBackend::rings_created() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->created;
}

// The lock ends with the call, so the caller must keep the ring alive while it uses the pointer.
SoundRing* FakeSoundBackend::ring() const {
  std::lock_guard<std::mutex> guard(state_->mutex);
  return state_->newest;
}

std::vector<u8> FakeSoundBackend::Advance(u32 bytes) {
  std::lock_guard<std::mutex> guard(state_->mutex);  // keeps the ring from going meanwhile
  if (!state_->newest) return {};
  std::vector<u8> out(bytes);
  // Runs under the mutex, which is not recursive: code reached from Render on this thread must not
  // call this backend or destroy one of its rings.
  state_->newest->Render(out.data(), bytes);
  return out;
}

}  // namespace vx
