/*
 * Serves a video decompressor through the Video for Windows driver interface. Opening creates an
 * instance whose address is the driver id for later calls, and closing deletes it. Formats are
 * negotiated by query and get-format, then begin makes a decoder, each decompress decodes one
 * input and converts the picture into the caller's buffer, and end drops the decoder. Compression,
 * palette and quality messages are answered as unsupported.
 */
#include "videocodec/codec_driver.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "plugin_core/codecs.h"

namespace videocodec {
namespace {

using namespace shim;
using plugin_core::OutputKind;

// The array reference accepts exactly four letters plus the terminator, so a code of another
// length doesn't compile.
constexpr u32 F(const char (&t)[5]) { return vx::MakeFourCC(t[0], t[1], t[2], t[3]); }

// One DRV_OPEN's state. The kind and pitch of the last query or offer are kept as the driver
// always kept them, but each decompress takes its own from its output format.
struct Instance {
  // Null until a Begin succeeds, and null again after ICM_DECOMPRESS_END or a failed Begin;
  // Decompress relies on this to refuse calls out of order.
  std::unique_ptr<vx::CVideoDecoder> decoder;
  OutputKind kind = OutputKind::kNone;
  i32 pitch = 0;
};

// Maps a header to a raw picture layout. kNone means the layout can't be written, which GetFormat
// also takes as a sign that its input is compressed.
OutputKind Classify(const BITMAPINFOHEADER& b) {
  switch (b.biCompression) {
    case BI_RGB:
      if (b.biBitCount == 16) return OutputKind::kRgb555;
      if (b.biBitCount == 24) return OutputKind::kRgb24;
      if (b.biBitCount == 32) return OutputKind::kRgb32;
      return OutputKind::kNone;
    case BI_BITFIELDS: {
      if (b.biBitCount != 16) return OutputKind::kNone;
      // The three masks follow the header.
      u32 m[3];
      // For BI_BITFIELDS the caller's memory must run 12 bytes past the header. Copying the masks
      // out avoids assuming their alignment.
      std::memcpy(m, reinterpret_cast<const u8*>(&b) + sizeof b, sizeof m);
      // Green tells the two layouts apart: 0x03E0 is five bits, 0x07E0 is six.
      if (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) return OutputKind::kRgb555;
      if (m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) return OutputKind::kRgb565;
      return OutputKind::kNone;
    }
  }
  const u32 c = b.biCompression;
  if (c == F("I420") || c == F("IYUV")) return OutputKind::kI420;
  if (c == F("YV12")) return OutputKind::kYv12;
  if (c == F("YUY2") || c == F("YUYV")) return OutputKind::kYuy2;
  if (c == F("YVYU")) return OutputKind::kYvyu;
  if (c == F("UYVY")) return OutputKind::kUyvy;
  return OutputKind::kNone;
}

// Widened before negating, because the lowest 32-bit value has no positive counterpart in 32 bits.
i64 Abs(i32 v) { return v < 0 ? -i64(v) : i64(v); }

// The row pitch of an output: the DIB row for the packed kinds, the luma row for the planar
// ones (the DIB formula at 12 bits a pixel is no row of either plane).
i32 OutputPitch(OutputKind kind, const BITMAPINFOHEADER& b) {
  const i64 width = Abs(b.biWidth);
  if (!plugin_core::ValidSides(width, 1)) return 0;
  if (plugin_core::IsPlanar(kind)) return plugin_core::MinimumPitch(kind, i32(width));
  // Rounds a row up to four bytes: 6 pixels at 24 bits give (144 + 31) / 8 = 21, and clearing the
  // low two bits leaves 20 for 18 bytes of pixels.
  const i64 dib = ((i64(b.biBitCount) * width + 31) / 8) & ~i64(3);
  // The bit count comes from the caller and may be too small for a packed YUV kind; the minimum
  // pitch then wins.
  return i32(std::max<i64>(dib, plugin_core::MinimumPitch(kind, i32(width))));
}

bool AcceptedInput(u32 fourcc) { return plugin_core::CodecForDriver(fourcc) != plugin_core::Codec::kNone; }

bool ValidSides(const BITMAPINFOHEADER& b) { return plugin_core::ValidSides(Abs(b.biWidth), Abs(b.biHeight)); }

// A null output asks about the input alone and leaves the stored kind and pitch as they were.
// Sides are compared without sign, so a top-down output matches a bottom-up input.
LRESULT Query(Instance& in, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  if (!input) return ICERR_ERROR;
  if (!AcceptedInput(input->biCompression) || !ValidSides(*input)) return ICERR_BADFORMAT;
  if (!output) return ICERR_OK;
  if (Abs(input->biWidth) != Abs(output->biWidth) || Abs(input->biHeight) != Abs(output->biHeight))
    return ICERR_BADFORMAT;
  const OutputKind kind = Classify(*output);
  if (kind == OutputKind::kNone) return ICERR_BADFORMAT;
  in.kind = kind;
  in.pitch = OutputPitch(kind, *output);
  return ICERR_OK;
}

LRESULT GetFormat(Instance& in, const BITMAPINFOHEADER* input, BITMAPINFOHEADER* output) {
  // With no output to fill, the answer is the number of bytes a format needs.
  if (!output) return sizeof(BITMAPINFOHEADER);
  if (!input) return ICERR_BADFORMAT;
  const OutputKind own = Classify(*input);
  // An input that is already a raw layout is offered back unchanged; a compressed one that passes
  // Query is offered 24-bit RGB.
  if (own != OutputKind::kNone) {
    if (!ValidSides(*input)) return ICERR_BADFORMAT;
    std::memcpy(output, input, sizeof *output);
    in.kind = own;
    in.pitch = OutputPitch(own, *input);
    return ICERR_OK;
  }
  const LRESULT checked = Query(in, input, nullptr);
  if (checked != ICERR_OK) return checked;
  BITMAPINFOHEADER rgb{};
  rgb.biSize = sizeof rgb;
  rgb.biWidth = input->biWidth;
  rgb.biHeight = input->biHeight;
  rgb.biPlanes = 1;
  rgb.biBitCount = 24;
  rgb.biCompression = BI_RGB;
  in.kind = OutputKind::kRgb24;
  in.pitch = OutputPitch(in.kind, rgb);
  // For 640 by 480 the pitch is 1920, so the image size is 1920 * 480 = 921600 bytes.
  rgb.biSizeImage = u32(Abs(input->biHeight) * in.pitch);
  *output = rgb;
  return ICERR_OK;
}

LRESULT Begin(Instance& in, const BITMAPINFOHEADER* input, const BITMAPINFOHEADER* output) {
  // The old decoder goes first, so any failure below leaves the instance with none. The output
  // format isn't examined here because Decompress works from the one it is given.
  in.decoder.reset();
  if (!input) return ICERR_ERROR;
  if (!ValidSides(*input)) return ICERR_BADFORMAT;
  in.decoder = plugin_core::NewDriverDecoder(input->biCompression);
  if (!in.decoder) return ICERR_MEMORY;
  in.decoder->SetSize(input->biWidth, i32(Abs(input->biHeight)));
  return ICERR_OK;
}

LRESULT Decompress(Instance& in, const ICDECOMPRESS* d) {
  if (!in.decoder) return ICERR_ERROR;
  if (!d || !d->lpbiInput || !d->lpbiOutput || !d->lpInput || !d->lpOutput) return ICERR_BADPARAM;
  const BITMAPINFOHEADER& input = *d->lpbiInput;
  const BITMAPINFOHEADER& output = *d->lpbiOutput;
  // This is the byte count of the compressed input, and it must fit the signed 32-bit length
  // passed to Decode.
  if (input.biSizeImage == 0 || input.biSizeImage > vx::u32(INT32_MAX)) return ICERR_BADFORMAT;
  // The output layout is settled before decoding, so an unusable one is refused without feeding
  // the decoder.
  const OutputKind kind = Classify(output);
  if (kind == OutputKind::kNone || !ValidSides(output)) return ICERR_BADFORMAT;
  vx::DecodedPicture picture{};
  // A nonzero result returns ICERR_OK before lpOutput is written, leaving the caller's buffer as
  // it was.
  if (in.decoder->Decode(static_cast<const u8*>(d->lpInput), i32(input.biSizeImage), &picture, {}) != 0)
    return ICERR_OK;
  const i64 width = Abs(output.biWidth), height = Abs(output.biHeight);
  // Nothing here scales, so the decoded picture must have exactly the output's sides.
  if (picture.width != width || picture.height != height) return ICERR_BADFORMAT;
  const i32 pitch = OutputPitch(kind, output);
  const vx::u64 need = plugin_core::OutputBytes(kind, i32(width), i32(height), pitch);
  // An output image size of 0 counts as unstated and is accepted; any other value must cover the
  // bytes about to be written.
  if (need == 0 || (output.biSizeImage != 0 && output.biSizeImage < need)) return ICERR_BADFORMAT;
  // RGB is bottom-up unless the height is negative; YUV is always top-down.
  const bool flip = plugin_core::IsRgb(kind) && output.biHeight >= 0;
  if (!plugin_core::ConvertPicture(picture, kind, static_cast<u8*>(d->lpOutput), need, pitch, flip))
    return ICERR_BADFORMAT;
  return ICERR_OK;
}

// size counts the terminator and must be at least 1: with 16, at most 15 characters are copied.
// The u8 cast keeps bytes from 0x80 up from being sign-extended.
void CopyText(char16_t* dest, std::size_t size, const char* text) {
  std::size_t i = 0;
  for (; text[i] && i + 1 < size; ++i) dest[i] = char16_t(u8(text[i]));
  dest[i] = 0;
}

LRESULT GetInfo(ICINFO* info, LPARAM size) {
  if (!info || size < LPARAM(sizeof(ICINFO))) return 0;
  // Clearing first leaves every field not set below at zero.
  std::memset(info, 0, sizeof *info);
  info->dwSize = sizeof *info;
  info->fccType = ICTYPE_VIDEO;
  info->fccHandler = F("HISI");
  info->dwFlags = 0xA8;
  info->dwVersion = 0;
  info->dwVersionICM = 0x104;
  CopyText(info->szName, 16, "HISI");
  CopyText(info->szDescription, 128, "Hisi H264 Video Decoder");
  return size;
}

const BITMAPINFOHEADER* Header(LPARAM p) { return reinterpret_cast<const BITMAPINFOHEADER*>(p); }

}  // namespace

// The first switch answers messages that need no open instance; the decompress messages break out
// of it to the null check and the second switch. A new message that uses the instance must take
// that same route.
LRESULT VideoCodecDriverProc(std::uintptr_t driver_id, void* driver, u32 message, LPARAM p1, LPARAM p2) {
  auto* in = reinterpret_cast<Instance*>(driver_id);
  switch (message) {
    case DRV_LOAD:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_FREE:
    case DRV_INSTALL:
    case DRV_REMOVE:
    case DRV_EXITSESSION:
    case DRV_POWER:
      return 1;
    case DRV_OPEN: {
      auto* open = reinterpret_cast<ICOPEN*>(p2);
      // A null open record is allowed and skips the type check. Returning 0 tells the caller that
      // the open failed.
      if (open && open->fccType != ICTYPE_VIDEO) return 0;
      auto* made = new (std::nothrow) Instance;
      if (!made) return 0;
      if (open) open->dwError = ICERR_OK;
      // The address becomes the handle, and the instance lives until DRV_CLOSE comes with it.
      return reinterpret_cast<LRESULT>(made);
    }
    case DRV_CLOSE:
      delete in;
      return 1;
    case DRV_CONFIGURE:
    case DRV_QUERYCONFIGURE:
    case ICM_GETSTATE:
    case ICM_SETSTATE:
    case ICM_CONFIGURE:
    case ICM_ABOUT:
    case ICM_SET:
    case ICM_GET:
      return 0;
    case ICM_GETINFO:
      return GetInfo(reinterpret_cast<ICINFO*>(p1), p2);
    case ICM_COMPRESS_GET_FORMAT:
    case ICM_COMPRESS_GET_SIZE:
    case ICM_COMPRESS_QUERY:
    case ICM_COMPRESS_BEGIN:
    case ICM_COMPRESS:
    case ICM_COMPRESS_END:
    case ICM_COMPRESS_FRAMES_INFO:
    case ICM_DECOMPRESS_SET_PALETTE:
    case ICM_DECOMPRESS_GET_PALETTE:
    case ICM_GETBUFFERSWANTED:
    case ICM_GETDEFAULTKEYFRAMERATE:
    case ICM_DECOMPRESSEX_BEGIN:
    case ICM_DECOMPRESSEX_QUERY:
    case ICM_DECOMPRESSEX_END:
    case ICM_GETDEFAULTQUALITY:
    case ICM_GETQUALITY:
    case ICM_SETQUALITY:
      return ICERR_UNSUPPORTED;
    case ICM_DECOMPRESS_QUERY:
    case ICM_DECOMPRESS_GET_FORMAT:
    case ICM_DECOMPRESS_BEGIN:
    case ICM_DECOMPRESS:
    case ICM_DECOMPRESSEX:
    case ICM_DECOMPRESS_END:
      break;
    default:
      // Unknown codec messages, from ICM_USER up, are unsupported; lower ones get the general
      // driver default.
      return message >= ICM_USER ? ICERR_UNSUPPORTED : DefDriverProc(driver_id, driver, message, p1, p2);
  }
  if (!in) return ICERR_BADHANDLE;
  switch (message) {
    case ICM_DECOMPRESS_QUERY:
      return Query(*in, Header(p1), Header(p2));
    case ICM_DECOMPRESS_GET_FORMAT:
      return GetFormat(*in, Header(p1), reinterpret_cast<BITMAPINFOHEADER*>(p2));
    case ICM_DECOMPRESS_BEGIN:
      return Begin(*in, Header(p1), Header(p2));
    case ICM_DECOMPRESS:
    case ICM_DECOMPRESSEX:
      // Both records begin with the same five fields.
      return Decompress(*in, reinterpret_cast<const ICDECOMPRESS*>(p1));
    default:  // ICM_DECOMPRESS_END
      // Frees the decoder but keeps the instance, so another ICM_DECOMPRESS_BEGIN can follow on
      // the same handle.
      in->decoder.reset();
      return ICERR_OK;
  }
}

}  // namespace videocodec
