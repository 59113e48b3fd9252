// The harness's filter graph: what a DirectShow host does with a filter module, told through
// our framework layer. A graph that records the events its filters send, a source that pushes
// samples (and changes its type in-band), a renderer that keeps every picture and accepts,
// refuses or stands for the old Video Renderer, a loaded filter module, and a builder that
// chooses the registered filter for a type by merit.
//
// Lock order: the graph's calls (Connect, Run, Stop, filters added and removed) come from the
// harness's one thread and take the filters' own locks (shim/transform.h). The graph's
// events_lock_ and the renderer's frames_lock_ are leaves, taken under any filter lock (a
// filter notifies, a sample arrives) and never holding another.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shim/registry.h"
#include "shim/transform.h"

namespace host {

using namespace shim;

struct GraphEvent {
  i32 code;
  std::intptr_t param1, param2;
};

class CGraph final : public CUnknown, public IFilterGraph, public IMediaEventSink {
 public:
  CGraph() = default;
  ~CGraph() override;
  SHIM_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const Guid& iid, void** out) override;
  HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) override;
  HRESULT RemoveFilter(IBaseFilter* filter) override;
  HRESULT Notify(i32 code, std::intptr_t param1, std::intptr_t param2) override;

  // Output pin `from` of one filter to input pin `to` of another, by negotiation when no type.
  HRESULT Connect(IBaseFilter* from, int out_pin, IBaseFilter* to, int in_pin, const AM_MEDIA_TYPE* type = nullptr);
  HRESULT Run();
  HRESULT Stop();
  // Disconnects every pin and leaves every filter (the destructor does this too).
  void Clear();
  std::vector<GraphEvent> Events();
  int CountEvents(i32 code);

 protected:
  IUnknown* SelfUnknown() override { return static_cast<IFilterGraph*>(this); }

 private:
  std::vector<IBaseFilter*> filters_;  // with a reference each; the harness's thread only
  std::mutex events_lock_;
  // The following field is protected by events_lock_.
  std::vector<GraphEvent> events_;
};

class CSourceFilter;
class CSourcePin final : public CBaseOutputPin {
 public:
  CSourcePin(CSourceFilter* filter, const AM_MEDIA_TYPE& type, i32 buffer_bytes);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  void SetType(const AM_MEDIA_TYPE& type) { type_ = type; }

 private:
  CMediaType type_;
  i32 buffer_bytes_;
};

// Pushes samples of one type from the caller's thread.
class CSourceFilter final : public CBaseFilter {
 public:
  CSourceFilter(const AM_MEDIA_TYPE& type, const Guid& clsid, i32 buffer_bytes = 4 << 20);
  i32 GetPinCount() override { return 1; }
  CBasePin* PinAt(int index) override { return index == 0 ? &pin_ : nullptr; }

  struct Sample {
    const u8* data;
    std::size_t length;
    std::optional<REFERENCE_TIME> start, stop;
    bool sync = true, discontinuity = false, preroll = false;
    u32 stream_id = AM_STREAM_MEDIA;
  };
  HRESULT Deliver(const Sample& sample);
  // An in-band type change: the connected peer's ReceiveConnection with the new type.
  HRESULT ChangeType(const AM_MEDIA_TYPE& type);
  HRESULT EndOfStream() { return pin_.DeliverEndOfStream(); }
  CSourcePin& Pin() { return pin_; }

 private:
  CSourcePin pin_;
};

class CRendererFilter;
class CRendererPin final : public CBaseInputPin {
 public:
  explicit CRendererPin(CRendererFilter* filter);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

 private:
  CRendererFilter* renderer_;
};

