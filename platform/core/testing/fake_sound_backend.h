// A sound backend for tests, kept out of the platform library.
#pragma once

#include <memory>
#include <vector>

#include "vx/sound.h"

namespace vx {

// Rings that play only when told. Rings and backend may be destroyed in either order.
class FakeSoundBackend final : public SoundBackend {
 public:
  FakeSoundBackend();
  ~FakeSoundBackend() override;

  bool Open() override;
  std::unique_ptr<SoundRing> CreateRing(const PcmFormat& format, u32 size) override;

  // Open and CreateRing fail while unavailable.
  void set_available(bool available);
  // The write cursor's distance ahead of the play cursor for rings made from now on.
  void set_lead(u32 bytes);
  int rings_created() const;
  // The newest ring that still exists, or null.
  SoundRing* ring() const;
  // Plays bytes of the newest ring (Render) and returns them; empty without a ring.
  std::vector<u8> Advance(u32 bytes);

  struct State;  // shared with its rings

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vx
