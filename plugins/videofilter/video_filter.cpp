/*
 * Implements a DirectShow transform filter that takes FourCC-coded video and delivers decoded
 * pictures as planar or packed YUV or as RGB. The input type fixes the expected size, the format
 * table supplies the output types on offer, and each received sample is then decoded, checked
 * against the agreed size, converted into a downstream buffer and delivered. Three sizes carry the
 * state between these steps: what the input declared, what is now expected, and what the
 * downstream peer last agreed to. Streaming has to be started before samples arrive, because the
 * decoder exists only between start and stop.
 */
#include "video_filter.h"

#include <cstring>
#include <new>
#include <numeric>

namespace videofilter {
namespace {

using plugin_core::OutputKind;

constexpr u32 F(const char (&t)[5]) { return vx::MakeFourCC(t[0], t[1], t[2], t[3]); }

inline constexpr Guid kYv12 = FourCCGuid("YV12");
inline constexpr Guid kI420 = FourCCGuid("I420");
inline constexpr Guid kIyuv = FourCCGuid("IYUV");
inline constexpr Guid kYuy2 = FourCCGuid("YUY2");

// The order is the order of preference in which GetMediaType offers formats, and its index
// arithmetic relies on there being exactly 14 entries. The BI_BITFIELDS rows repeat the RGB rows
// so that each can also be offered with explicit colour masks.
const OutputEntry kOutputs[kOutputEntries] = {
    {&kYv12, 3, 12, F("YV12"), OutputKind::kYv12},
    {&kI420, 3, 12, F("I420"), OutputKind::kI420},
    {&kIyuv, 3, 12, F("IYUV"), OutputKind::kI420},
    {&kYuy2, 1, 16, F("YUY2"), OutputKind::kYuy2},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_RGB, OutputKind::kArgb32},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_RGB, OutputKind::kRgb32},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_RGB, OutputKind::kRgb24},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_RGB, OutputKind::kRgb565},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_RGB, OutputKind::kRgb555},
    {&MEDIASUBTYPE_ARGB32, 1, 32, BI_BITFIELDS, OutputKind::kArgb32},
    {&MEDIASUBTYPE_RGB32, 1, 32, BI_BITFIELDS, OutputKind::kRgb32},
    {&MEDIASUBTYPE_RGB24, 1, 24, BI_BITFIELDS, OutputKind::kRgb24},
    {&MEDIASUBTYPE_RGB565, 1, 16, BI_BITFIELDS, OutputKind::kRgb565},
    {&MEDIASUBTYPE_RGB555, 1, 16, BI_BITFIELDS, OutputKind::kRgb555},
};

// Masks are in red, green, blue order, as they follow a BI_BITFIELDS header. 565 gives green six
// bits, 555 leaves the top bit unused, and the 24 and 32 bit kinds share the last set.
void Masks(OutputKind kind, u32 out[3]) {
  if (kind == OutputKind::kRgb565) {
    out[0] = 0xF800, out[1] = 0x07E0, out[2] = 0x001F;
  } else if (kind == OutputKind::kRgb555) {
    out[0] = 0x7C00, out[1] = 0x03E0, out[2] = 0x001F;
  } else {
    out[0] = 0x00FF0000, out[1] = 0x0000FF00, out[2] = 0x000000FF;
  }
}

// Aspect values stay small enough that a side times one fits the 32-bit pels-per-metre fields.
constexpr i64 kMaxAspect = (i64(1) << 31) / plugin_core::kMaxSide - 1;

// Lowest terms let SameSize compare ratios field by field: 1024:768 and 4:3 both end as 4:3.
void ReduceAspect(i64* x, i64* y) {
  const i64 g = std::gcd(*x, *y);
  if (g > 1) *x /= g, *y /= g;
  // Halving both sides keeps the ratio only roughly, since odd values round down. The floor of 1
  // stops a very lopsided ratio from reaching zero, which would read as "no aspect given".
  while (*x > kMaxAspect || *y > kMaxAspect) {
    *x = std::max<i64>(1, *x >> 1);
    *y = std::max<i64>(1, *y >> 1);
  }
}

