/*
 * Implements the states, pins and graph membership of a filter, and a transform filter with one
 * input and one output pin. The pins forward type checks, connection steps and stream calls to the
 * filter, which sends its results on through the output pin. The input has to be connected first,
 * because output types are judged against its current type. State changes are serialised by the
 * filter lock, and streaming starts when a stopped filter with both pins connected is paused.
 */
#include <algorithm>
#include <cstring>

#include "shim/transform.h"

namespace shim {

CBaseFilter::CBaseFilter(const char* class_name, const Guid& clsid) : class_name_(class_name), clsid_(clsid) {}
CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::NonDelegatingQueryInterface(const Guid& iid, void** out) {
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
    return GetInterface(static_cast<IBaseFilter*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

HRESULT CBaseFilter::GetClassID(Guid* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

HRESULT CBaseFilter::Stop() {
  std::lock_guard lock(lock_);
  HRESULT result = S_OK;
  if (state_ != FilterState::kStopped)
    for (int i = 0; CBasePin* pin = PinAt(i); ++i)
      if (pin->IsConnected()) {
        const HRESULT hr = pin->Inactive();
        // One pin's failure doesn't keep the others from being made inactive; the first error is
        // remembered and returned, and the filter counts as stopped regardless.
        if (Failed(hr) && Succeeded(result)) result = hr;
      }
  state_ = FilterState::kStopped;
  return result;
}

HRESULT CBaseFilter::Pause() {
  std::lock_guard lock(lock_);
  if (state_ == FilterState::kStopped)
    for (int i = 0; CBasePin* pin = PinAt(i); ++i)
      if (pin->IsConnected()) {
        const HRESULT hr = pin->Active();
        if (Failed(hr)) return hr;
      }
  state_ = FilterState::kPaused;
  return S_OK;
}

HRESULT CBaseFilter::Run(REFERENCE_TIME) {
  std::lock_guard lock(lock_);
  if (state_ == FilterState::kStopped) {
    // Pause takes the same lock again, so the lock must allow re-entry by its holder. The call is
    // virtual, which is how a transform filter begins streaming when run straight from stopped.
    const HRESULT hr = Pause();
    if (Failed(hr)) return hr;
  }
  state_ = FilterState::kRunning;
  return S_OK;
}

HRESULT CBaseFilter::GetState(u32, FilterState* state) {
  if (!state) return E_POINTER;
  *state = state_;
  return S_OK;
}

IPin* CBaseFilter::GetPin(i32 index) {
  CBasePin* pin = index >= 0 && index < GetPinCount() ? PinAt(index) : nullptr;
  // The caller receives a counted pin and must release it; an index out of range gives null.
  if (pin) pin->AddRef();
  return pin;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (!info) return E_POINTER;
  std::memset(info->achName, 0, sizeof info->achName);
  // At most 127 characters are copied over the zeroed field, so a longer name is cut and still
  // ends in a zero.
  std::copy_n(name_.begin(), std::min<std::size_t>(name_.size(), 127), info->achName);
  info->pGraph = graph_;
  // The graph pointer goes out with its own reference, which the caller releases, although the
  // filter itself holds none.
  if (graph_) graph_->AddRef();
  return S_OK;
}

// Joining with a null graph is how a filter leaves: the graph, the event sink and, if none is
// passed, the name are all cleared.
HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, const char16_t* name) {
  std::lock_guard lock(lock_);
  graph_ = graph;
  sink_ = nullptr;
  if (graph) {
    // Held without a count, as the graph holds us.
    IMediaEventSink* sink = nullptr;
    if (Succeeded(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink))) && sink) {
      sink_ = sink;
      // The query's reference is dropped at once; keeping it would form a cycle in which graph and
      // filter hold each other alive.
      sink->Release();
    }
  }
  name_ = name ? name : u"";
  return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(i32 code, std::intptr_t param1, std::intptr_t param2) {
  return sink_ ? sink_->Notify(code, param1, param2) : E_NOTIMPL;
}

CTransformInputPin::CTransformInputPin(CTransformFilter* filter, HRESULT* hr, const char16_t* name)
    : CBaseInputPin(filter, &filter->FilterLock(), name), transform_(filter) {}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type) {
  const HRESULT hr = transform_->CheckInputType(type);
  // Anything but S_OK refuses the type, including S_FALSE, which a plain failure test would let
  // through.
  if (hr != S_OK) return hr;
  // While the output is connected, the new input must still transform into its type.
  CTransformOutputPin* out = transform_->Output();
  if (out && out->IsConnected()) return transform_->CheckTransform(type, &out->CurrentMediaType());
  return S_OK;
}

// The pin stores the type before the filter is told, so the filter can already read it from the
// pin.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* type) {
  HRESULT hr = CBasePin::SetMediaType(type);
  if (Failed(hr)) return hr;
  return transform_->SetMediaType(PinDirection::kInput, type);
}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
  const HRESULT hr = transform_->CheckConnect(PinDirection::kInput, pin);
  return Failed(hr) ? hr : CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
  transform_->BreakConnect(PinDirection::kInput);
  return CBaseInputPin::BreakConnect();
}

