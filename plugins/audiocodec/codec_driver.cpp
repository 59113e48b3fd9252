/*
 * Answers the audio compression manager's driver messages: AudioCodecDriverProc casts a message's
 * parameters and hands them to the function that serves it. The detail and suggestion functions
 * fill the caller's records from fixed rules and keep nothing. A stream's state lives in a
 * CAcmStream that StreamOpen makes and whose address it leaves in the caller's dwDriver; size,
 * convert and reset find it there, and the close message deletes it. Open driver instances are
 * kept apart in a locked set, which the stream messages do not consult. Attach has to come first,
 * since an unattached driver answers E_FAIL to everything.
 */
#include "audiocodec/codec_driver.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "plugin_core/audio_codecs.h"
#include "vx/window_host.h"

namespace audiocodec {
namespace {

using namespace shim;
using plugin_core::IsAudioCodecTag;
using vx::u64;

// A tag's position here is its public tag index, and FormatTagDetails names index 0 "PCM". The
// count has to agree with cFormatTags in DriverDetails.
constexpr u16 kTags[] = {WAVE_FORMAT_PCM, plugin_core::kTagG726, plugin_core::kTagAmr};
// The order matters: BuildCodec writes a rate's position into the two extra bytes, so moving an
// entry changes the formats handed out.
constexpr u32 kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
// A codec format is the 18-byte record and its two extra bytes.
constexpr u32 kCodecFormatBytes = sizeof(WAVEFORMATEX) + 2;

std::atomic<bool> g_attached{false};

// The open instances; an instance has no content of its own, its address is its id.
struct Instance {};
// Open, Close and Detach hold this around their use of the set.
std::mutex g_instances_lock;
std::set<Instance*>& Instances() {
  static std::set<Instance*> instances;
  return instances;
}

// The coders take 16-bit PCM; 8-bit samples are widened on the way in.
constexpr bool EncodesPcmBits(u16 bits) { return bits == 16 || bits == 8; }

// 18 bytes for PCM and 20 for a codec tag. Callers compare their buffer with this before
// BuildCodec writes past the plain record.
u32 FormatBytes(u16 tag) { return IsAudioCodecTag(tag) ? kCodecFormatBytes : u32(sizeof(WAVEFORMATEX)); }

// Cuts the text to size - 1 characters and always ends it with a zero, so size must be at least 1.
// Each byte becomes one character, which suits the ASCII names used here.
void CopyText(char16_t* dest, std::size_t size, const char* text) {
  std::size_t i = 0;
  for (; text[i] && i + 1 < size; ++i) dest[i] = char16_t(u8(text[i]));
  dest[i] = 0;
}

void BuildPcm(WAVEFORMATEX* w, u16 channels, u32 rate, u16 bits) {
  w->wFormatTag = WAVE_FORMAT_PCM;
  w->nChannels = channels;
  w->nSamplesPerSec = rate;
  w->wBitsPerSample = bits;
  w->nBlockAlign = u16(bits * channels / 8);
  // The product is made in 64 bits before the division, so a large rate does not wrap early. 48000
  // Hz, stereo, 16 bits gives 192000.
  w->nAvgBytesPerSec = u32(u64(rate) * bits * channels / 8);
  w->cbSize = 0;
}

// The tag is the caller's to give; the rest is the codec format of the rate and channels.
void BuildCodec(WAVEFORMATEX* w, u16 tag, u16 channels, u32 rate, u32 bit_rate) {
  w->wFormatTag = tag;
  w->nChannels = channels;
  w->nSamplesPerSec = rate;
  // A default: FormatSuggest replaces it with the PCM source's depth after the call.
  w->wBitsPerSample = 16;
  w->nAvgBytesPerSec = bit_rate / 8;
  w->nBlockAlign = 1024;
  w->cbSize = 2;
  // The extra bytes lie directly behind the record, so the caller's buffer must hold 20 bytes, not
  // 18.
  u8* extra = reinterpret_cast<u8*>(w) + sizeof *w;
  // A rate that is not in kRates leaves both bytes zero.
  extra[0] = extra[1] = 0;
  for (u32 i = 0; i < std::size(kRates); ++i)
    if (kRates[i] == rate) {
      // The table position is split over the two bytes: its upper bits go here, its lowest bit to
      // the top of the next byte beside the channels. 48000 Hz mono is position 3 and gives 0x09,
      // 0x88; 44100 Hz stereo is position 4 and gives 0x0A, 0x10.
      extra[0] = u8(0x08 | (i >> 1));
      extra[1] = u8(((i & 1) << 7) | (channels << 3));
    }
}

LRESULT DriverDetails(ACMDRIVERDETAILS* out) {
  if (!out) return MMSYSERR_INVALPARAM;
  // A caller with a shorter record gets just its first cbStruct bytes, and cbStruct then reports
  // that size; a longer one is filled up to the known record.
  const u32 size = std::min<u32>(out->cbStruct, sizeof *out);
  ACMDRIVERDETAILS d{};
  d.cbStruct = size;
  d.fccType = ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC;
  d.wMid = 159;
  d.wPid = 7;
  d.vdwACM = 0x03320000;
  d.vdwDriver = 0x01000000;
  d.fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
  d.cFormatTags = 3;
  CopyText(d.szShortName, std::size(d.szShortName), "G7xx audio codec");
  CopyText(d.szLongName, std::size(d.szLongName), "Very special audio codec");
  std::memcpy(out, &d, size);
  return MMSYSERR_NOERROR;
}

// Reduces each kind of query to an index into kTags and fills the whole record from it. Unlike
// DriverDetails it refuses a record shorter than the full size.
LRESULT FormatTagDetails(ACMFORMATTAGDETAILS* d, u32 flags) {
  if (!d || d->cbStruct < sizeof *d) return ACMERR_NOTPOSSIBLE;
  u32 index = d->dwFormatTagIndex;
  switch (flags) {
    case ACM_FORMATTAGDETAILSF_INDEX:
    // Both queries go by the caller's index; the tag in the record is ignored and overwritten.
    case ACM_FORMATTAGDETAILSF_LARGESTSIZE:
      if (index >= std::size(kTags)) return ACMERR_NOTPOSSIBLE;
      break;
    case ACM_FORMATTAGDETAILSF_FORMATTAG: {
      const auto* at = std::find(std::begin(kTags), std::end(kTags), d->dwFormatTag);
      if (at == std::end(kTags)) return ACMERR_NOTPOSSIBLE;
      index = u32(at - std::begin(kTags));
      break;
    }
    default:
      return ACMERR_NOTPOSSIBLE;
  }
  d->cbStruct = sizeof *d;
  d->dwFormatTagIndex = index;
  d->dwFormatTag = kTags[index];
  d->cbFormatSize = FormatBytes(kTags[index]);
  d->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
  d->cStandardFormats = 32;
  CopyText(d->szFormatTag, std::size(d->szFormatTag), index == 0 ? "PCM" : "G7xx ");
  return MMSYSERR_NOERROR;
}

LRESULT FormatDetails(ACMFORMATDETAILS* d, u32 flags) {
  if (!d || d->cbStruct < sizeof *d || !d->pwfx || d->cbwfx < sizeof(WAVEFORMATEX)) return ACMERR_NOTPOSSIBLE;
  // This query judges the caller's format by its sample rate alone and leaves the format itself
  // unchanged.
  if (flags == ACM_FORMATDETAILSF_FORMAT) {
    const u32 rate = d->pwfx->nSamplesPerSec;
    if (rate != 44100 && rate != 48000) return ACMERR_NOTPOSSIBLE;
  } else if (flags == ACM_FORMATDETAILSF_INDEX) {
    const u32 i = d->dwFormatIndex;
    const u32 tag = d->dwFormatTag;
    // The buffer is measured for the requested tag, so 18 bytes are enough for PCM but not for a
    // codec format.
    if (i > 7 || (tag != WAVE_FORMAT_PCM && !IsAudioCodecTag(tag)) || d->cbwfx < FormatBytes(u16(tag)))
      return ACMERR_NOTPOSSIBLE;
    // The index is read as bits: bit 0 picks stereo, bit 1 the lower depth or bit rate, and 4 and
    // up the higher sample rate. PCM index 5 is 48000 Hz, stereo, 16 bits; codec index 7 is 48000
    // Hz, stereo, 64000 bit/s.
    const u32 rate = i < 4 ? 44100 : 48000;
    const u16 channels = u16(1 + (i & 1));
    if (tag == WAVE_FORMAT_PCM)
      BuildPcm(d->pwfx, channels, rate, (i & 2) ? 8 : 16);
    else
      BuildCodec(d->pwfx, u16(tag), channels, rate, (i & 2) ? 64000 : 128000);
  } else {
    return ACMERR_NOTPOSSIBLE;
  }
  d->cbStruct = sizeof *d;
  d->fdwSupport = ACMDRIVERDETAILS_SUPPORTF_CODEC;
  d->szFormat[0] = 0;
  return MMSYSERR_NOERROR;
}

// Settles the destination's tag first, then checks the fields the caller fixed, then the buffer,
// and writes the destination last, so a refusal leaves it as it was.
LRESULT FormatSuggest(ACMDRVFORMATSUGGEST* s) {
  if (!s || !s->pwfxSrc || !s->pwfxDst || s->cbwfxSrc < sizeof(WAVEFORMATEX) || s->cbwfxDst < sizeof(WAVEFORMATEX))
    return ACMERR_NOTPOSSIBLE;
  const WAVEFORMATEX& src = *s->pwfxSrc;
  WAVEFORMATEX& dst = *s->pwfxDst;
  const u32 flags = s->fdwSuggest;
  u16 dst_tag = dst.wFormatTag;
  if (!(flags & ACM_FORMATSUGGESTF_WFORMATTAG)) {
    // A codec source can only become PCM, so the tag follows by itself. A PCM source could go to
    // either codec, so the caller must already have put a codec tag in the destination.
    if (IsAudioCodecTag(src.wFormatTag))
      dst_tag = WAVE_FORMAT_PCM;
    else if (src.wFormatTag != WAVE_FORMAT_PCM || !IsAudioCodecTag(dst_tag))
      return ACMERR_NOTPOSSIBLE;
  } else if (!((dst_tag == WAVE_FORMAT_PCM && IsAudioCodecTag(src.wFormatTag)) ||
               (IsAudioCodecTag(dst_tag) && src.wFormatTag == WAVE_FORMAT_PCM))) {
    return ACMERR_NOTPOSSIBLE;
  }
  // A stream neither resamples nor mixes channels, so a fixed field that differs from the source
  // cannot be met.
  if (((flags & ACM_FORMATSUGGESTF_NCHANNELS) && dst.nChannels != src.nChannels) ||
      ((flags & ACM_FORMATSUGGESTF_NSAMPLESPERSEC) && dst.nSamplesPerSec != src.nSamplesPerSec) ||
      ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && dst.wBitsPerSample != src.wBitsPerSample))
    return ACMERR_NOTPOSSIBLE;
  if (s->cbwfxDst < FormatBytes(dst_tag)) return ACMERR_NOTPOSSIBLE;
  if (dst_tag == WAVE_FORMAT_PCM) {
    // The decoders give 16-bit samples whatever the coded bits: a stream takes nothing else, so a
    // caller that fixes another depth gets no suggestion rather than one that overrides it.
    if ((flags & ACM_FORMATSUGGESTF_WBITSPERSAMPLE) && dst.wBitsPerSample != 16) return ACMERR_NOTPOSSIBLE;
    BuildPcm(&dst, src.nChannels, src.nSamplesPerSec, 16);
  } else {
    // The codec format carries the PCM source's bit depth; a depth no stream takes gets none.
    if (!EncodesPcmBits(src.wBitsPerSample)) return ACMERR_NOTPOSSIBLE;
    BuildCodec(&dst, dst_tag, src.nChannels, src.nSamplesPerSec, 128000);
    dst.wBitsPerSample = src.wBitsPerSample;
  }
  return MMSYSERR_NOERROR;
}

// One conversion: decode (tag 100 or 254 to PCM) or encode (PCM to tag 100 or 254). What the codec
// gives beyond the destination waits for the next call, so nothing is lost; the codec is fed
// only what the destination takes at the codec's largest expansion.
class CAcmStream {
 public:
  CAcmStream(const WAVEFORMATEX& src, u16 codec_tag, bool decode)
      : src_(src), tag_(codec_tag), decode_(decode), codec_(plugin_core::NewAudioCodec(codec_tag)) {}
  bool ok() const { return codec_ != nullptr; }