// The row pitch the delivery writes at.
i32 DeliveryPitch(const OutputEntry& e, const BITMAPINFOHEADER& b, i32 picture_width) {
  // biWidth can exceed the picture width because CheckPictureSize stores the renderer's row pitch
  // there, in pixels. The wider of the two wins, so a 720 pixel picture in a 768 pixel wide RGB32
  // surface is written at 768 * 32 / 8 = 3072 bytes a row.
  const i64 width = std::max<i64>(b.biWidth, picture_width);
  if (plugin_core::IsRgb(e.kind)) return i32(width * b.biBitCount / 8);
  return plugin_core::MinimumPitch(e.kind, i32(std::min<i64>(width, plugin_core::kMaxSide)));
}

u32 ImageBytes(const OutputEntry& e, i32 width, i32 height) {
  const i32 pitch = plugin_core::IsRgb(e.kind) ? width * e.bits / 8 : plugin_core::MinimumPitch(e.kind, width);
  return u32(plugin_core::OutputBytes(e.kind, width, height, pitch));
}

// The aspect counts too, so a change of aspect alone is enough to renegotiate the output. Both
// sides must already be reduced.
bool SameSize(const VideoSize& a, const VideoSize& b) {
  return a.width == b.width && a.height == b.height && a.aspect_x == b.aspect_x && a.aspect_y == b.aspect_y;
}

}  // namespace

// The index is not checked; entry must be within 0 to kOutputEntries - 1.
const OutputEntry& OutputEntryAt(int entry) { return kOutputs[entry]; }

const OutputEntry* FindOutputEntry(const AM_MEDIA_TYPE& type) {
  const BITMAPINFOHEADER* b = VideoBitmapHeader(type);
  if (!b) return nullptr;
  // The first match wins. An RGB type with BI_BITFIELDS therefore resolves to the earlier BI_RGB
  // row, which has the same bits and kind; YUV rows need their exact FourCC in biCompression.
  for (const OutputEntry& e : kOutputs)
    if (*e.subtype == type.subtype && (e.compression == b->biCompression ||
                                       (e.planes == 1 && e.compression == BI_RGB && b->biCompression == BI_BITFIELDS)))
      return &e;
  return nullptr;
}

bool ReadVideoFormat(const AM_MEDIA_TYPE& type, VideoSize* out) {
  const BITMAPINFOHEADER* b = VideoBitmapHeader(type);
  if (!b) return false;
  // A negative height marks a top-down picture and only its magnitude is kept. Widening before the
  // negation keeps the lowest 32-bit value from overflowing.
  const i64 width = b->biWidth, height = b->biHeight < 0 ? -i64(b->biHeight) : i64(b->biHeight);
  if (!plugin_core::ValidSides(width, height)) return false;
  i64 x, y;
  // This header has no aspect field, so the picture aspect comes from the pixel density: width * Y
  // density to height * X density. 720x576 with equal densities gives 720:576, reduced to 5:4.
  if (type.formattype == FORMAT_VideoInfo) {
    x = width * b->biYPelsPerMeter;
    y = height * b->biXPelsPerMeter;
  } else {
    const auto* v2 = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
    x = v2->dwPictAspectRatioX;
    y = v2->dwPictAspectRatioY;
  }
  // A zero (or negative) side is width : height.
  if (x <= 0 || y <= 0) x = width, y = height;
  ReduceAspect(&x, &y);
  *out = {i32(width), i32(height), x, y};
  return true;
}

// Tags the first buffer handed out after a format change with the new type, once. The lock is
// taken after the base call, so time spent there does not hold up SetPendingType, and a failed
// call leaves the type pending for the next one.
HRESULT CFormatChangeAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, u32 flags) {
  const HRESULT hr = CMemAllocator::GetBuffer(sample, start, stop, flags);
  if (Failed(hr)) return hr;
  std::lock_guard lock(pending_lock_);
  if (pending_.IsValid()) {
    (*sample)->SetMediaType(&pending_);
    pending_.Clear();
  }
  return hr;
}

// There is a single slot: a second change before the next GetBuffer replaces the first.
void CFormatChangeAllocator::SetPendingType(const AM_MEDIA_TYPE& type) {
  std::lock_guard lock(pending_lock_);
  pending_ = type;
}

