/*
 * Runs a decoder filter in-process between a source that is fed by hand and a renderer that
 * records what arrives. CSourceFilter::Deliver fills a sample and sends it downstream, and
 * CRendererPin::Receive stores the result for Frames or TakeFrames, under frames_lock_. CGraph
 * holds the filters, starts and stops them and collects their events. FilterModule loads a filter
 * library and creates objects through its class factory. BuildDecoderGraph joins these parts, from
 * the registry lookup to the connected pins, and the property page functions read a filter's
 * dialogs into plain records.
 */
#include "host/graph.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>

namespace host {

CGraph::~CGraph() { Clear(); }

HRESULT CGraph::NonDelegatingQueryInterface(const Guid& iid, void** out) {
  if (iid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), out);
  if (iid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// The graph takes its own reference, which RemoveFilter gives back. The filter is in the list even
// when JoinFilterGraph fails, so Clear still releases it. Add filters from the source downstream,
// because Run relies on that order.
HRESULT CGraph::AddFilter(IBaseFilter* filter, const char16_t* name) {
  if (!filter) return E_POINTER;
  filter->AddRef();
  filters_.push_back(filter);
  return filter->JoinFilterGraph(this, name);
}

HRESULT CGraph::RemoveFilter(IBaseFilter* filter) {
  const auto it = std::find(filters_.begin(), filters_.end(), filter);
  if (it == filters_.end()) return E_INVALIDARG;
  // The filter is stopped before it leaves the graph. Release comes last, because it may destroy
  // the filter.
  filter->Stop();
  filter->JoinFilterGraph(nullptr, nullptr);
  filters_.erase(it);
  filter->Release();
  return S_OK;
}

// Events and CountEvents take the same lock, so a filter can notify from its own thread while
// another thread reads.
HRESULT CGraph::Notify(i32 code, std::intptr_t param1, std::intptr_t param2) {
  std::lock_guard lock(events_lock_);
  events_.push_back({code, param1, param2});
  return S_OK;
}

HRESULT CGraph::Connect(IBaseFilter* from, int out_pin, IBaseFilter* to, int in_pin, const AM_MEDIA_TYPE* type) {
  ComPtr<IPin> out, in;
  // GetPin hands over a reference; Attach takes it without adding another, so both pins are
  // released on return.
  out.Attach(from->GetPin(out_pin));
  in.Attach(to->GetPin(in_pin));
  if (!out || !in) return E_INVALIDARG;
  return out->Connect(in.get(), type);
}

HRESULT CGraph::Run() {
  // Downstream filters start first, so the source's first sample finds them running.
  for (auto it = filters_.rbegin(); it != filters_.rend(); ++it) {
    // With source, decoder and renderer added in that order, the renderer runs first and the
    // source last. A failure returns at once and leaves the filters already started running until
    // Stop or Clear.
    const HRESULT hr = (*it)->Run(0);
    if (Failed(hr)) return hr;
  }
  return S_OK;
}

// A failing filter does not keep the others from being stopped; the first failure is the one
// returned.
HRESULT CGraph::Stop() {
  HRESULT result = S_OK;
  for (IBaseFilter* f : filters_) {
    const HRESULT hr = f->Stop();
    if (Failed(hr) && Succeeded(result)) result = hr;
  }
  return result;
}

// Pins are disconnected while the graph still holds all its filters, so no filter can be destroyed
// while another's pin is connected to it. Only then are the references dropped, from the last
// filter to the first.
void CGraph::Clear() {
  Stop();
  for (IBaseFilter* f : filters_)
    for (i32 i = 0; i < f->GetPinCount(); ++i) {
      ComPtr<IPin> pin;
      pin.Attach(f->GetPin(i));
      if (pin) pin->Disconnect();
    }
  while (!filters_.empty()) RemoveFilter(filters_.back());
}

std::vector<GraphEvent> CGraph::Events() {
  std::lock_guard lock(events_lock_);
  return events_;
}

int CGraph::CountEvents(i32 code) {
  std::lock_guard lock(events_lock_);
  return int(std::count_if(events_.begin(), events_.end(), [&](const GraphEvent& e) { return e.code == code; }));
}

CSourcePin::CSourcePin(CSourceFilter* filter, const AM_MEDIA_TYPE& type, i32 buffer_bytes)
    : CBaseOutputPin(filter, &filter->FilterLock(), u"Out"), type_(type), buffer_bytes_(buffer_bytes) {}

// Only the major type and subtype are compared, so a type with another format block, such as a new
// picture size, is accepted.
HRESULT CSourcePin::CheckMediaType(const CMediaType* type) {
  return type->majortype == type_.majortype && type->subtype == type_.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CSourcePin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = type_;
  return S_OK;
}

// Asks for one buffer of buffer_bytes_, with alignment 1 and no prefix; Deliver refuses samples
// longer than the buffer it gets.
HRESULT CSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  *request = {1, buffer_bytes_, 1, 0};
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

CSourceFilter::CSourceFilter(const AM_MEDIA_TYPE& type, const Guid& clsid, i32 buffer_bytes)
    : CBaseFilter("CSourceFilter", clsid), pin_(this, type, buffer_bytes) {}

HRESULT CSourceFilter::Deliver(const Sample& s) {
  IMediaSample* sample = nullptr;
  HRESULT hr = pin_.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (Failed(hr)) return hr;
  ComPtr<IMediaSample> held;
  // held owns the reference from here on, so each return below gives the buffer back.
  held.Attach(sample);
  u8* buffer = nullptr;
  sample->GetPointer(&buffer);
  // The length is checked before the copy, which would otherwise run past the end of the buffer.
  if (s.length > std::size_t(sample->GetSize())) return VFW_E_BUFFER_OVERFLOW;
  if (s.length) std::memcpy(buffer, s.data, s.length);
  sample->SetActualDataLength(i32(s.length));
  if (s.start) {
    // A start without a stop is passed with a null stop, so the fallback value is never sent. A
    // stop without a start is ignored.
    const REFERENCE_TIME start = *s.start, stop = s.stop.value_or(start);
    sample->SetTime(&start, s.stop ? &stop : nullptr);
  }
  sample->SetSyncPoint(s.sync);
  sample->SetDiscontinuity(s.discontinuity);
  sample->SetPreroll(s.preroll);
  // The stream id needs IMediaSample2; a sample that lacks it is delivered without the id.
  IMediaSample2* two = nullptr;
  if (Succeeded(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&two))) && two) {
    two->SetStreamId(s.stream_id);
    two->Release();
  }
  return pin_.Deliver(sample);
}

