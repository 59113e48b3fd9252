/*
 * Picks a video decoder by FourCC and turns its decoded planes into the output layout asked for.
 * The factory goes through CodecForFilter and wraps H.264 in a class that resets the decoder when
 * the stream changes size. On the output side ConverterOf is the gate: a kind it does not map gets
 * a zero pitch, zero bytes and no conversion. ConvertPicture relies on OutputBytes, and that on
 * MinimumPitch, so sides and pitch are checked the same way for sizing and for writing.
 */
#include "plugin_core/codecs.h"

#include <initializer_list>
#include <new>
#include <optional>

#include "h264_sps.h"
#include "vx/fourcc.h"

namespace plugin_core {
namespace {

// Compares exact characters, so every spelling wanted must be listed: "Hisi" matches neither
// "hisi" nor "HISI". Each name needs at least four characters.
bool IsOneOf(u32 fourcc, std::initializer_list<const char*> names) {
  for (const char* n : names)
    if (fourcc == vx::MakeFourCC(n[0], n[1], n[2], n[3])) return true;
  return false;
}

std::optional<vx::ConvertOutput> ConverterOf(OutputKind kind) {
  switch (kind) {
    case OutputKind::kRgb555: return vx::ConvertOutput::kRgb555;
    case OutputKind::kRgb565: return vx::ConvertOutput::kRgb565;
    case OutputKind::kRgb24: return vx::ConvertOutput::kRgb24;
    // Both 32-bit kinds share one converter; ConvertPicture sets the fourth byte of kArgb32
    // afterwards.
    case OutputKind::kRgb32:
    case OutputKind::kArgb32: return vx::ConvertOutput::kRgb32;
    case OutputKind::kYuy2: return vx::ConvertOutput::kYuy2;
    case OutputKind::kYv12: return vx::ConvertOutput::kYv12;
    case OutputKind::kI420: return vx::ConvertOutput::kI420;
    case OutputKind::kYvyu: return vx::ConvertOutput::kYvyu;
    case OutputKind::kUyvy: return vx::ConvertOutput::kUyvy;
    case OutputKind::kNone: break;
  }
  return std::nullopt;
}

// The H.264 decoder keeps the size it was set to (cropping a larger coded picture to it). A
// stream whose sequence parameter sets change size gets Close and SetSize first, so its later
// pictures come at their own size.
class CSizeFollowingDecoder final : public vx::CVideoDecoder {
 public:
  // Takes ownership of inner, which must not be null: every method calls through it unchecked.
  explicit CSizeFollowingDecoder(vx::CVideoDecoder* inner) : inner_(inner) {}
  int Decode(const u8* data, i32 length, vx::DecodedPicture* out, vx::DecodeFlags flags) override {
    if (data && length > 0)
      if (const auto sps = FindSpsSize(data, std::size_t(length))) {
        // The first set is only recorded, so the size the caller set stays in force. If 704x576 is
        // followed by 352x288, the second one triggers the reset.
        const bool changed = seen_ && (seen_->width != sps->width || seen_->height != sps->height);
        seen_ = sps;
        // ParseSps lets sides of up to 8192 through, so the plug-in's own limit of 4096 is applied
        // before SetSize.
        if (changed && ValidSides(sps->width, sps->height)) {
          inner_->Close();
          inner_->SetSize(sps->width, sps->height);
        }
      }
    // The data that brought the new set is decoded after the reset, so the reopened decoder gets
    // that set too.
    return inner_->Decode(data, length, out, flags);
  }
  int Drain(vx::DecodedPicture* out, vx::DecodeFlags flags) override { return inner_->Drain(out, flags); }
  void Close() override { inner_->Close(); }
  void SetSize(i32 width, i32 height) override { inner_->SetSize(width, height); }
  void GetSize(i32* width, i32* height) override { inner_->GetSize(width, height); }

