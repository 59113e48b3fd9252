// The filter base classes: a filter with its state and lock, pins that connect by negotiation,
// a memory allocator with its samples, and the transform filter with its two pins.
//
// Pins live inside their filter and share its reference count. State changes run under the
// filter lock; samples come on the upstream filter's streaming thread.
//
// Lock order (a lock is taken only under those before it):
//   CBaseFilter::lock_              the filter's state and its pins' connections (the pins hold
//                                   a pointer to it); Stop decommits the allocators under it
//                                   first, so a streaming thread waiting for a buffer returns
//   CTransformFilter::receive_lock_ a derived filter's Receive on the streaming thread, and
//                                   StopStreaming under the filter lock
//   CMemAllocator::lock_            a leaf: GetBuffer waits on it; a sample's release takes it
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "shim/dshow.h"

namespace shim {

class CBaseFilter;
class CMemAllocator;

// One buffer of an allocator. Its last Release hands it back to the allocator.
class CMediaSample final : public IMediaSample2 {
 public:
  CMediaSample(CMemAllocator* owner, u8* buffer, i32 size);
  ~CMediaSample();
  HRESULT QueryInterface(const Guid& iid, void** out) override;
  u32 AddRef() override;
  u32 Release() override;
  HRESULT GetPointer(u8** buffer) override;
  i32 GetSize() override { return size_; }
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) override;
  HRESULT IsSyncPoint() override { return sync_ ? S_OK : S_FALSE; }
  HRESULT SetSyncPoint(bool sync) override;
  HRESULT IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
  HRESULT SetPreroll(bool preroll) override;
  i32 GetActualDataLength() override { return actual_; }
  HRESULT SetActualDataLength(i32 length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT SetMediaType(const AM_MEDIA_TYPE* type) override;
  HRESULT IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
  HRESULT SetDiscontinuity(bool discontinuity) override;
  HRESULT GetMediaTime(i64* start, i64* stop) override;
  HRESULT SetMediaTime(const i64* start, const i64* stop) override;
  u32 GetStreamId() override { return stream_id_; }
  HRESULT SetStreamId(u32 id) override;

  // Back to the state of a fresh buffer (the allocator does this when it hands one out).
  void ResetProperties();

 private:
  CMemAllocator* owner_;
  u8* buffer_;
  i32 size_;
  std::atomic<u32> refs_{0};
  i32 actual_ = 0;
  bool time_valid_ = false, stop_valid_ = false, media_time_valid_ = false;
  REFERENCE_TIME start_ = 0, stop_ = 0;
  i64 media_start_ = 0, media_stop_ = 0;
  bool sync_ = false, preroll_ = false, discontinuity_ = false;
  u32 stream_id_ = AM_STREAM_MEDIA;
  AM_MEDIA_TYPE* type_ = nullptr;
};

// Buffers of one size, handed out as samples; GetBuffer waits while all are out.
class CMemAllocator : public CUnknown, public IMemAllocator {
 public:
  CMemAllocator();
  ~CMemAllocator() override;
  SHIM_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const Guid& iid, void** out) override;
  HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                    u32 flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

  // No buffer may be larger than this.
  static constexpr i32 kMaxBufferBytes = 1 << 28;

 protected:
  IUnknown* SelfUnknown() override { return static_cast<IMemAllocator*>(this); }

 private:
  void FreeBuffers();
  std::mutex lock_;
  // The following fields are protected by lock_.
  std::condition_variable returned_;
  ALLOCATOR_PROPERTIES props_{};
  bool set_ = false;
  bool committed_ = false;
  std::vector<CMediaSample*> all_;
  std::vector<CMediaSample*> free_;
  std::vector<u8*> memory_;
};

class CBasePin : public IPin {
 public:
  CBasePin(CBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name, PinDirection dir);
  virtual ~CBasePin();
  HRESULT QueryInterface(const Guid& iid, void** out) override;
  u32 AddRef() override;
  u32 Release() override;

  HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Disconnect() override;
  HRESULT ConnectedTo(IPin** pin) override;
  HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT QueryPinInfo(PIN_INFO* info) override;
  HRESULT QueryDirection(PinDirection* dir) override;
  HRESULT QueryAccept(const AM_MEDIA_TYPE* type) override;
  HRESULT EnumMediaTypes(IEnumMediaTypes** types) override;
  HRESULT EndOfStream() override { return S_OK; }
  HRESULT BeginFlush() override { return S_OK; }
  HRESULT EndFlush() override { return S_OK; }
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  // What the derived pins decide.
  virtual HRESULT CheckMediaType(const CMediaType* type) = 0;
  virtual HRESULT SetMediaType(const CMediaType* type);
  // The type at a position: S_OK, VFW_S_NO_MORE_ITEMS past the end, or an error.
  virtual HRESULT GetMediaType(int position, CMediaType* type);
  virtual HRESULT CheckConnect(IPin* pin);
  virtual HRESULT BreakConnect() { return S_OK; }
  virtual HRESULT CompleteConnect(IPin* receive_pin) { return S_OK; }
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }

  bool IsConnected() const { return connected_ != nullptr; }
  IPin* GetConnected() const { return connected_; }  // no reference
  const CMediaType& CurrentMediaType() const { return mt_; }
  CBaseFilter* Filter() const { return filter_; }
  const std::u16string& Name() const { return name_; }

 protected:
  HRESULT AttemptConnection(IPin* receive_pin, const CMediaType* type);
  HRESULT TryMediaTypes(IPin* receive_pin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types);
  void ClearConnection();

  CBaseFilter* filter_;
  std::recursive_mutex* lock_;  // the filter's
  std::u16string name_;
  PinDirection dir_;
  // The following fields are protected by *lock_.
  IPin* connected_ = nullptr;  // with a reference
  CMediaType mt_;
  REFERENCE_TIME segment_start_ = 0, segment_stop_ = 0;
  double segment_rate_ = 1.0;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(CBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name);
  ~CBaseInputPin() override;
  HRESULT QueryInterface(const Guid& iid, void** out) override;
  u32 AddRef() override { return CBasePin::AddRef(); }
  u32 Release() override { return CBasePin::Release(); }

  HRESULT GetAllocator(IMemAllocator** allocator) override;
  HRESULT NotifyAllocator(IMemAllocator* allocator, bool read_only) override;
  // The checks of every input: stopped or flushing refuse, a type change is checked. Derived
  // pins call this first.
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  bool IsFlushing() const { return flushing_; }

 protected:
  IMemAllocator* allocator_ = nullptr;  // with a reference
  bool flushing_ = false;
  bool read_only_ = false;
};