HRESULT CSourceFilter::ChangeType(const AM_MEDIA_TYPE& type) {
  IPin* peer = pin_.GetConnected();
  if (!peer) return VFW_E_NOT_CONNECTED;
  // The peer is asked first, and our pin takes the new type only once the peer has accepted it.
  // After a refusal our side keeps the old one.
  const HRESULT hr = peer->ReceiveConnection(&pin_, &type);
  if (Succeeded(hr)) {
    CMediaType mt(type);
    pin_.SetType(type);
    pin_.SetMediaType(&mt);
  }
  return hr;
}

CRendererPin::CRendererPin(CRendererFilter* filter)
    : CBaseInputPin(filter, &filter->FilterLock(), u"In"), renderer_(filter) {}

HRESULT CRendererPin::CheckMediaType(const CMediaType* type) {
  if (!(type->majortype == renderer_->major_)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Video must carry a usable bitmap header; other major types need a WaveFormatEx block at least
  // as long as WAVEFORMATEX, so later readers of the format stay within it.
  if (type->majortype == MEDIATYPE_Video ? !VideoBitmapHeader(*type)
                                         : !(type->formattype == FORMAT_WaveFormatEx) || !type->pbFormat ||
                                               type->cbFormat < sizeof(WAVEFORMATEX))
    return VFW_E_TYPE_NOT_ACCEPTED;
  if (renderer_->subtype_ && !(*renderer_->subtype_ == type->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (renderer_->formattype_ && !(*renderer_->formattype_ == type->formattype)) return VFW_E_TYPE_NOT_ACCEPTED;
  // In this mode the first connection is free to choose its type; once connected, only a type
  // equal to the current one passes.
  if (IsConnected() && renderer_->mode_ == CRendererFilter::Mode::kRefuseChanges && !(CurrentMediaType() == *type))
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CRendererPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  std::lock_guard lock(*lock_);
  // First connections and unknown connectors take the base class's path; only the present peer can
  // change the format in place.
  if (!connected_ || connector != connected_) return CBaseInputPin::ReceiveConnection(connector, type);
  // A format change while connected: buffers of the new size, as a video renderer makes them.
  CMediaType mt(*type);
  if (CheckMediaType(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* b = VideoBitmapHeader(mt);
  // The allocator must be decommitted before its properties can change. Only cbBuffer is replaced:
  // a 640x480 picture at 24 bits with biSizeImage 921600 gets buffers of that size, while their
  // number and alignment stay. With a biSizeImage of 0 the buffers are left alone.
  if (allocator_ && b && b->biSizeImage) {
    ALLOCATOR_PROPERTIES props{}, actual{};
    allocator_->Decommit();
    allocator_->GetProperties(&props);
    props.cbBuffer = i32(b->biSizeImage);
    HRESULT hr = allocator_->SetProperties(&props, &actual);
    if (Succeeded(hr)) hr = allocator_->Commit();
    if (Failed(hr)) return hr;
  }
  // The type and the change counter move only after the buffers have been resized, so a failed
  // change is not counted.
  SetMediaType(&mt);
  ++renderer_->changes_;
  return S_OK;
}

HRESULT CRendererPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  // The test is against S_OK, not for failure, so a sample the base class turns away with S_FALSE
  // is neither counted nor kept.
  if (hr != S_OK) return hr;
  AM_MEDIA_TYPE* carried = nullptr;
  // A type attached to the sample applies from this sample on, so it is set before the frame
  // records its type. GetMediaType returns an allocated copy, which is freed once mt has its own.
  if (sample->GetMediaType(&carried) == S_OK && carried) {
    CMediaType mt(*carried);
    DeleteMediaType(carried);
    SetMediaType(&mt);
  }
  ++renderer_->received_;
  if (!renderer_->keep_) return S_OK;
  CRendererFilter::Frame frame;
  u8* data = nullptr;
  sample->GetPointer(&data);
  frame.data.assign(data, data + sample->GetActualDataLength());
  frame.type = CurrentMediaType();
  REFERENCE_TIME start = 0, stop = 0;
  // When the sample has no time, GetTime fails and the frame's start and stop are left untouched.
  if (Succeeded(sample->GetTime(&start, &stop))) frame.start = start, frame.stop = stop;
  frame.sync = sample->IsSyncPoint() == S_OK;
  frame.discontinuity = sample->IsDiscontinuity() == S_OK;
  frame.preroll = sample->IsPreroll() == S_OK;
  // The frame is filled before the lock is taken, so readers wait only for the push.
  std::lock_guard lock(renderer_->frames_lock_);
  renderer_->frames_.push_back(std::move(frame));
  return S_OK;
}

// This only sets a flag; no event is sent to the graph from here.
HRESULT CRendererPin::EndOfStream() {
  renderer_->ended_ = true;
  return S_OK;
}

CRendererFilter::CRendererFilter(Mode mode, std::optional<Guid> subtype, std::optional<Guid> formattype,
                                 const Guid& major)
    : CBaseFilter("CRendererFilter", mode == Mode::kOldRenderer ? CLSID_VideoRenderer : Guid{0x56780100, 0, 0, {}}),
      mode_(mode), subtype_(subtype), formattype_(formattype), major_(major), pin_(this) {}

std::vector<CRendererFilter::Frame> CRendererFilter::Frames() {
  std::lock_guard lock(frames_lock_);
  return frames_;
}

// Unlike Frames, which copies, this empties the list, so each frame is taken once.
std::vector<CRendererFilter::Frame> CRendererFilter::TakeFrames() {
  std::lock_guard lock(frames_lock_);
  std::vector<Frame> out;
  out.swap(frames_);
  return out;
}

FilterModule::FilterModule(const std::string& path) {
  // RTLD_LOCAL keeps the modules' equally named entry points apart. RTLD_NODELETE keeps the code
  // mapped after dlclose, so objects that outlive this FilterModule can still run it.
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module_) return;
  register_ = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllRegisterServer"));
  unregister_ = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllUnregisterServer"));
  can_unload_ = reinterpret_cast<HRESULT (*)()>(dlsym(module_, "DllCanUnloadNow"));
  get_class_object_ = reinterpret_cast<HRESULT (*)(const Guid&, const Guid&, void**)>(dlsym(module_, "DllGetClassObject"));
  // All four entry points are needed; if another is missing, GetClassObject's pointer is cleared
  // even though it was found.
  if (!register_ || !unregister_ || !can_unload_) get_class_object_ = nullptr;
}

FilterModule::~FilterModule() {
  if (module_) dlclose(module_);
}

HRESULT FilterModule::Register() const { return loaded() ? register_() : E_FAIL; }
HRESULT FilterModule::Unregister() const { return loaded() ? unregister_() : E_FAIL; }
HRESULT FilterModule::CanUnloadNow() const { return loaded() ? can_unload_() : E_FAIL; }

HRESULT FilterModule::GetClassObject(const Guid& clsid, const Guid& iid, void** out) const {
  return loaded() ? get_class_object_(clsid, iid, out) : E_FAIL;
}

HRESULT FilterModule::CreateObject(const Guid& clsid, const Guid& iid, void** out) const {
  *out = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = GetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (Failed(hr)) return hr;
  hr = factory->CreateInstance(nullptr, iid, out);
  // The factory is needed only for the creation, so it is released whether or not that succeeded.
  factory->Release();
  return hr;
}

HRESULT FilterModule::CreateFilter(const Guid& clsid, IBaseFilter** out) const {
  return CreateObject(clsid, IID_IBaseFilter, reinterpret_cast<void**>(out));
}

namespace {

// Bounds on what a page's template may claim, so a broken module cannot make the host walk
// beyond its records.
constexpr u32 kMaxPageItems = 256;

std::u16string TextOf(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

}  // namespace

// Gives all of the object's pages or none: the first page that cannot be created ends the loop and
// clears the list. The pages are created from the given module, so it must provide their classes.
HRESULT MakePropertyPages(const FilterModule& module, IUnknown* object, std::vector<HeldPage>* out) {
  if (!object || !out) return E_POINTER;
  out->clear();
  ISpecifyPropertyPages* specify = nullptr;
  HRESULT hr = QueryAs(object, IID_ISpecifyPropertyPages, &specify);
  if (Failed(hr)) return hr;
  CAUUID ids{};
  hr = specify->GetPages(&ids);
  specify->Release();
  if (Failed(hr)) return hr;
  for (u32 i = 0; i < ids.cElems && Succeeded(hr); ++i) {
    ComPtr<IPropertyPage> page;
    hr = module.CreateObject(ids.pElems[i], IID_IPropertyPage, reinterpret_cast<void**>(page.Out()));
    if (Succeeded(hr)) out->push_back({ids.pElems[i], page});
  }
  // GetPages allocated the id array for its caller, so it is freed here, after the loop has used
  // it and also when a page failed.
  MediaFree(ids.pElems);
  if (Failed(hr)) out->clear();
  return hr;
}

HRESULT ReadPropertyPages(const FilterModule& module, IUnknown* object, std::vector<PageRecord>* out) {
  if (!object || !out) return E_POINTER;
  out->clear();
  std::vector<HeldPage> pages;
  HRESULT hr = MakePropertyPages(module, object, &pages);
  for (std::size_t i = 0; i < pages.size() && Succeeded(hr); ++i) {
    const PAGETEMPLATE* t = nullptr;
    hr = pages[i].page->GetPageTemplate(&t);
    // A template is refused if it is null, counts items without an array, or claims too many: 256
    // items pass, 257 do not. No items with a null array is fine.
    if (Succeeded(hr) && (!t || (t->item_count && !t->items) || t->item_count > kMaxPageItems)) hr = E_UNEXPECTED;
    if (Failed(hr)) break;
    // Copied while the page is held: its texts live in the module.
    PageRecord r{pages[i].clsid, t->dialog_id, TextOf(t->title), t->style, TextOf(t->font), t->point_size, t->cx, t->cy, {}};
    for (u32 k = 0; k < t->item_count; ++k) {
      const DLGITEMRECORD& item = t->items[k];
      r.items.push_back({item.id, TextOf(item.class_name), item.style, TextOf(item.text), item.x, item.y,
                         item.cx, item.cy});
    }
    out->push_back(std::move(r));
  }
  if (Failed(hr)) out->clear();
  return hr;
}

std::optional<RegisteredFilter> ChooseFilter(const std::string& registry, const Guid& major, const Guid& subtype) {
  std::optional<RegisteredFilter> best;
  for (RegisteredFilter& f : ReadRegisteredFilters(registry)) {
    bool takes = false;
    for (const auto& pin : f.pins)
      if (!pin.output)
        for (const auto& [m, s] : pin.types) takes = takes || (m == major && s == subtype);
    // Only input pins count, and both ids must match exactly. The comparison is strict, so the
    // earlier filter wins a tie: of merits 2, 5 and 5 the second is chosen.
    if (takes && (!best || f.merit > best->merit)) best = std::move(f);
  }
  return best;
}

// The caller supplies module so that the library outlives this call along with the decoder. The
// decoder comes back with the reference from CreateFilter, which is the caller's to release, apart
// from the one the graph takes.
HRESULT BuildDecoderGraph(CGraph& graph, const std::string& registry, CSourceFilter* source,
                          CRendererFilter* renderer, std::optional<FilterModule>& module,
                          IBaseFilter** decoder) {
  *decoder = nullptr;
  CMediaType offered;
  source->Pin().GetMediaType(0, &offered);
  const auto chosen = ChooseFilter(registry, offered.majortype, offered.subtype);
  if (!chosen) return VFW_E_NO_ACCEPTABLE_TYPES;
  module.emplace(chosen->path);
  HRESULT hr = module->CreateFilter(chosen->clsid, decoder);
  if (Failed(hr)) return hr;
  // The filters are added in stream order, as Run expects.
  graph.AddFilter(source, u"Source");
  graph.AddFilter(*decoder, u"Decoder");
  graph.AddFilter(renderer, u"Renderer");
  // The decoder is expected to have its input at pin 0 and its output at pin 1. If a connection
  // fails, the filters stay in the graph until it is cleared.
  hr = graph.Connect(source, 0, *decoder, 0);
  if (Succeeded(hr)) hr = graph.Connect(*decoder, 1, renderer, 0);
  return hr;
}

}  // namespace host
