// The filter graph's interfaces: filters, pins, allocators, samples and the graph's event sink.
#pragma once

#include "shim/com.h"
#include "vx/window_host.h"

namespace shim {

#define SHIM_IID(name, d1) \
  inline constexpr Guid name{d1, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x72}}
// Identifiers of our interfaces (their vtables are this layer's own, so are their ids).
SHIM_IID(IID_IPersist, 0x56780001);
SHIM_IID(IID_IMediaFilter, 0x56780002);
SHIM_IID(IID_IBaseFilter, 0x56780003);
SHIM_IID(IID_IPin, 0x56780004);
SHIM_IID(IID_IMemInputPin, 0x56780005);
SHIM_IID(IID_IMemAllocator, 0x56780006);
SHIM_IID(IID_IMediaSample, 0x56780007);
SHIM_IID(IID_IMediaSample2, 0x56780008);
SHIM_IID(IID_IMediaEventSink, 0x56780009);
SHIM_IID(IID_IFilterGraph, 0x5678000A);
SHIM_IID(IID_ISpecifyPropertyPages, 0x5678000B);
SHIM_IID(IID_IEnumMediaTypes, 0x5678000C);
SHIM_IID(IID_IPropertyPage, 0x5678000D);
#undef SHIM_IID

enum class FilterState { kStopped = 0, kPaused = 1, kRunning = 2 };
enum class PinDirection { kInput = 0, kOutput = 1 };

struct IBaseFilter;
struct IPin;
struct IFilterGraph;

struct PIN_INFO {
  IBaseFilter* pFilter;  // with a reference
  PinDirection dir;
  char16_t achName[128];
};

struct FILTER_INFO {
  char16_t achName[128];
  IFilterGraph* pGraph;  // with a reference, or null
};

struct ALLOCATOR_PROPERTIES {
  i32 cBuffers;
  i32 cbBuffer;
  i32 cbAlign;
  i32 cbPrefix;
};

struct CAUUID {
  u32 cElems;
  Guid* pElems;  // from MediaAlloc
};

struct IMediaEventSink : IUnknown {
  virtual HRESULT Notify(i32 code, std::intptr_t param1, std::intptr_t param2) = 0;

 protected:
  ~IMediaEventSink() = default;
};

// The graph as its filters see it; it also answers IMediaEventSink.
struct IFilterGraph : IUnknown {
  virtual HRESULT AddFilter(IBaseFilter* filter, const char16_t* name) = 0;
  virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;

 protected:
  ~IFilterGraph() = default;
};

struct IEnumMediaTypes : IUnknown {
  // Up to count types, each from MediaAlloc with its format (DeleteMediaType frees one).
  virtual HRESULT Next(u32 count, AM_MEDIA_TYPE** types, u32* fetched) = 0;
  virtual HRESULT Skip(u32 count) = 0;
  virtual HRESULT Reset() = 0;

 protected:
  ~IEnumMediaTypes() = default;
};

struct IMediaSample : IUnknown {
  virtual HRESULT GetPointer(u8** buffer) = 0;
  virtual i32 GetSize() = 0;
  virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) = 0;
  virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) = 0;
  virtual HRESULT IsSyncPoint() = 0;
  virtual HRESULT SetSyncPoint(bool sync) = 0;
  virtual HRESULT IsPreroll() = 0;
  virtual HRESULT SetPreroll(bool preroll) = 0;
  virtual i32 GetActualDataLength() = 0;
  virtual HRESULT SetActualDataLength(i32 length) = 0;
  // S_FALSE and null when the type did not change; else a copy (DeleteMediaType frees it).
  virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT IsDiscontinuity() = 0;
  virtual HRESULT SetDiscontinuity(bool discontinuity) = 0;
  virtual HRESULT GetMediaTime(i64* start, i64* stop) = 0;
  virtual HRESULT SetMediaTime(const i64* start, const i64* stop) = 0;

 protected:
  ~IMediaSample() = default;
};

struct IMediaSample2 : IMediaSample {
  virtual u32 GetStreamId() = 0;
  virtual HRESULT SetStreamId(u32 id) = 0;

 protected:
  ~IMediaSample2() = default;
};

struct IMemAllocator : IUnknown {
  virtual HRESULT SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
  virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
  virtual HRESULT Commit() = 0;
  virtual HRESULT Decommit() = 0;
  virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                            u32 flags) = 0;
  virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;

 protected:
  ~IMemAllocator() = default;
};

struct IPin : IUnknown {
  // Output pins: connect to the receiving pin, with that type when given, else by negotiation.
  virtual HRESULT Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT Disconnect() = 0;
  virtual HRESULT ConnectedTo(IPin** pin) = 0;
  virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
  virtual HRESULT QueryDirection(PinDirection* dir) = 0;
  virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* type) = 0;
  virtual HRESULT EnumMediaTypes(IEnumMediaTypes** types) = 0;
  virtual HRESULT EndOfStream() = 0;
  virtual HRESULT BeginFlush() = 0;
  virtual HRESULT EndFlush() = 0;
  virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) = 0;

 protected:
  ~IPin() = default;
};