CVideoInputPin::CVideoInputPin(CVideoDecodeFilter* filter, HRESULT* hr) : CTransformInputPin(filter, hr, u"Video") {}

CVideoInputPin::~CVideoInputPin() {
  if (own_) own_->Release();
}

// Creates the allocator on first request and returns the same one afterwards, so ReceiveConnection
// can later tell whether the connection really uses it.
HRESULT CVideoInputPin::GetAllocator(IMemAllocator** allocator) {
  if (!allocator) return E_POINTER;
  std::lock_guard lock(*lock_);
  if (!own_) {
    own_ = new (std::nothrow) CFormatChangeAllocator;
    if (!own_) return E_OUTOFMEMORY;
    // This reference belongs to the pin and is released in its destructor; the AddRef below is the
    // caller's.
    own_->NonDelegatingAddRef();
  }
  *allocator = own_;
  own_->AddRef();
  return S_OK;
}

// An ordinary connection goes to the base class. A call from the peer already connected is a
// format change in place, which resizes the allocator and leaves the connection standing.
HRESULT CVideoInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (!connector || !type) return E_POINTER;
  std::lock_guard lock(*lock_);
  if (!connected_ || connector != connected_) return CTransformInputPin::ReceiveConnection(connector, type);
  // A format change from the connected peer: it reaches the next sample through our allocator.
  CMediaType mt(*type);
  if (CheckMediaType(&mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // The new type travels on a sample from our own allocator, so the change cannot be carried out
  // when the connection settled on another one.
  if (!own_ || allocator_ != own_) return E_FAIL;
  ALLOCATOR_PROPERTIES props{}, actual{};
  // Buffer properties can be changed only while the allocator is decommitted. Reading the present
  // ones first keeps count and alignment; the size changes only when the new format states a
  // nonzero biSizeImage, capped at kMaxBufferBytes.
  own_->Decommit();
  own_->GetProperties(&props);
  if (const BITMAPINFOHEADER* b = VideoBitmapHeader(mt); b && b->biSizeImage)
    props.cbBuffer = i32(std::min<u32>(b->biSizeImage, CMemAllocator::kMaxBufferBytes));
  const i32 asked = props.cbBuffer;
  if (Failed(own_->SetProperties(&props, &actual)) || Failed(own_->Commit()) || actual.cbBuffer != asked)
    return E_FAIL;
  own_->SetPendingType(mt);
  return Succeeded(SetMediaType(&mt)) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

CVideoOutputPin::CVideoOutputPin(CVideoDecodeFilter* filter, HRESULT* hr)
    : CTransformOutputPin(filter, hr, u"Output"), video_(filter) {}

// Once connected, a new type must keep the current height and may not be ARGB32; width may differ,
// which leaves room for a renderer's wider pitch. Before connection only the base check applies.
HRESULT CVideoOutputPin::CheckMediaType(const CMediaType* type) {
  if (IsConnected()) {
    VideoSize size;
    if (!ReadVideoFormat(*type, &size) || size.height != video_->CurrentHeight() ||
        type->subtype == MEDIASUBTYPE_ARGB32)
      return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return CTransformOutputPin::CheckMediaType(type);
}

CVideoDecodeFilter::CVideoDecodeFilter(const char* class_name, const Guid& clsid, HRESULT* hr)
    : CTransformFilter(class_name, clsid) {
  input_ = new (std::nothrow) CVideoInputPin(this, hr);
  output_ = new (std::nothrow) CVideoOutputPin(this, hr);
  // Either both pins exist or neither does. Deleting a null pointer is harmless, so one cleanup
  // path serves both failures.
  if (!input_ || !output_) {
    delete input_;
    delete output_;
    input_ = nullptr;
    output_ = nullptr;
    if (hr) *hr = E_OUTOFMEMORY;
  }
}

HRESULT CVideoDecodeFilter::CheckInputType(const CMediaType* in) {
  u32 fourcc = 0;
  if (!(in->majortype == MEDIATYPE_Video) || !IsFourCCGuid(in->subtype, &fourcc) ||
      plugin_core::CodecForFilter(fourcc) == plugin_core::Codec::kNone)
    return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* b = VideoBitmapHeader(*in);
  VideoSize size;
  // Compressed input must have a positive height, although ReadVideoFormat on its own would accept
  // a negative one.
  if (!b || b->biHeight <= 0 || !ReadVideoFormat(*in, &size)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT CVideoDecodeFilter::CheckTransform(const CMediaType* in, const CMediaType* out) {
  if (CheckInputType(in) != S_OK || !(out->majortype == MEDIATYPE_Video)) return VFW_E_TYPE_NOT_ACCEPTED;
  // Only what the delivery can write, in a format block that holds its header.
  VideoSize size;
  if (!FindOutputEntry(*out) || !ReadVideoFormat(*out, &size)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Asks for the larger of the size stated in the type and the size computed from the picture, so an
// understated biSizeImage cannot shrink the buffer. The allocator may grant more than requested,
// but less is a failure.
HRESULT CVideoDecodeFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!input_->IsConnected()) return E_UNEXPECTED;
  const CMediaType& mt = output_->CurrentMediaType();
  const BITMAPINFOHEADER* b = VideoBitmapHeader(mt);
  const OutputEntry* e = FindOutputEntry(mt);
  VideoSize size;
  if (!b || !e || !ReadVideoFormat(mt, &size)) return E_FAIL;
  request->cBuffers = output_buffers_;
  request->cbBuffer = i32(std::max(b->biSizeImage, ImageBytes(*e, size.width, size.height)));
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (Failed(hr)) return hr;
  if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return E_FAIL;
  return S_OK;
}

bool CVideoDecodeFilter::UpstreamHasDvdNavigator() {
  // Upstream from our input, filter by filter, over their input pins.
  std::vector<ComPtr<IPin>> frontier;
  if (IPin* peer = input_->GetConnected()) frontier.emplace_back(peer);
  // The limits of 64 visited pins and 16 pins per filter keep the walk finite even if filters are
  // reached repeatedly.
  for (int steps = 0; !frontier.empty() && steps < 64; ++steps) {
    ComPtr<IPin> pin = frontier.back();
    frontier.pop_back();
    PIN_INFO info{};
    if (Failed(pin->QueryPinInfo(&info)) || !info.pFilter) continue;
    ComPtr<IBaseFilter> filter;
    // QueryPinInfo hands over a reference to the filter; Attach adopts it without adding another.
    // The pins from GetPin and ConnectedTo are held the same way.
    filter.Attach(info.pFilter);
    Guid clsid{};
    if (Succeeded(filter->GetClassID(&clsid)) && clsid == CLSID_DVDNavigator) return true;
    for (i32 i = 0; i < filter->GetPinCount() && i < 16; ++i) {
      ComPtr<IPin> own;
      own.Attach(filter->GetPin(i));
      PinDirection dir;
      IPin* up = nullptr;
      if (own && Succeeded(own->QueryDirection(&dir)) && dir == PinDirection::kInput &&
          Succeeded(own->ConnectedTo(&up)) && up) {
        ComPtr<IPin> held;
        held.Attach(up);
        frontier.push_back(held);
      }
    }
  }
  return false;
}

// Each table row is offered twice, even index with VIDEOINFOHEADER2 and odd with VIDEOINFOHEADER,
// giving 0 to 27. Position 3 normally means row 1 (I420) with the older header. When only the
// newer header is allowed, the position is doubled: 3 becomes index 6, row 3 (YUY2).
HRESULT CVideoDecodeFilter::GetMediaType(int position, CMediaType* type) {
  if (!input_->IsConnected()) return E_UNEXPECTED;
  const CMediaType& in = input_->CurrentMediaType();
  const bool only_v2 = in.formattype == FORMAT_VideoInfo2 || UpstreamHasDvdNavigator();
  if (position < 0) return E_INVALIDARG;
  const i64 index = only_v2 ? 2 * i64(position) : position;
  if (index > 27) return VFW_S_NO_MORE_ITEMS;
  const OutputEntry& e = kOutputs[index / 2];
  const bool v2 = index % 2 == 0;
  const bool masks = e.compression == BI_BITFIELDS;
  const u32 header = v2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
  type->Clear();
  // The 12 extra bytes hold the three colour masks, which sit directly behind the header.
  if (!type->AllocFormat(header + (masks ? 12 : 0))) return E_OUTOFMEMORY;
  type->majortype = MEDIATYPE_Video;
  type->subtype = *e.subtype;
  type->formattype = v2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
  type->bFixedSizeSamples = 1;
  const auto* in_v1 = reinterpret_cast<const VIDEOINFOHEADER*>(in.pbFormat);  // the common head
  BITMAPINFOHEADER* b = VideoBitmapHeader(*type);
  b->biSize = sizeof *b;
  b->biWidth = in_size_.width;
  b->biHeight = in_size_.height;
  b->biPlanes = e.planes;
  b->biBitCount = e.bits;
  b->biCompression = e.compression;
  b->biSizeImage = ImageBytes(e, b->biWidth, b->biHeight);
  type->lSampleSize = b->biSizeImage;
  if (v2) {
    auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(type->pbFormat);
    v->dwPictAspectRatioX = u32(in_size_.aspect_x);
    v->dwPictAspectRatioY = u32(in_size_.aspect_y);
    v->dwInterlaceFlags = 0;
  } else {
    // The inverse of the reading in ReadVideoFormat. 720x576 at 4:3 stores X = 720 * 3 = 2160 and
    // Y = 576 * 4 = 2304; read back, 720 * 2304 to 576 * 2160 reduces to 4:3 again.
    b->biXPelsPerMeter = i32(b->biWidth * in_size_.aspect_y);
    b->biYPelsPerMeter = i32(b->biHeight * in_size_.aspect_x);
  }
  auto* v = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
  v->AvgTimePerFrame = in_v1->AvgTimePerFrame;
  v->dwBitRate = in_v1->dwBitRate;
  v->dwBitErrorRate = in_v1->dwBitErrorRate;
  if (masks) Masks(e.kind, reinterpret_cast<u32*>(type->pbFormat + header));
  return S_OK;
}

// An input type resets the expected output size. An output type marks that size as agreed only if
// it matches; otherwise connected_ stays as it was, and the difference makes CheckPictureSize
// renegotiate.
HRESULT CVideoDecodeFilter::SetMediaType(PinDirection dir, const CMediaType* type) {
  VideoSize size;
  if (!ReadVideoFormat(*type, &size)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (dir == PinDirection::kInput) {
    in_size_ = size;
    AdjustOutputSize(&size.width, &size.height, &size.aspect_x, &size.aspect_y);
    ReduceAspect(&size.aspect_x, &size.aspect_y);
    current_ = size;
  } else if (SameSize(size, current_)) {
    connected_ = current_;
  }
  return S_OK;
}

// The output types derive from the input, so losing the input also drops the output. The peer is
// disconnected first, while our pin can still name it.
HRESULT CVideoDecodeFilter::BreakConnect(PinDirection dir) {
  if (dir == PinDirection::kInput && output_ && output_->IsConnected()) {
    output_->GetConnected()->Disconnect();
    output_->Disconnect();
  }
  return S_OK;
}

HRESULT CVideoDecodeFilter::CompleteConnect(PinDirection dir, IPin*) {
  if (dir == PinDirection::kOutput) {
    // Copied so that the pin is not handed a reference to its own stored type.
    CMediaType in = input_->CurrentMediaType();
    input_->SetMediaType(&in);
  }
  return S_OK;
}

HRESULT CVideoDecodeFilter::Receive(IMediaSample* sample) {
  std::lock_guard lock(receive_lock_);
  IMediaSample2* two = nullptr;
  if (Succeeded(sample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&two))) && two) {
    const u32 stream = two->GetStreamId();
    two->Release();
    // Samples of other streams are not video data and go downstream undecoded.
    if (stream != AM_STREAM_MEDIA) return output_->Deliver(sample);
  }
  AM_MEDIA_TYPE* type = nullptr;
  // A type attached to a sample announces a format change from that sample on, so it must be
  // applied before decoding. The returned type is ours to free.
  if (sample->GetMediaType(&type) == S_OK && type) {
    CMediaType mt(*type);
    DeleteMediaType(type);
    const HRESULT hr = input_->SetMediaType(&mt);
    if (Failed(hr)) return hr;
  }
  const HRESULT hr = DecodeAndDeliver(sample);
  // S_FALSE, as for a sample that yields no picture, becomes S_OK, because upstream takes S_FALSE
  // from Receive as a request to stop sending.
  return Failed(hr) ? hr : S_OK;
}

// Returns S_FALSE when the agreed output already fits, S_OK after a successful renegotiation and a
// failure code otherwise. An unchanged picture size still renegotiates if current_ and connected_
// differ.
HRESULT CVideoDecodeFilter::CheckPictureSize(i32 width, i32 height) {
  const VideoSize before = current_;
  if (width != current_.width || height != current_.height) {
    current_.width = width;
    current_.height = height;
  } else if (SameSize(current_, connected_)) {
    return S_FALSE;
  }
  IPin* peer = output_->GetConnected();
  if (!peer) return VFW_E_NOT_CONNECTED;
  PIN_INFO info{};
  if (Succeeded(peer->QueryPinInfo(&info)) && info.pFilter) {
    Guid clsid{};
    info.pFilter->GetClassID(&clsid);
    info.pFilter->Release();
    // This renderer is not asked to change format while running; the graph is told to abort
    // instead.
    if (clsid == CLSID_VideoRenderer) {
      NotifyEvent(EC_ERRORABORT, 0, 0);
      return E_FAIL;
    }
  }
  CMediaType next = output_->CurrentMediaType();
  BITMAPINFOHEADER* b = VideoBitmapHeader(next);
  const OutputEntry* e = FindOutputEntry(next);
  if (!b || !e) return E_FAIL;
  auto* v = reinterpret_cast<VIDEOINFOHEADER*>(next.pbFormat);
  v->rcSource = v->rcTarget = RECT{0, 0, width, height};
  if (next.formattype == FORMAT_VideoInfo) {
    b->biXPelsPerMeter = i32(current_.aspect_y * width);
    b->biYPelsPerMeter = i32(current_.aspect_x * height);
  } else {
    auto* v2 = reinterpret_cast<VIDEOINFOHEADER2*>(next.pbFormat);
    v2->rcSource = v2->rcTarget = RECT{0, 0, width, height};
    v2->dwPictAspectRatioX = u32(current_.aspect_x);
    v2->dwPictAspectRatioY = u32(current_.aspect_y);
  }
  b->biWidth = width;
  // Keeps the row orientation the peer agreed to.
  b->biHeight = b->biHeight < 0 ? -height : height;
  b->biSizeImage = ImageBytes(*e, width, height);
  next.lSampleSize = b->biSizeImage;
  // The peer is offered the new type without disconnecting. On refusal the old size is restored,
  // so the next picture of the new size tries again.
  if (peer->QueryAccept(&next) != S_OK || Failed(peer->ReceiveConnection(output_, &next))) {
    current_.width = before.width;
    current_.height = before.height;
    return E_FAIL;
  }
  // This buffer is fetched only to learn the renderer's layout and goes back undelivered. An
  // attached type replaces next, after which b must not be used, as it points into the old format
  // block. Otherwise the pitch follows from the buffer size: 1474560 bytes over 480 rows is 3072
  // bytes, or 768 pixels at 32 bits.
  IMediaSample* sample = nullptr;
  if (Succeeded(output_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) && sample) {
    AM_MEDIA_TYPE* carried = nullptr;
    if (sample->GetMediaType(&carried) == S_OK && carried) {
      next = *carried;
      DeleteMediaType(carried);
    } else if (b->biBitCount) {
      // The renderer's pitch, in pixels.
      b->biWidth = i32(i64(sample->GetSize()) / height * 8 / b->biBitCount);
    }
    sample->Release();
  }
  output_->SetMediaType(&next);
  connected_ = current_;
  // Width goes in the low 16 bits and height in the high ones: 720x576 is sent as 0x024002D0.
  NotifyEvent(EC_VIDEO_SIZE_CHANGED, std::intptr_t(u32(width & 0xFFFF) | (u32(height & 0xFFFF) << 16)), 0);
  return S_OK;
}

COrviVideoFilter::COrviVideoFilter(HRESULT* hr) : CVideoDecodeFilter("COrviVideoFilter", kFilterClsid, hr) {}

COrviVideoFilter::~COrviVideoFilter() = default;

HRESULT COrviVideoFilter::NonDelegatingQueryInterface(const Guid& iid, void** out) {
  if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
  return CVideoDecodeFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT COrviVideoFilter::GetPages(CAUUID* pages) { return OnePropertyPage(pages, kAboutClsid); }

// Builds the decoder for the connected FourCC and gives it the declared size as a start; the size
// of each decoded picture is checked separately later.
HRESULT COrviVideoFilter::StartStreaming() {
  if (!decoder_) {
    u32 fourcc = 0;
    IsFourCCGuid(input_->CurrentMediaType().subtype, &fourcc);
    decoder_ = plugin_core::NewFilterDecoder(fourcc);
    if (!decoder_) return E_FAIL;
    const BITMAPINFOHEADER* b = VideoBitmapHeader(input_->CurrentMediaType());
    if (b) decoder_->SetSize(b->biWidth, b->biHeight);
  }
  return S_OK;
}

HRESULT COrviVideoFilter::StopStreaming() {
  // Dropping the decoder discards its state, and the next start picks one from the input type
  // current by then.
  decoder_.reset();
  return S_OK;
}

HRESULT COrviVideoFilter::DecodeAndDeliver(IMediaSample* in) {
  u8* data = nullptr;
  if (!decoder_ || Failed(in->GetPointer(&data)) || !data) return S_FALSE;
  vx::DecodedPicture picture{};
  if (decoder_->Decode(data, in->GetActualDataLength(), &picture, {}) != 0) return S_FALSE;
  // Must come before the output buffer is fetched, since it can change the output type and the
  // buffer layout.
  HRESULT hr = CheckPictureSize(picture.width, picture.height);
  if (Failed(hr)) return hr;
  IMediaSample* out = nullptr;
  hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (Failed(hr)) return hr;
  ComPtr<IMediaSample> held;
  held.Attach(out);
  // The renderer may attach a new type to the buffer itself. It is adopted before the entry, flip
  // and pitch are worked out, because it describes this very buffer.
  AM_MEDIA_TYPE* carried = nullptr;
  if (out->GetMediaType(&carried) == S_OK && carried) {
    CMediaType mt(*carried);
    DeleteMediaType(carried);
    output_->SetMediaType(&mt);
  }
  const CMediaType& mt = output_->CurrentMediaType();
  const BITMAPINFOHEADER* b = VideoBitmapHeader(mt);
  const OutputEntry* e = FindOutputEntry(mt);
  if (!b || !e) return E_FAIL;
  // RGB with a positive height is stored bottom row first, so the picture is turned over while it
  // is written. YUV output is not flipped whatever the sign.
  const bool flip = b->biHeight >= 0 && (b->biCompression == BI_RGB || b->biCompression == BI_BITFIELDS);
  const i32 pitch = DeliveryPitch(*e, *b, picture.width);
  const vx::u64 bytes = plugin_core::OutputBytes(e->kind, picture.width, picture.height, pitch);
  u8* dest = nullptr;
  out->GetPointer(&dest);
  if (!plugin_core::ConvertPicture(picture, e->kind, dest, std::size_t(out->GetSize()), pitch, flip))
    return E_FAIL;
  out->SetActualDataLength(i32(bytes));
  // Times and flags are taken from the input sample. Without an input time the output's is
  // cleared, so a reused buffer does not keep an old one.
  REFERENCE_TIME start = 0, stop = 0;
  if (Succeeded(in->GetTime(&start, &stop)))
    out->SetTime(&start, &stop);
  else
    out->SetTime(nullptr, nullptr);
  out->SetMediaTime(nullptr, nullptr);
  out->SetDiscontinuity(in->IsDiscontinuity() == S_OK);
  out->SetSyncPoint(in->IsSyncPoint() == S_OK);
  out->SetPreroll(in->IsPreroll() == S_OK);
  return output_->Deliver(out);
}

}  // namespace videofilter
