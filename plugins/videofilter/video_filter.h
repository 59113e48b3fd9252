// The filter's classes behind the module's door.
#pragma once

#include <memory>

#include "plugin_core/codecs.h"
#include "shim/transform.h"
#include "videofilter/video_filter.h"

namespace videofilter {

using namespace shim;

// One entry of the output format table.
struct OutputEntry {
  const Guid* subtype;
  u16 planes;
  u16 bits;
  u32 compression;
  plugin_core::OutputKind kind;
};
inline constexpr int kOutputEntries = 14;
const OutputEntry& OutputEntryAt(int entry);
// The entry whose subtype and compression match the type, or null.
const OutputEntry* FindOutputEntry(const AM_MEDIA_TYPE& type);

// Width, height and reduced aspect of a video format; false when the format is none of the two
// headers or its sides are outside 1 to 4096.
struct VideoSize {
  i32 width = 0, height = 0;
  i64 aspect_x = 0, aspect_y = 0;
};
bool ReadVideoFormat(const AM_MEDIA_TYPE& type, VideoSize* out);

class CFormatChangeAllocator : public CMemAllocator {
 public:
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, u32 flags) override;
  void SetPendingType(const AM_MEDIA_TYPE& type);

 private:
  std::mutex pending_lock_;
  CMediaType pending_;
};

class CVideoDecodeFilter;

class CVideoInputPin : public CTransformInputPin {
 public:
  CVideoInputPin(CVideoDecodeFilter* filter, HRESULT* hr);
  ~CVideoInputPin() override;
  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;

 private:
  CFormatChangeAllocator* own_ = nullptr;  // with a reference, once asked for
};

class CVideoOutputPin : public CTransformOutputPin {
 public:
  CVideoOutputPin(CVideoDecodeFilter* filter, HRESULT* hr);
  HRESULT CheckMediaType(const CMediaType* type) override;

 private:
  CVideoDecodeFilter* video_;
};

class CVideoDecodeFilter : public CTransformFilter {
 public:
  CVideoDecodeFilter(const char* class_name, const Guid& clsid, HRESULT* hr);

  HRESULT CheckInputType(const CMediaType* in) override;
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PinDirection dir, const CMediaType* type) override;
  HRESULT BreakConnect(PinDirection dir) override;
  HRESULT CompleteConnect(PinDirection dir, IPin* receive_pin) override;
  HRESULT Receive(IMediaSample* sample) override;

  virtual void AdjustOutputSize(i32* width, i32* height, i64* aspect_x, i64* aspect_y) {}
  virtual HRESULT DecodeAndDeliver(IMediaSample* in) { return S_FALSE; }
  virtual int IsInterlaced() { return 0; }

  i32 CurrentHeight() const { return current_.height; }

 protected:
  // Follows a decoded picture's size: renegotiates the output when it must change.
  HRESULT CheckPictureSize(i32 width, i32 height);
  bool UpstreamHasDvdNavigator();
  int output_buffers_ = 1;
  VideoSize in_size_, current_, connected_;
};

class COrviVideoFilter final : public CVideoDecodeFilter, public ISpecifyPropertyPages {
 public:
  explicit COrviVideoFilter(HRESULT* hr);
  ~COrviVideoFilter() override;
  SHIM_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const Guid& iid, void** out) override;
  HRESULT GetPages(CAUUID* pages) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT DecodeAndDeliver(IMediaSample* in) override;

 private:
  std::unique_ptr<vx::CVideoDecoder> decoder_;
};

}  // namespace videofilter
