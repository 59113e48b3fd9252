/*
 * Connects pins by agreeing on a media type and an allocator, then carries samples and stream
 * events across the link. An output pin's Connect proposes types one by one through
 * AttemptConnection, which calls the peer's ReceiveConnection; once both sides hold the type,
 * CompleteConnect settles the buffers in DecideAllocator. Active then commits the allocator, and
 * GetDeliveryBuffer and Deliver move samples to the peer's Receive. Connecting and disconnecting
 * run under the filter lock with the filter stopped, and BreakConnect undoes whatever part of a
 * connection was made.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "shim/transform.h"

namespace shim {
namespace {

// The types of one pin, position by position, from its GetMediaType.
class CEnumPinTypes final : public CUnknown, public IEnumMediaTypes {
 public:
  // The pin's count is its filter's, so an open enumerator keeps the whole filter alive.
  explicit CEnumPinTypes(CBasePin* pin) : pin_(pin) { pin_->AddRef(); }
  ~CEnumPinTypes() override { pin_->Release(); }
  SHIM_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const Guid& iid, void** out) override {
    if (iid == IID_IEnumMediaTypes) return GetInterface(static_cast<IEnumMediaTypes*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT Next(u32 count, AM_MEDIA_TYPE** types, u32* fetched) override {
    if (!types) return E_POINTER;
    u32 got = 0;
    while (got < count) {
      CMediaType mt;
      // The end of the list, VFW_S_NO_MORE_ITEMS, is itself a success code, so the test must be
      // against S_OK and not Succeeded.
      if (pin_->GetMediaType(position_, &mt) != S_OK) break;
      ++position_;
      types[got] = CreateMediaType(&mt);
      if (!types[got]) break;
      ++got;
    }
    if (fetched) *fetched = got;
    // A short batch is S_FALSE: asking for 5 with 3 types left stores 3, sets fetched to 3 and
    // answers S_FALSE. The caller owns the stored types.
    return got == count ? S_OK : S_FALSE;
  }
  HRESULT Skip(u32 count) override {
    position_ += int(count);
    return S_OK;
  }
  HRESULT Reset() override {
    position_ = 0;
    return S_OK;
  }

 protected:
  IUnknown* SelfUnknown() override { return static_cast<IEnumMediaTypes*>(this); }

 private:
  CBasePin* pin_;
  int position_ = 0;
};

// GUID_NULL in the partial type is a wildcard for that field, and a null partial matches
// everything. With only majortype set, any subtype and format of that major type pass. The format
// block is not compared.
bool PartialMatch(const AM_MEDIA_TYPE* partial, const AM_MEDIA_TYPE& type) {
  if (!partial) return true;
  return (partial->majortype == GUID_NULL || partial->majortype == type.majortype) &&
         (partial->subtype == GUID_NULL || partial->subtype == type.subtype) &&
         (partial->formattype == GUID_NULL || partial->formattype == type.formattype);
}

bool Complete(const AM_MEDIA_TYPE* type) {
  return type && !(type->majortype == GUID_NULL) && !(type->subtype == GUID_NULL) &&
         !(type->formattype == GUID_NULL);
}

}  // namespace

CBasePin::CBasePin(CBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name, PinDirection dir)
    : filter_(filter), lock_(lock), name_(name), dir_(dir) {}

CBasePin::~CBasePin() {
  if (connected_) connected_->Release();
}

HRESULT CBasePin::QueryInterface(const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IPin) {
    *out = static_cast<IPin*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// Pins have no count of their own. A reference to a connected peer therefore holds the peer's
// filter when it counts the same way, and two connected filters keep each other alive until both
// pins are disconnected.
u32 CBasePin::AddRef() { return filter_->AddRef(); }
u32 CBasePin::Release() { return filter_->Release(); }

HRESULT CBasePin::SetMediaType(const CMediaType* type) {
  mt_ = *type;
  return S_OK;
}

HRESULT CBasePin::GetMediaType(int position, CMediaType* type) {
  return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

HRESULT CBasePin::CheckConnect(IPin* pin) {
  PinDirection dir;
  if (Failed(pin->QueryDirection(&dir))) return E_FAIL;
  return dir == dir_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

void CBasePin::ClearConnection() {
  if (connected_) connected_->Release();
  connected_ = nullptr;
  mt_.Clear();
}

// Tries one fully specified type, called by Connect with the filter lock held. On failure the pin
// is left unconnected, so the caller can go on to the next type.
HRESULT CBasePin::AttemptConnection(IPin* receive_pin, const CMediaType* type) {
  HRESULT hr = CheckConnect(receive_pin);
  if (Failed(hr)) {
    // BreakConnect also runs when nothing has been set up yet, so overrides must cope with a
    // connection that was never made.
    BreakConnect();
    return hr;
  }
  // Only S_OK accepts a type; S_FALSE counts as a refusal.
  if (CheckMediaType(type) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  connected_ = receive_pin;
  connected_->AddRef();
  hr = SetMediaType(type);
  if (Succeeded(hr)) hr = receive_pin->ReceiveConnection(this, type);
  if (Succeeded(hr)) {
    hr = CompleteConnect(receive_pin);
    if (Succeeded(hr)) return S_OK;
    // The receiver has already recorded the connection by now. Left connected, it would answer
    // VFW_E_ALREADY_CONNECTED to the next type tried.
    receive_pin->Disconnect();
  }
  ClearConnection();
  BreakConnect();
  return Failed(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBasePin::TryMediaTypes(IPin* receive_pin, const AM_MEDIA_TYPE* partial, IEnumMediaTypes* types) {
  AM_MEDIA_TYPE* one = nullptr;
  u32 fetched = 0;
  // This stays the answer when no type passes the partial match; otherwise the error of the last
  // attempt is returned.
  HRESULT last = VFW_E_NO_ACCEPTABLE_TYPES;
  while (types->Next(1, &one, &fetched) == S_OK && fetched == 1) {
    CMediaType mt(*one);
    // Freed as soon as it is copied, so no path out of the loop body has to do it.
    DeleteMediaType(one);
    if (!PartialMatch(partial, mt)) continue;
    last = AttemptConnection(receive_pin, &mt);
    if (Succeeded(last)) return S_OK;
  }
  return last;
}

HRESULT CBasePin::Connect(IPin* receive_pin, const AM_MEDIA_TYPE* type) {
  if (!receive_pin) return E_POINTER;
  std::lock_guard lock(*lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != FilterState::kStopped) return VFW_E_NOT_STOPPED;
  // A type with all three GUIDs set is the only one tried. A null or partial type instead filters
  // the two enumerations below.
  if (Complete(type)) {
    CMediaType mt(*type);
    return AttemptConnection(receive_pin, &mt);
  }
  // The receiver's types first, then ours.
  HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
  IEnumMediaTypes* theirs = nullptr;
  if (Succeeded(receive_pin->EnumMediaTypes(&theirs)) && theirs) {
    hr = TryMediaTypes(receive_pin, type, theirs);
    theirs->Release();
    if (Succeeded(hr)) return hr;
  }
  IEnumMediaTypes* ours = nullptr;
  if (Succeeded(EnumMediaTypes(&ours)) && ours) {
    hr = TryMediaTypes(receive_pin, type, ours);
    ours->Release();
  }
  return hr;
}

// The receiving half of AttemptConnection, run under this filter's own lock while the connector
// waits. The connector's type is checked again here, since it may have come from the connector's
// list and not from this pin's.
HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  std::lock_guard lock(*lock_);
  if (connected_) return VFW_E_ALREADY_CONNECTED;
  if (filter_->State() != FilterState::kStopped) return VFW_E_NOT_STOPPED;
  HRESULT hr = CheckConnect(connector);
  if (Failed(hr)) {
    BreakConnect();
    return hr;
  }
  CMediaType mt(*type);
  if (CheckMediaType(&mt) != S_OK) {
    BreakConnect();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  connected_ = connector;
  connected_->AddRef();
  hr = SetMediaType(&mt);
  if (Succeeded(hr)) hr = CompleteConnect(connector);
  if (Failed(hr)) {
    ClearConnection();
    BreakConnect();
  }
  return hr;
}

// Ends this side only; the peer keeps its reference until its own Disconnect is called.
HRESULT CBasePin::Disconnect() {
  std::lock_guard lock(*lock_);
  if (filter_->State() != FilterState::kStopped) return VFW_E_NOT_STOPPED;
  if (!connected_) return S_FALSE;
  // Here BreakConnect still sees connected_ and mt_, but the failure paths above call it with both
  // already cleared or never set. An override must not depend on them.
  BreakConnect();
  ClearConnection();
  return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pin) {
  if (!pin) return E_POINTER;
  std::lock_guard lock(*lock_);
  *pin = connected_;
  if (!connected_) return VFW_E_NOT_CONNECTED;
  connected_->AddRef();
  return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  std::lock_guard lock(*lock_);
  if (!connected_) {
    *type = AM_MEDIA_TYPE{};
    return VFW_E_NOT_CONNECTED;
  }
  // The format block is a copy that the caller must free.
  return CopyMediaType(type, &mt_);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
  if (!info) return E_POINTER;
  info->pFilter = filter_;
  // The caller receives a counted filter pointer and must release it.
  filter_->AddRef();
  info->dir = dir_;
  std::memset(info->achName, 0, sizeof info->achName);
  // The array is zeroed first and at most 127 characters are copied, so a longer name is cut and
  // still ends in a zero.
  std::copy_n(name_.begin(), std::min<std::size_t>(name_.size(), 127), info->achName);
  return S_OK;
}

HRESULT CBasePin::QueryDirection(PinDirection* dir) {
  if (!dir) return E_POINTER;
  *dir = dir_;
  return S_OK;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* type) {
  if (!type) return E_POINTER;
  CMediaType mt(*type);
  return CheckMediaType(&mt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (!types) return E_POINTER;
  auto* made = new (std::nothrow) CEnumPinTypes(this);
  if (!made) {
    *types = nullptr;
    return E_OUTOFMEMORY;
  }
  // This reference passes to the caller.
  made->NonDelegatingAddRef();
  *types = made;
  return S_OK;
}

HRESULT CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  segment_start_ = start;
  segment_stop_ = stop;
  segment_rate_ = rate;
  return S_OK;
}

CBaseInputPin::CBaseInputPin(CBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name)
    : CBasePin(filter, lock, name, PinDirection::kInput) {}

CBaseInputPin::~CBaseInputPin() {
  if (allocator_) allocator_->Release();
}

HRESULT CBaseInputPin::QueryInterface(const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  // IMemInputPin is a second base, so its pointer differs from the IPin one and has to be handed
  // out here; the base class knows only IPin.
  if (iid == IID_IMemInputPin) {
    *out = static_cast<IMemInputPin*>(this);
    AddRef();
    return S_OK;
  }
  return CBasePin::QueryInterface(iid, out);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  std::lock_guard lock(*lock_);
  // Made on first request and kept, so repeated calls return the same allocator until
  // NotifyAllocator or BreakConnect replaces or drops it.
  if (!allocator_) {
    auto* made = new (std::nothrow) CMemAllocator;
    if (!made) return E_OUTOFMEMORY;
    made->NonDelegatingAddRef();
    allocator_ = made;
  }
  *allocator = allocator_;
  allocator_->AddRef();
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, bool read_only) {
  if (!allocator) return E_POINTER;
  std::lock_guard lock(*lock_);
  // The new allocator is counted before the old one is released because they may be the same:
  // DecideAllocator hands back the one it got from GetAllocator.
  allocator->AddRef();
  if (allocator_) allocator_->Release();
  allocator_ = allocator;
  read_only_ = read_only;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  if (filter_->State() == FilterState::kStopped) return VFW_E_WRONG_STATE;
  // S_FALSE is a success code, so a derived Receive must go on only when this returns S_OK.
  if (flushing_) return S_FALSE;
  AM_MEDIA_TYPE* type = nullptr;
  // A sample carries a type only when the format changes. The type is checked here but not stored;
  // mt_ keeps the connection's type.
  if (sample->GetMediaType(&type) == S_OK && type) {
    CMediaType mt(*type);
    DeleteMediaType(type);
    if (CheckMediaType(&mt) != S_OK) return VFW_E_INVALIDMEDIATYPE;
  }
  return S_OK;
}

HRESULT CBaseInputPin::BeginFlush() {
  flushing_ = true;
  return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
  flushing_ = false;
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (allocator_) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // A stop in the middle of a flush would otherwise leave the pin refusing samples after the next
  // start.
  flushing_ = false;
  if (allocator_) allocator_->Decommit();
  return S_OK;
}

CBaseOutputPin::CBaseOutputPin(CBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name)
    : CBasePin(filter, lock, name, PinDirection::kOutput) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (allocator_) allocator_->Release();
  if (input_) input_->Release();
}

// Offers the peer's allocator first and falls back to one of our own if it cannot be had, sized or
// agreed on. On success allocator_ takes over the local reference; on failure that reference is
// released.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin) {
  ALLOCATOR_PROPERTIES request{};
  IMemAllocator* allocator = nullptr;
  HRESULT hr = pin->GetAllocator(&allocator);
  if (Succeeded(hr) && allocator) {
    hr = DecideBufferSize(allocator, &request);
    if (Succeeded(hr)) hr = pin->NotifyAllocator(allocator, false);
    if (Succeeded(hr)) {
      allocator_ = allocator;
      return S_OK;
    }
    allocator->Release();
  }
  auto* ours = new (std::nothrow) CMemAllocator;
  if (!ours) return E_OUTOFMEMORY;
  ours->NonDelegatingAddRef();
  // The first attempt may have filled in the request, so the second starts from zero.
  request = {};
  hr = DecideBufferSize(ours, &request);
  if (Succeeded(hr)) hr = pin->NotifyAllocator(ours, false);
  if (Failed(hr)) {
    ours->Release();
    return hr;
  }
  allocator_ = ours;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* receive_pin) {
  IMemInputPin* input = nullptr;
  if (Failed(receive_pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input))) || !input)
    return E_NOINTERFACE;
  // The interface reference moves to input_ only once an allocator is settled; until then each
  // failure has to release it.
  const HRESULT hr = DecideAllocator(input);
  if (Failed(hr)) {
    input->Release();
    return hr;
  }
  input_ = input;
  return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect() {
  if (allocator_) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (input_) {
    input_->Release();
    input_ = nullptr;
  }
  return S_OK;
}

// An unconnected output has no allocator and cannot become active, while making it inactive
// succeeds with nothing to do.
HRESULT CBaseOutputPin::Active() { return allocator_ ? allocator_->Commit() : VFW_E_NO_ALLOCATOR; }
HRESULT CBaseOutputPin::Inactive() { return allocator_ ? allocator_->Decommit() : S_OK; }

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                          REFERENCE_TIME* stop, u32 flags) {
  // GetBuffer may block while every buffer is out; Decommit, from Inactive or BreakConnect, is
  // what ends that wait.
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  // Samples go through the peer's IMemInputPin, while the stream events below go through its IPin.
  if (!input_) return VFW_E_NOT_CONNECTED;
  return input_->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() { return connected_ ? connected_->EndOfStream() : VFW_E_NOT_CONNECTED; }
HRESULT CBaseOutputPin::DeliverBeginFlush() { return connected_ ? connected_->BeginFlush() : VFW_E_NOT_CONNECTED; }
HRESULT CBaseOutputPin::DeliverEndFlush() { return connected_ ? connected_->EndFlush() : VFW_E_NOT_CONNECTED; }
HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return connected_ ? connected_->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace shim