  LRESULT Size(ACMDRVSTREAMSIZE* s) const {
    if (!s) return MMSYSERR_INVALPARAM;
    // The bits per second of PCM with the source's depth, rate and channels; Size scales between
    // this and A or B.
    const u64 x = u64(src_.wBitsPerSample) * src_.nSamplesPerSec * src_.nChannels;
    // Decode: A, the source's byte rate; encode: B, a sixth of it.
    const u64 a = decode_ ? src_.nAvgBytesPerSec : src_.nAvgBytesPerSec / 6;
    const u64 min_src = decode_ ? u64(src_.nChannels) * 768 : 320;
    const u64 min_dst = decode_ ? 4096 : 44;
    u64 result;
    if (s->fdwSize == ACM_STREAMSIZEF_SOURCE) {
      const u64 src = std::max<u64>(s->cbSrcLength, min_src);
      // Neither divisor can be zero, because StreamOpen let the format through Usable. Decoding
      // 8000 Hz mono at 16 bits and 16000 bytes/s, 100 source bytes are raised to 768 and give 2 *
      // 768 * 128000 / 16000 = 12288.
      result = std::max<u64>(decode_ ? 2 * src * x / a : 2 * src * a / x, min_dst);
      if (result > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
      s->cbDstLength = u32(result);
    } else if (s->fdwSize == ACM_STREAMSIZEF_DESTINATION) {
      const u64 dst = std::max<u64>(s->cbDstLength, min_dst);
      result = std::max<u64>(decode_ ? 2 * dst * a / x : 2 * dst * x / a, min_src);
      if (result > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
      s->cbSrcLength = u32(result);
    } else {
      return MMSYSERR_INVALFLAG;
    }
    return MMSYSERR_NOERROR;
  }

  // Makes at most one codec call, so a caller repeats it, moving on by cbSrcLengthUsed. Waiting
  // output goes first to keep the order, and if it fills the destination no source is taken.
  LRESULT Convert(ACMDRVSTREAMHEADER* h) {
    // Reset can leave the stream without a codec when a new one cannot be made; that shows here.
    if (!codec_) return MMSYSERR_INVALHANDLE;
    if (!h || (h->cbSrcLength && !h->pbSrc) || (h->cbDstLength && !h->pbDst)) return MMSYSERR_INVALPARAM;
    u32 written = TakePending(h->pbDst, h->cbDstLength);
    u32 used = 0;
    if (pending_.empty() && written < h->cbDstLength) {
      const u32 room = h->cbDstLength - written;
      const bool widen = !decode_ && src_.wBitsPerSample == 8;
      // The feed is at least one byte, or a destination smaller than one byte's output would never
      // advance; the surplus goes to pending_. G.726 into 4096 bytes feeds at most 512. Widening
      // doubles the input, hence half the limit.
      u32 feed = std::min<u32>({h->cbSrcLength, std::max<u32>(1, room / Expansion()), widen ? kMaxFeed / 2 : kMaxFeed});
      if (!decode_ && !widen) feed &= ~1u;  // whole 16-bit samples
      if (feed > 0) {
        const u8* in = h->pbSrc;
        u32 in_length = feed;
        if (widen) {
          // Unsigned 8-bit samples become the 16-bit ones the coders take.
          widened_.resize(std::size_t(feed) * 2);
          for (u32 i = 0; i < feed; ++i) {
            // Moves the midpoint 128 to zero and scales up: 0 becomes -32768, 128 becomes 0 and
            // 255 becomes 32512. The bytes are then stored low first.
            const u16 sample = u16((h->pbSrc[i] - 128) * 256);
            widened_[2 * i] = u8(sample & 0xFF);
            widened_[2 * i + 1] = u8(sample >> 8);
          }
          in = widened_.data();
          in_length = feed * 2;
        }
        const u8* out = nullptr;
        i32 length = 0;
        const int rc = decode_ ? codec_->Decode(in, i32(in_length), &out, &length)
                               : codec_->Encode(in, i32(in_length), &out, &length);
        // Counts the caller's bytes, not the widened ones. It is set before the result is looked
        // at, so a decoder that fails on a piece still moves past it, while a failed encode ends
        // the call with an error.
        used = feed;
        if (rc == 0 && out && length > 0) {
          const u32 now = std::min<u32>(u32(length), room);
          std::memcpy(h->pbDst + written, out, now);
          written += now;
          // TakePending has set pending_at_ back to 0 by now, so the rest is read from its start.
          pending_.assign(out + now, out + length);
        } else if (rc != 0 && !decode_) {
          return MMSYSERR_ERROR;
        }
      }
    }
    h->cbSrcLengthUsed = used;
    h->cbDstLengthUsed = written;
    return MMSYSERR_NOERROR;
  }

  LRESULT Reset() {
    pending_.clear();
    pending_at_ = 0;
    // A fresh decoder forgets the earlier input; an encoder keeps the codec it has.
    if (decode_) codec_ = plugin_core::NewAudioCodec(tag_);
    return MMSYSERR_NOERROR;
  }

 private:
  // Input bytes within the codec's carry, whatever it holds.
  static constexpr u32 kMaxFeed = vx::kAudioCarryBytes / 2;
  // Output bytes an input byte can give at most: G.726 codes 2 bits a sample, the smallest
  // AMR frame is one byte for 160 samples; coding PCM only shrinks it.
  u32 Expansion() const {
    if (!decode_) return 1;
    // 160 samples of two bytes make 320; four 2-bit samples of two bytes each make 8.
    return tag_ == plugin_core::kTagAmr ? 320 : 8;
  }
  u32 TakePending(u8* dst, u32 room) {
    const u32 n = std::min<u32>(room, u32(pending_.size() - pending_at_));
    if (n) std::memcpy(dst, pending_.data() + pending_at_, n);
    pending_at_ += n;
    // The buffer is emptied once everything is taken, so pending_.empty() tells Convert that
    // nothing waits.
    if (pending_at_ == pending_.size()) {
      pending_.clear();
      pending_at_ = 0;
    }
    return n;
  }

  // A copy of the plain record, so the caller's format need not outlive the open; the extra bytes
  // are not kept.
  WAVEFORMATEX src_;
  u16 tag_;
  bool decode_;
  std::unique_ptr<vx::CAudioCodec> codec_;
  std::vector<u8> pending_;
  std::size_t pending_at_ = 0;
  std::vector<u8> widened_;  // 8-bit input as 16-bit samples
};

bool Usable(const WAVEFORMATEX& w) {
  // Six is the least byte rate whose sixth, the divisor when encoding, is not zero.
  return w.nChannels && w.nSamplesPerSec && w.wBitsPerSample && w.nAvgBytesPerSec >= 6;
}

LRESULT StreamOpen(ACMDRVSTREAMINSTANCE* si) {
  if (!si || !si->pwfxSrc || !si->pwfxDst) return MMSYSERR_INVALPARAM;
  const WAVEFORMATEX& src = *si->pwfxSrc;
  const WAVEFORMATEX& dst = *si->pwfxDst;
  if (src.nChannels != dst.nChannels || src.nSamplesPerSec != dst.nSamplesPerSec) return ACMERR_NOTPOSSIBLE;
  // Zero rates, sizes or byte rates would divide by zero in Size.
  if (!Usable(src) || !Usable(dst)) return ACMERR_NOTPOSSIBLE;
  // The destination's tag alone decides the direction. PCM to PCM therefore counts as decoding and
  // fails because its source has no codec tag.
  const bool decode = dst.wFormatTag == WAVE_FORMAT_PCM;
  if (decode) {
    if (dst.wBitsPerSample != 16 || !IsAudioCodecTag(src.wFormatTag)) return ACMERR_NOTPOSSIBLE;
  } else {
    if (!IsAudioCodecTag(dst.wFormatTag) || src.wFormatTag != WAVE_FORMAT_PCM || !EncodesPcmBits(src.wBitsPerSample))
      return ACMERR_NOTPOSSIBLE;
  }
  // A query has passed the same checks as a real open but creates nothing and leaves dwDriver
  // alone.
  if (si->fdwOpen & ACM_STREAMOPENF_QUERY) return MMSYSERR_NOERROR;
  auto* stream = new (std::nothrow) CAcmStream(src, decode ? src.wFormatTag : dst.wFormatTag, decode);
  if (!stream || !stream->ok()) {
    delete stream;
    return MMSYSERR_NOMEM;
  }
  // From here the caller's record carries the stream until ACMDM_STREAM_CLOSE deletes it.
  si->dwDriver = reinterpret_cast<std::uintptr_t>(stream);
  return MMSYSERR_NOERROR;
}

CAcmStream* StreamOf(LPARAM p1) {
  auto* si = reinterpret_cast<ACMDRVSTREAMINSTANCE*>(p1);
  return si ? reinterpret_cast<CAcmStream*>(si->dwDriver) : nullptr;
}

LRESULT Open(ACMDRVOPENDESC* desc) {
  // A missing descriptor is accepted; one of another type is refused with 0, which is also the
  // answer when memory runs out.
  if (desc && desc->fccType != ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC) return 0;
  auto* made = new (std::nothrow) Instance;
  if (made) {
    try {
      std::lock_guard lock(g_instances_lock);
      Instances().insert(made);
    } catch (...) {
      delete made;
      made = nullptr;
    }
  }
  if (desc) desc->dwError = made ? 0 : u32(ICERR_MEMORY);
  return reinterpret_cast<LRESULT>(made);
}

// The box is the window layer's, reached through the process's window host: the module links
// no toolkit. Whether a box could be shown or not, the answer is 0, as the window system's own
// box over an owner that is no window shows nothing and the driver still answers 0.
LRESULT About(LPARAM owner) {
  constexpr u32 kMbOk = 0;
  if (owner != ACMDM_ABOUT_QUERY)
    vx::ShowMessageBox(vx::WindowId(owner), u"Very special audio codec", u"About", kMbOk);
  return MMSYSERR_NOERROR;
}

LRESULT Close(std::uintptr_t id) {
  std::lock_guard lock(g_instances_lock);
  auto* instance = reinterpret_cast<Instance*>(id);
  // The id is looked up as a plain address before anything is deleted, so an unknown or already
  // closed one answers 0.
  if (!Instances().erase(instance)) return 0;
  delete instance;
  return 1;
}

}  // namespace

void Attach() { g_attached = true; }

void Detach() {
  {
    std::lock_guard lock(g_instances_lock);
    for (Instance* i : Instances()) delete i;
    Instances().clear();
  }
  g_attached = false;
}

LRESULT AudioCodecDriverProc(std::uintptr_t driver_id, void* driver, u32 message, LPARAM p1, LPARAM p2) {
  if (!g_attached) return E_FAIL;
  switch (message) {
    case DRV_OPEN:
      return Open(reinterpret_cast<ACMDRVOPENDESC*>(p2));
    case DRV_CLOSE:
      return Close(driver_id);
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
    case DRV_CONFIGURE:
    case DRV_INSTALL:
    case DRV_REMOVE:
    case DRV_EXITSESSION:
    case DRV_POWER:
      return 1;
    case DRV_QUERYCONFIGURE:
      return 0;
    case ACMDM_DRIVER_DETAILS:
      return DriverDetails(reinterpret_cast<ACMDRIVERDETAILS*>(p1));
    case ACMDM_DRIVER_ABOUT:
      return About(p1);
    case ACMDM_FORMATTAG_DETAILS:
      return FormatTagDetails(reinterpret_cast<ACMFORMATTAGDETAILS*>(p1), u32(p2));
    case ACMDM_FORMAT_DETAILS:
      return FormatDetails(reinterpret_cast<ACMFORMATDETAILS*>(p1), u32(p2));
    case ACMDM_FORMAT_SUGGEST:
      return FormatSuggest(reinterpret_cast<ACMDRVFORMATSUGGEST*>(p1));
    case ACMDM_STREAM_OPEN:
      return StreamOpen(reinterpret_cast<ACMDRVSTREAMINSTANCE*>(p1));
    case ACMDM_STREAM_CLOSE:
      delete StreamOf(p1);
      // Clearing the handle makes a second close harmless and lets later stream messages answer
      // MMSYSERR_INVALHANDLE.
      if (p1) reinterpret_cast<ACMDRVSTREAMINSTANCE*>(p1)->dwDriver = 0;
      return MMSYSERR_NOERROR;
    case ACMDM_STREAM_SIZE:
    case ACMDM_STREAM_CONVERT:
    case ACMDM_STREAM_RESET: {
      CAcmStream* stream = StreamOf(p1);
      if (!stream) return MMSYSERR_INVALHANDLE;
      if (message == ACMDM_STREAM_SIZE) return stream->Size(reinterpret_cast<ACMDRVSTREAMSIZE*>(p2));
      if (message == ACMDM_STREAM_CONVERT) return stream->Convert(reinterpret_cast<ACMDRVSTREAMHEADER*>(p2));
      return stream->Reset();
    }
    case ACMDM_STREAM_PREPARE:
    case ACMDM_STREAM_UNPREPARE:
      return MMSYSERR_NOTSUPPORTED;
    default:
      // Unhandled messages from DRV_USER up are refused; the general ones below it get the default
      // handling.
      return message >= DRV_USER ? MMSYSERR_NOTSUPPORTED : DefDriverProc(driver_id, driver, message, p1, p2);
  }
}

}  // namespace audiocodec
