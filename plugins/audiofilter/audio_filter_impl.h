// The filter's class behind the module's door.
#pragma once

#include <memory>

#include "audio/audio_codec.h"
#include "audiofilter/audio_filter.h"
#include "shim/transform.h"

namespace audiofilter {

using namespace shim;

// Formats the filter takes: 1 to 8 channels, 1 to 192000 samples a second (one second of
// output then stays within a few megabytes).
inline constexpr u16 kMaxChannels = 8;
inline constexpr u32 kMaxRate = 192000;

class COrviAudioFilter final : public CTransformFilter, public ISpecifyPropertyPages {
 public:
  explicit COrviAudioFilter(HRESULT* hr);
  ~COrviAudioFilter() override;
  SHIM_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const Guid& iid, void** out) override;
  HRESULT GetPages(CAUUID* pages) override;

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PinDirection dir, const CMediaType* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT StartStreaming() override { return S_OK; }
  HRESULT StopStreaming() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  class Delivery;
  // A fresh codec for the accepted tag: the coders keep state that a reset of their carry
  // would leave, so the same input decodes alike after a stop or a new segment.
  HRESULT RenewCodec();
  u32 OutputBytesPerSecond() const { return u32(format_.nChannels) * 2 * format_.nSamplesPerSec; }

  std::unique_ptr<vx::CAudioCodec> codec_;
  WAVEFORMATEX format_{};  // the first 18 bytes of the accepted input format
};

}  // namespace audiofilter
