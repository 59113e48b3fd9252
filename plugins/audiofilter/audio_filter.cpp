/*
 * Decodes compressed audio to 16-bit PCM as a transform filter. Setting the input type copies the
 * wave format and makes a codec for its tag; the output type, buffer size and sample times are
 * then all worked out from that copy. Receive runs each input sample through the codec and hands
 * the PCM to a Delivery, which cuts it into output buffers and sends them downstream. Changes of
 * format or segment take the same lock as Receive, so neither replaces the codec in the middle of
 * a block.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "audio_filter_impl.h"
#include "plugin_core/audio_codecs.h"

namespace audiofilter {
namespace {

// The format block's first 18 bytes, or false when the type is no wave format of that size.
bool ReadWaveFormat(const AM_MEDIA_TYPE& type, WAVEFORMATEX* out) {
  // A longer block passes and its extra bytes go unread; a shorter one is refused because the copy
  // reads the whole structure.
  if (!(type.formattype == FORMAT_WaveFormatEx) || !type.pbFormat || type.cbFormat < sizeof(WAVEFORMATEX))
    return false;
  std::memcpy(out, type.pbFormat, sizeof *out);
  return true;
}

// REFERENCE_TIME counts units of 100 nanoseconds.
constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;

}  // namespace

COrviAudioFilter::COrviAudioFilter(HRESULT* hr) : CTransformFilter("COrviAudioFilter", kFilterClsid) {
  input_ = new (std::nothrow) CTransformInputPin(this, hr, u"Input");
  output_ = new (std::nothrow) CTransformOutputPin(this, hr, u"Output");
  if (!input_ || !output_) {
    // Deleting a null pointer does nothing, so this covers one pin missing as well as both;
    // clearing the pointers keeps later null tests valid.
    delete input_;
    delete output_;
    input_ = nullptr;
    output_ = nullptr;
    if (hr) *hr = E_OUTOFMEMORY;
  }
}

COrviAudioFilter::~COrviAudioFilter() = default;

HRESULT COrviAudioFilter::NonDelegatingQueryInterface(const Guid& iid, void** out) {
  if (iid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
  return CTransformFilter::NonDelegatingQueryInterface(iid, out);
}

HRESULT COrviAudioFilter::GetPages(CAUUID* pages) { return OnePropertyPage(pages, kAboutClsid); }

HRESULT COrviAudioFilter::CheckInputType(const CMediaType* in) {
  WAVEFORMATEX wf{};
  if (!(in->majortype == MEDIATYPE_Audio) ||
      !(in->subtype == FourCCGuid(plugin_core::kTagG726) || in->subtype == FourCCGuid(plugin_core::kTagAmr)) ||
      !ReadWaveFormat(*in, &wf))
    return VFW_E_TYPE_NOT_ACCEPTED;
  // The format's tag decides the codec, whichever of the two subtypes carries it.
  if (!plugin_core::IsAudioCodecTag(wf.wFormatTag)) return VFW_E_TYPE_NOT_ACCEPTED;
  // The lower limits keep the byte rate, by which Flush divides, from being zero. The upper ones
  // give at most 192000 * 8 * 2 = 3072000 bytes a second, which fits the i32 buffer size.
  if (wf.nChannels < 1 || wf.nChannels > kMaxChannels || wf.nSamplesPerSec < 1 || wf.nSamplesPerSec > kMaxRate)
    return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT COrviAudioFilter::CheckTransform(const CMediaType*, const CMediaType* out) {
  return out->majortype == MEDIATYPE_Audio && out->subtype == MEDIASUBTYPE_PCM ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT COrviAudioFilter::SetMediaType(PinDirection dir, const CMediaType* type) {
  // The output type is derived from format_, so nothing about it needs storing.
  if (dir != PinDirection::kInput) return S_OK;
  std::lock_guard lock(receive_lock_);
  if (!ReadWaveFormat(*type, &format_)) return VFW_E_TYPE_NOT_ACCEPTED;
  return RenewCodec();
}

HRESULT COrviAudioFilter::RenewCodec() {
  // The old codec goes before the new one is made; if that fails, codec_ stays null and Receive
  // answers E_FAIL.
  codec_.reset();
  codec_ = plugin_core::NewAudioCodec(format_.wFormatTag);
  return codec_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT COrviAudioFilter::GetMediaType(int position, CMediaType* type) {
  // The output follows the input's channels and rate: there is none before it is connected.
  if (!input_ || !input_->IsConnected()) return E_UNEXPECTED;
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  type->Clear();
  if (!type->AllocFormat(sizeof(WAVEFORMATEX))) return E_OUTOFMEMORY;
  type->majortype = MEDIATYPE_Audio;
  type->subtype = MEDIASUBTYPE_PCM;
  type->formattype = FORMAT_WaveFormatEx;
  type->bFixedSizeSamples = 1;
  // One sample here spans all channels, so stereo gives 4 bytes.
  type->lSampleSize = u32(format_.nChannels) * 2;
  WAVEFORMATEX out{};
  out.wFormatTag = WAVE_FORMAT_PCM;
  out.nChannels = format_.nChannels;
  out.nSamplesPerSec = format_.nSamplesPerSec;
  out.wBitsPerSample = 16;
  out.nBlockAlign = u16(format_.nChannels * 2);
  out.nAvgBytesPerSec = OutputBytesPerSecond();
  out.cbSize = 0;
  std::memcpy(type->pbFormat, &out, sizeof out);
  return S_OK;
}

HRESULT COrviAudioFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // One second of output.
  request->cBuffers = 1;
  request->cbBuffer = i32(OutputBytesPerSecond());
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (Failed(hr)) return hr;
  return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
}

// Output samples filled one after the other from a block's PCM, each timed by its place in
// the block's output.
class COrviAudioFilter::Delivery {
 public:
  Delivery(COrviAudioFilter* filter, IMediaSample* in) : filter_(filter), in_(in) {
    // Only the start is used later, so a success code that reports a missing stop time still
    // counts as timed.
    timed_ = Succeeded(in->GetTime(&start_, &stop_));
  }
  HRESULT Add(const u8* pcm, i32 length) {
    while (length > 0) {
      if (!out_) {
        IMediaSample* out = nullptr;
        const HRESULT hr = filter_->output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
        if (Failed(hr)) return hr;
        out_.Attach(out);
        // A buffer without room would leave length unchanged on each pass, and the loop would not
        // end.
        if (Failed(out->GetPointer(&dest_)) || !dest_ || out->GetSize() <= 0) return E_FAIL;
        filled_ = 0;
      }
      // With 15900 of 16000 bytes filled, a chunk of 320 puts 100 bytes here and 220 in the next
      // sample.
      const i32 bytes = std::min(length, out_->GetSize() - filled_);
      std::memcpy(dest_ + filled_, pcm, std::size_t(bytes));
      filled_ += bytes;
      pcm += bytes;
      length -= bytes;
      if (filled_ == out_->GetSize()) {
        const HRESULT hr = Flush();
        // S_FALSE from downstream stops the block too, and goes back to the caller as it is.
        if (hr != S_OK) return hr;
      }
    }
    return S_OK;
  }
  // Sends the sample being filled, if any.
  HRESULT Flush() {
    if (!out_) return S_OK;
    // out_ is emptied before delivery, whatever that returns, and the local reference ends with
    // this call, since the allocator is asked for a single buffer.
    ComPtr<IMediaSample> out = out_;
    out_.Reset();
    out->SetActualDataLength(filled_);
    if (timed_) {
      const u32 rate = filter_->OutputBytesPerSecond();
      // Both times come from the running byte total, so rounding does not add up and each stop
      // equals the next start. At 16000 bytes a second, 8000 bytes after the first 16000 run from
      // 1 s to 1.5 s past the block's start.
      const REFERENCE_TIME from = start_ + REFERENCE_TIME(sent_) * kUnitsPerSecond / rate;
      const REFERENCE_TIME to = start_ + REFERENCE_TIME(sent_ + filled_) * kUnitsPerSecond / rate;
      out->SetTime(&from, &to);
    } else {
      out->SetTime(nullptr, nullptr);
    }
    out->SetSyncPoint(true);
    // Only the first output sample of a block can carry the mark, as sent_ has grown by the
    // second.
    out->SetDiscontinuity(sent_ == 0 && in_->IsDiscontinuity() == S_OK);
    out->SetPreroll(in_->IsPreroll() == S_OK);
    sent_ += filled_;
    return filter_->output_->Deliver(out.get());
  }

 private:
  // Both pointers are borrowed; a Delivery lives no longer than one Receive call.
  COrviAudioFilter* filter_;
  IMediaSample* in_;
  bool timed_ = false;
  REFERENCE_TIME start_ = 0, stop_ = 0;
  ComPtr<IMediaSample> out_;
  u8* dest_ = nullptr;
  i32 filled_ = 0;
  i64 sent_ = 0;
};

HRESULT COrviAudioFilter::Receive(IMediaSample* in) {
  std::lock_guard lock(receive_lock_);
  if (!codec_) return E_FAIL;
  u8* data = nullptr;
  if (Failed(in->GetPointer(&data)) || !data) return S_OK;
  const i32 length = std::max(0, in->GetActualDataLength());
  Delivery delivery(this, in);
  HRESULT hr = S_OK;
  const bool decoded = plugin_core::DecodeBlock(*codec_, data, length, [&](const u8* pcm, i32 bytes) {
    hr = delivery.Add(pcm, bytes);
    return hr == S_OK;
  });
  // Checked before decoded, so that the downstream result is returned rather than a decoding
  // failure.
  if (hr != S_OK) return hr;
  if (!decoded) {
    // PCM decoded ahead of the error is still sent; the block counts as failed whatever this
    // returns.
    delivery.Flush();
    return E_FAIL;
  }
  return delivery.Flush();
}

HRESULT COrviAudioFilter::StopStreaming() { return codec_ ? RenewCodec() : S_OK; }

HRESULT COrviAudioFilter::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) {
  std::lock_guard lock(receive_lock_);
  // A failed renewal is not reported here but shows at the next Receive, which finds no codec.
  if (codec_) RenewCodec();
  return S_OK;
}

}  // namespace audiofilter