// On the input side the filter has its say before the base step, and a failure skips that step.
// The output pin does the reverse: its filter hears of the connection only once the base step has
// succeeded.
HRESULT CTransformInputPin::CompleteConnect(IPin* receive_pin) {
  const HRESULT hr = transform_->CompleteConnect(PinDirection::kInput, receive_pin);
  return Failed(hr) ? hr : CBaseInputPin::CompleteConnect(receive_pin);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
  const HRESULT hr = CBaseInputPin::Receive(sample);
  // The base pin must accept the sample with S_OK; on S_FALSE or an error the sample never reaches
  // the transform.
  if (hr != S_OK) return hr;
  return transform_->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream() { return transform_->EndOfStream(); }

// The two halves of a flush nest: at the start this pin goes first and downstream follows, at the
// end downstream finishes before this pin takes samples again.
HRESULT CTransformInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  return transform_->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  const HRESULT hr = transform_->EndFlush();
  CBaseInputPin::EndFlush();
  return hr;
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return transform_->NewSegment(start, stop, rate);
}

CTransformOutputPin::CTransformOutputPin(CTransformFilter* filter, HRESULT* hr, const char16_t* name)
    : CBaseOutputPin(filter, &filter->FilterLock(), name), transform_(filter) {}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type) {
  CTransformInputPin* in = transform_->Input();
  // Without a connected input there is no type to compare with, so the output can neither check
  // nor offer one.
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  return transform_->CheckTransform(&in->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type) {
  HRESULT hr = CBasePin::SetMediaType(type);
  if (Failed(hr)) return hr;
  return transform_->SetMediaType(PinDirection::kOutput, type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type) {
  CTransformInputPin* in = transform_->Input();
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  return transform_->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  CTransformInputPin* in = transform_->Input();
  if (!in || !in->IsConnected()) return E_UNEXPECTED;
  const HRESULT hr = transform_->CheckConnect(PinDirection::kOutput, pin);
  return Failed(hr) ? hr : CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  transform_->BreakConnect(PinDirection::kOutput);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receive_pin) {
  const HRESULT hr = CBaseOutputPin::CompleteConnect(receive_pin);
  return Failed(hr) ? hr : transform_->CompleteConnect(PinDirection::kOutput, receive_pin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return transform_->DecideBufferSize(allocator, request);
}

CTransformFilter::CTransformFilter(const char* class_name, const Guid& clsid) : CBaseFilter(class_name, clsid) {}

// The filter owns both pins; either may still be null, which delete accepts.
CTransformFilter::~CTransformFilter() {
  delete input_;
  delete output_;
}

// Index 0 is the input and 1 the output. The base class loops over pins until it meets null, so a
// missing input also ends the walk before the output.
CBasePin* CTransformFilter::PinAt(int index) {
  if (index == 0) return input_;
  if (index == 1) return output_;
  return nullptr;
}

HRESULT CTransformFilter::Stop() {
  std::lock_guard lock(lock_);
  if (state_ == FilterState::kStopped) return S_OK;
  if (input_) input_->Inactive();
  if (output_) output_->Inactive();
  {
    // The filter lock is taken before the receive lock; code needing both must keep this order, or
    // two threads could block each other.
    std::lock_guard receive(receive_lock_);
    StopStreaming();
  }
  state_ = FilterState::kStopped;
  return S_OK;
}

HRESULT CTransformFilter::Pause() {
  std::lock_guard lock(lock_);
  // Streaming starts only when leaving the stopped state with both ends connected. Otherwise just
  // the base state changes, so a half-connected filter can still be paused.
  if (state_ == FilterState::kStopped && input_ && input_->IsConnected() && output_ && output_->IsConnected()) {
    HRESULT hr = CBaseFilter::Pause();
    if (Failed(hr)) return hr;
    hr = StartStreaming();
    if (Failed(hr)) {
      // The base Pause has already activated the pins, so they are made inactive again. The base
      // version is named explicitly because the override would call StopStreaming for a start that
      // failed.
      CBaseFilter::Stop();
      return hr;
    }
    return S_OK;
  }
  return CBaseFilter::Pause();
}

// Takes an output buffer, transforms into it and delivers it downstream. When Transform returns
// S_FALSE there is nothing to show for this input: the buffer goes back undelivered and the sender
// sees S_OK, so it carries on.
HRESULT CTransformFilter::Receive(IMediaSample* sample) {
  IMediaSample* out = nullptr;
  HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (Failed(hr)) return hr;
  hr = Transform(sample, out);
  if (hr == S_OK) hr = output_->Deliver(out);
  // Our reference is dropped on every path once the buffer was obtained; without that the
  // allocator would run out and the next request would wait.
  out->Release();
  return hr == S_FALSE ? S_OK : hr;
}

// End of stream, flushes and segments are passed straight downstream; a derived filter that holds
// data back has to override these to send or discard it first.
HRESULT CTransformFilter::EndOfStream() { return output_->DeliverEndOfStream(); }
HRESULT CTransformFilter::BeginFlush() { return output_->DeliverBeginFlush(); }
HRESULT CTransformFilter::EndFlush() { return output_->DeliverEndFlush(); }
HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return output_->DeliverNewSegment(start, stop, rate);
}

}  // namespace shim