 private:
  std::unique_ptr<vx::CVideoDecoder> inner_;
  std::optional<SpsSize> seen_;
};

}  // namespace

Codec CodecForFilter(u32 fourcc) {
  if (IsOneOf(fourcc, {"hisi", "HISI"})) return Codec::kH264;
  if (IsOneOf(fourcc, {"xvid", "XVID", "divx", "DIVX", "dx50", "DX50", "mp4v", "MP4V"})) return Codec::kMpeg4;
  return Codec::kNone;
}

Codec CodecForDriver(u32 fourcc) {
  if (IsOneOf(fourcc, {"mjpg", "MJPG"})) return Codec::kMjpeg;
  return CodecForFilter(fourcc);
}

std::unique_ptr<vx::CVideoDecoder> NewFilterDecoder(u32 fourcc) {
  switch (CodecForFilter(fourcc)) {
    case Codec::kH264: {
      vx::CVideoDecoder* inner = vx::NewH264Decoder();
      if (!inner) return nullptr;
      auto* following = new (std::nothrow) CSizeFollowingDecoder(inner);
      // A failed nothrow new never runs the constructor, so nobody owns inner yet and it must be
      // deleted here.
      if (!following) delete inner;
      return std::unique_ptr<vx::CVideoDecoder>(following);
    }
    case Codec::kMpeg4: return std::unique_ptr<vx::CVideoDecoder>(vx::NewMpeg4Decoder());
    default: return nullptr;
  }
}

bool IsRgb(OutputKind kind) {
  return kind == OutputKind::kRgb555 || kind == OutputKind::kRgb565 || kind == OutputKind::kRgb24 ||
         kind == OutputKind::kRgb32 || kind == OutputKind::kArgb32;
}

bool IsPlanar(OutputKind kind) { return kind == OutputKind::kYv12 || kind == OutputKind::kI420; }

int OutputBits(OutputKind kind) {
  switch (kind) {
    case OutputKind::kRgb555:
    case OutputKind::kRgb565:
    case OutputKind::kYuy2:
    case OutputKind::kYvyu:
    case OutputKind::kUyvy: return 16;
    case OutputKind::kRgb24: return 24;
    case OutputKind::kRgb32:
    case OutputKind::kArgb32: return 32;
    // Each pixel has 8 luma bits, and every four pixels share two 8-bit chroma samples: 8 + 16 / 4
    // = 12.
    case OutputKind::kYv12:
    case OutputKind::kI420: return 12;
    case OutputKind::kNone: break;
  }
  return 0;
}

i32 MinimumPitch(OutputKind kind, i32 width) {
  const auto output = ConverterOf(kind);
  if (!output || width < 1 || width > kMaxSide) return 0;
  // The chroma planes take half the luma pitch: an odd width needs the next even pitch so that
  // their rows of (width + 1) / 2 bytes do not overlap.
  if (IsPlanar(kind)) return (width + 1) & ~1;
  return i32(vx::ConvertRowBytes(*output, width));
}

u64 OutputBytes(OutputKind kind, i32 width, i32 height, i32 pitch) {
  const auto output = ConverterOf(kind);
  // The sides must be checked as well as the pitch: MinimumPitch answers 0 for a bad width, which
  // any pitch from 0 up would satisfy.
  if (!output || !ValidSides(width, height) || pitch < MinimumPitch(kind, width)) return 0;
  return vx::ConvertDestinationBytes(*output, width, height, pitch);
}

bool ConvertPicture(const vx::DecodedPicture& picture, OutputKind kind, u8* dest,
                    std::size_t dest_bytes, i32 pitch, bool flip) {
  const auto output = ConverterOf(kind);
  if (!output || !dest || !picture.Y || !picture.U || !picture.V) return false;
  const u64 need = OutputBytes(kind, picture.width, picture.height, pitch);
  // Zero means refused, not empty, and needs its own test because it would pass the comparison
  // with dest_bytes.
  if (need == 0 || need > dest_bytes) return false;
  const vx::ColourConverter convert = vx::GetColourConverter(*output);
  if (!convert) return false;
  convert(picture.Y, picture.U, picture.V, picture.width, picture.height, picture.lumaStride,
          picture.chromaStride, dest, pitch, flip);
  if (kind == OutputKind::kArgb32)
    for (i32 row = 0; row < picture.height; ++row) {
      // Every row gets the same fill, so flip does not matter here. The row is widened before the
      // multiplication to keep the offset out of 32-bit arithmetic.
      u8* p = dest + std::size_t(row) * pitch;
      for (i32 x = 0; x < picture.width; ++x) p[4 * x + 3] = 0xFF;
    }
  return true;
}

}  // namespace plugin_core