class CRendererFilter final : public CBaseFilter {
 public:
  enum class Mode { kAccept, kRefuseChanges, kOldRenderer };
  // Takes video (or, with MEDIATYPE_Audio, wave audio) of the subtype and format type when
  // given, any format of the major type else.
  explicit CRendererFilter(Mode mode, std::optional<Guid> subtype = std::nullopt,
                           std::optional<Guid> formattype = std::nullopt, const Guid& major = MEDIATYPE_Video);
  i32 GetPinCount() override { return 1; }
  CBasePin* PinAt(int index) override { return index == 0 ? &pin_ : nullptr; }

  struct Frame {
    std::vector<u8> data;
    CMediaType type;  // the pin's type when it came
    std::optional<REFERENCE_TIME> start, stop;
    bool sync, discontinuity, preroll;
  };
  std::vector<Frame> Frames();
  // The frames kept so far, handed over and forgotten.
  std::vector<Frame> TakeFrames();
  // With keep off, pictures are counted and dropped (benchmarks).
  void SetKeep(bool keep) { keep_ = keep; }
  long FrameCount() const { return received_; }
  int ConnectionChanges() const { return changes_; }
  bool EndOfStreamSeen() const { return ended_; }
  CRendererPin& Pin() { return pin_; }

 private:
  friend class CRendererPin;
  Mode mode_;
  std::optional<Guid> subtype_, formattype_;
  Guid major_;
  CRendererPin pin_;
  std::mutex frames_lock_;
  // The following field is protected by frames_lock_.
  std::vector<Frame> frames_;
  std::atomic<int> changes_{0};
  std::atomic<bool> keep_{true};
  std::atomic<long> received_{0};
  std::atomic<bool> ended_{false};
};

// A filter module loaded as a host loads one, through its four exports.
class FilterModule {
 public:
  explicit FilterModule(const std::string& path);
  ~FilterModule();
  FilterModule(const FilterModule&) = delete;
  FilterModule& operator=(const FilterModule&) = delete;
  bool loaded() const { return get_class_object_ != nullptr; }
  HRESULT Register() const;
  HRESULT Unregister() const;
  HRESULT CanUnloadNow() const;
  HRESULT GetClassObject(const Guid& clsid, const Guid& iid, void** out) const;
  // A new object of the class through the module's factory, as iid, with a reference.
  HRESULT CreateObject(const Guid& clsid, const Guid& iid, void** out) const;
  // A new filter of the class, with a reference.
  HRESULT CreateFilter(const Guid& clsid, IBaseFilter** out) const;

 private:
  void* module_ = nullptr;
  HRESULT (*register_)() = nullptr;
  HRESULT (*unregister_)() = nullptr;
  HRESULT (*can_unload_)() = nullptr;
  HRESULT (*get_class_object_)(const Guid&, const Guid&, void**) = nullptr;
};

// A property page as its module describes it, copied out of the module for a window system to show.
struct PageRecord {
  struct Item {
    int id;
    std::u16string class_name;
    u32 style;
    std::u16string text;
    int x, y, cx, cy;
  };
  Guid clsid;
  int dialog_id;
  std::u16string title;
  u32 style;
  std::u16string font;
  int point_size;
  int cx, cy;
  std::vector<Item> items;
};
// The pages the object names (ISpecifyPropertyPages), each made by the module's factory, held.
struct HeldPage {
  Guid clsid;
  ComPtr<IPropertyPage> page;
};
HRESULT MakePropertyPages(const FilterModule& module, IUnknown* object, std::vector<HeldPage>* out);
// The same pages, their templates read.
HRESULT ReadPropertyPages(const FilterModule& module, IUnknown* object, std::vector<PageRecord>* out);

// The registered filter with the highest merit whose input pin takes (major, subtype).
std::optional<RegisteredFilter> ChooseFilter(const std::string& registry, const Guid& major, const Guid& subtype);

// Source -> the chosen registered decoder -> renderer, in the graph. The module stays loaded
// in `module`.
HRESULT BuildDecoderGraph(CGraph& graph, const std::string& registry, CSourceFilter* source,
                          CRendererFilter* renderer, std::optional<FilterModule>& module,
                          IBaseFilter** decoder);

}  // namespace host