struct IMemInputPin : IUnknown {
  virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
  virtual HRESULT NotifyAllocator(IMemAllocator* allocator, bool read_only) = 0;
  virtual HRESULT Receive(IMediaSample* sample) = 0;

 protected:
  ~IMemInputPin() = default;
};

struct IBaseFilter : IUnknown {
  virtual HRESULT GetClassID(Guid* clsid) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Run(REFERENCE_TIME start) = 0;
  virtual HRESULT GetState(u32 timeout_ms, FilterState* state) = 0;
  virtual i32 GetPinCount() = 0;
  // The pin at index, with a reference; null past the end.
  virtual IPin* GetPin(i32 index) = 0;
  virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
  virtual HRESULT JoinFilterGraph(IFilterGraph* graph, const char16_t* name) = 0;

 protected:
  ~IBaseFilter() = default;
};

struct ISpecifyPropertyPages : IUnknown {
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

// A dialog template as a module's resources hold it, for a host with a window system to show.
using DLGITEMRECORD = vx::DialogItemRecord;
using PAGETEMPLATE = vx::DialogRecord;

struct SIZE {
  i32 cx, cy;
};
// What a frame needs to know of a page before it shows it.
struct PROPPAGEINFO {
  u32 cb;  // sizeof(PROPPAGEINFO)
  const char16_t* pszTitle;  // the tab's text, valid while the caller holds the page
  SIZE size;                 // pixels
};

// A property page: the module describes it; the program's window layer (the process's window
// host) makes its window inside the frame's.
struct IPropertyPage : IUnknown {
  // E_FAIL when no window layer can measure the page.
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  // The page's window inside parent at the rectangle's top left; E_UNEXPECTED when active already,
  // E_FAIL when no window could be made there.
  virtual HRESULT Activate(vx::WindowId parent, const RECT* rect) = 0;
  // E_UNEXPECTED when not active.
  virtual HRESULT Deactivate() = 0;
  // The page's template, valid while the caller holds the page.
  virtual HRESULT GetPageTemplate(const PAGETEMPLATE** out) = 0;
  // S_FALSE: nothing changed to apply.
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;

 protected:
  ~IPropertyPage() = default;
};

// A filter's About page: dialog 101 and title string 1 of the module, which gives the texts; no
// settings.
struct AboutTexts {
  const char16_t* title;
  const char16_t* product;
  const char16_t* note;
};
inline constexpr u16 kAboutDialogId = 101;
class CAboutPropPage final : public CUnknown, public IPropertyPage {
 public:
  SHIM_DECLARE_IUNKNOWN
  explicit CAboutPropPage(const AboutTexts& texts);
  ~CAboutPropPage() override;
  // For a factory template's create: the module's texts, kept by reference.
  static CUnknown* Create(const AboutTexts& texts, HRESULT* hr);
  HRESULT NonDelegatingQueryInterface(const Guid& iid, void** out) override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  HRESULT Activate(vx::WindowId parent, const RECT* rect) override;
  HRESULT Deactivate() override;
  HRESULT GetPageTemplate(const PAGETEMPLATE** out) override;
  HRESULT IsPageDirty() override { return S_FALSE; }
  HRESULT Apply() override { return S_OK; }

 protected:
  IUnknown* SelfUnknown() override { return static_cast<IPropertyPage*>(this); }

 private:
  DLGITEMRECORD items_[2];
  PAGETEMPLATE page_;
  vx::WindowId window_ = 0;  // while active
};

// ISpecifyPropertyPages::GetPages of a filter with one page.
HRESULT OnePropertyPage(CAUUID* pages, const Guid& page);

// Media type helpers (the copies own their format blocks through MediaAlloc).
HRESULT CopyMediaType(AM_MEDIA_TYPE* dest, const AM_MEDIA_TYPE* source);
void FreeMediaType(AM_MEDIA_TYPE& type);         // the format block only
void DeleteMediaType(AM_MEDIA_TYPE* type);       // the block and the record
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

// A media type value that owns its format block.
class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();
  CMediaType(const AM_MEDIA_TYPE& other);
  CMediaType(const CMediaType& other);
  CMediaType& operator=(const AM_MEDIA_TYPE& other);
  CMediaType& operator=(const CMediaType& other);
  ~CMediaType();
  bool operator==(const CMediaType& other) const;
  // A zeroed format block of the size; false without memory.
  bool AllocFormat(u32 size);
  bool IsValid() const { return !(majortype == GUID_NULL); }
  void Clear();
};

}  // namespace shim