class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(CBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name);
  ~CBaseOutputPin() override;

  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT BreakConnect() override;
  HRESULT Active() override;
  HRESULT Inactive() override;
  HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_UNEXPECTED; }

  HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                            u32 flags);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
  IMemAllocator* Allocator() const { return allocator_; }

 protected:
  HRESULT DecideAllocator(IMemInputPin* pin);
  IMemAllocator* allocator_ = nullptr;  // with a reference
  IMemInputPin* input_ = nullptr;       // with a reference
};

class CBaseFilter : public CUnknown, public IBaseFilter {
 public:
  CBaseFilter(const char* class_name, const Guid& clsid);
  ~CBaseFilter() override;
  SHIM_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const Guid& iid, void** out) override;

  HRESULT GetClassID(Guid* clsid) override;
  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT GetState(u32 timeout_ms, FilterState* state) override;
  IPin* GetPin(i32 index) override;
  HRESULT QueryFilterInfo(FILTER_INFO* info) override;
  HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) override;

  // The pin at index, without a reference.
  virtual CBasePin* PinAt(int index) = 0;
  // Sends an event to the graph's sink (none outside a graph).
  HRESULT NotifyEvent(i32 code, std::intptr_t param1, std::intptr_t param2);
  std::recursive_mutex& FilterLock() { return lock_; }
  FilterState State() const { return state_; }
  IUnknown* Unknown() { return SelfUnknown(); }

 protected:
  IUnknown* SelfUnknown() override { return static_cast<IBaseFilter*>(this); }
  std::recursive_mutex lock_;
  // The following fields are changed under lock_ (state_ is read without it).
  std::atomic<FilterState> state_{FilterState::kStopped};
  std::string class_name_;
  Guid clsid_;
  IFilterGraph* graph_ = nullptr;       // not counted: the graph holds the filter
  IMediaEventSink* sink_ = nullptr;     // not counted, as the graph
  std::u16string name_;
};

class CTransformFilter;

class CTransformInputPin : public CBaseInputPin {
 public:
  CTransformInputPin(CTransformFilter* filter, HRESULT* hr, const char16_t* name);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 protected:
  CTransformFilter* transform_;
};

class CTransformOutputPin : public CBaseOutputPin {
 public:
  CTransformOutputPin(CTransformFilter* filter, HRESULT* hr, const char16_t* name);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT SetMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* receive_pin) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

 protected:
  CTransformFilter* transform_;
};

// One input, one output; the derived filter decides types and transforms samples.
class CTransformFilter : public CBaseFilter {
 public:
  CTransformFilter(const char* class_name, const Guid& clsid);
  ~CTransformFilter() override;
  i32 GetPinCount() override { return 2; }
  CBasePin* PinAt(int index) override;
  HRESULT Stop() override;
  HRESULT Pause() override;

  virtual HRESULT CheckInputType(const CMediaType* in) = 0;
  virtual HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) = 0;
  virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;
  virtual HRESULT GetMediaType(int position, CMediaType* type) = 0;
  virtual HRESULT SetMediaType(PinDirection dir, const CMediaType* type) { return S_OK; }
  virtual HRESULT CheckConnect(PinDirection dir, IPin* pin) { return S_OK; }
  virtual HRESULT BreakConnect(PinDirection dir) { return S_OK; }
  virtual HRESULT CompleteConnect(PinDirection dir, IPin* receive_pin) { return S_OK; }
  // The default passes each sample through Transform into a delivery buffer.
  virtual HRESULT Receive(IMediaSample* sample);
  virtual HRESULT Transform(IMediaSample* in, IMediaSample* out) { return E_UNEXPECTED; }
  virtual HRESULT StartStreaming() { return S_OK; }
  virtual HRESULT StopStreaming() { return S_OK; }
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  virtual HRESULT EndFlush();
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  CTransformInputPin* Input() { return input_; }
  CTransformOutputPin* Output() { return output_; }

 protected:
  // Pins are made by the derived constructor (so they can be the derived pin classes); null
  // when they could not be made.
  CTransformInputPin* input_ = nullptr;
  CTransformOutputPin* output_ = nullptr;
  // Held by a derived filter over a sample's work and by Stop over StopStreaming: what the
  // derived filter keeps for streaming is protected by it.
  std::recursive_mutex receive_lock_;
};

}  // namespace shim
