// The media frameworks' records in the 32-bit layout, the GUIDs that name types, and the result
// codes. Byte records are packed and checked field by field; records that hold pointers keep the
// documented field order with native pointer sizes (noted where the size differs).
#pragma once

#include <cstddef>

#include "vx/fourcc.h"
#include "vx/guid.h"
#include "vx/types.h"

namespace shim {

using vx::Guid;
using vx::i32;
using vx::i64;
using vx::i16;
using vx::u16;
using vx::u32;
using vx::u8;

using HRESULT = i32;
using REFERENCE_TIME = i64;  // 100 ns units

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = i32(0x80004001u);
constexpr HRESULT E_NOINTERFACE = i32(0x80004002u);
constexpr HRESULT E_POINTER = i32(0x80004003u);
constexpr HRESULT E_FAIL = i32(0x80004005u);
constexpr HRESULT E_UNEXPECTED = i32(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = i32(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = i32(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = i32(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = i32(0x80040111u);
constexpr HRESULT SELFREG_E_CLASS = i32(0x80040201u);

constexpr HRESULT VFW_S_NO_MORE_ITEMS = 0x00040103;
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = i32(0x80040200u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = i32(0x80040204u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = i32(0x80040208u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = i32(0x80040207u);
constexpr HRESULT VFW_E_NOT_CONNECTED = i32(0x80040209u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = i32(0x8004020Au);
constexpr HRESULT VFW_E_BUFFER_OVERFLOW = i32(0x8004020Du);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = i32(0x8004020Fu);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = i32(0x80040210u);
constexpr HRESULT VFW_E_NOT_COMMITTED = i32(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = i32(0x80040212u);
constexpr HRESULT VFW_E_NOT_STOPPED = i32(0x80040224u);
constexpr HRESULT VFW_E_WRONG_STATE = i32(0x80040227u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = i32(0x8004022Au);
constexpr HRESULT VFW_E_SAMPLE_TIME_NOT_SET = i32(0x80040249u);
constexpr HRESULT VFW_E_MEDIA_TIME_NOT_SET = i32(0x80040251u);
constexpr HRESULT VFW_S_NO_STOP_TIME = 0x00040270;

constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Events a filter sends to its graph.
constexpr i32 EC_COMPLETE = 0x01;
constexpr i32 EC_ERRORABORT = 0x03;
constexpr i32 EC_VIDEO_SIZE_CHANGED = 0x0A;

// Filter merits.
constexpr u32 MERIT_PREFERRED = 0x00800000;
constexpr u32 MERIT_NORMAL = 0x00600000;
constexpr u32 MERIT_UNLIKELY = 0x00400000;
constexpr u32 MERIT_DO_NOT_USE = 0x00200000;

constexpr u32 BI_RGB = 0;
constexpr u32 BI_BITFIELDS = 3;

// Stream id of IMediaSample2 properties: media data, as opposed to control samples.
constexpr u32 AM_STREAM_MEDIA = 0;

#pragma pack(push, 1)

struct RECT {
  i32 left, top, right, bottom;
};
static_assert(sizeof(RECT) == 16);

struct BITMAPINFOHEADER {
  u32 biSize;
  i32 biWidth;
  i32 biHeight;  // positive: bottom-up rows (RGB kinds)
  u16 biPlanes;
  u16 biBitCount;
  u32 biCompression;
  u32 biSizeImage;
  i32 biXPelsPerMeter;
  i32 biYPelsPerMeter;
  u32 biClrUsed;
  u32 biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);
static_assert(offsetof(BITMAPINFOHEADER, biWidth) == 4);
static_assert(offsetof(BITMAPINFOHEADER, biHeight) == 8);
static_assert(offsetof(BITMAPINFOHEADER, biPlanes) == 12);
static_assert(offsetof(BITMAPINFOHEADER, biBitCount) == 14);
static_assert(offsetof(BITMAPINFOHEADER, biCompression) == 16);
static_assert(offsetof(BITMAPINFOHEADER, biSizeImage) == 20);
static_assert(offsetof(BITMAPINFOHEADER, biXPelsPerMeter) == 24);
static_assert(offsetof(BITMAPINFOHEADER, biYPelsPerMeter) == 28);
static_assert(offsetof(BITMAPINFOHEADER, biClrUsed) == 32);
static_assert(offsetof(BITMAPINFOHEADER, biClrImportant) == 36);

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  u32 dwBitRate;
  u32 dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);
static_assert(offsetof(VIDEOINFOHEADER, rcTarget) == 16);
static_assert(offsetof(VIDEOINFOHEADER, dwBitRate) == 32);
static_assert(offsetof(VIDEOINFOHEADER, dwBitErrorRate) == 36);
static_assert(offsetof(VIDEOINFOHEADER, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER, bmiHeader) == 48);

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  u32 dwBitRate;
  u32 dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  u32 dwInterlaceFlags;
  u32 dwCopyProtectFlags;
  u32 dwPictAspectRatioX;
  u32 dwPictAspectRatioY;
  u32 dwControlFlags;  // dwReserved1 in older layouts
  u32 dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER2) == 112);
static_assert(offsetof(VIDEOINFOHEADER2, AvgTimePerFrame) == 40);
static_assert(offsetof(VIDEOINFOHEADER2, dwInterlaceFlags) == 48);
static_assert(offsetof(VIDEOINFOHEADER2, dwCopyProtectFlags) == 52);
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioX) == 56);
static_assert(offsetof(VIDEOINFOHEADER2, dwPictAspectRatioY) == 60);
static_assert(offsetof(VIDEOINFOHEADER2, dwControlFlags) == 64);
static_assert(offsetof(VIDEOINFOHEADER2, dwReserved2) == 68);
static_assert(offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);

struct WAVEFORMATEX {
  u16 wFormatTag;
  u16 nChannels;
  u32 nSamplesPerSec;
  u32 nAvgBytesPerSec;
  u16 nBlockAlign;
  u16 wBitsPerSample;
  u16 cbSize;  // bytes of format data after these 18
};
static_assert(sizeof(WAVEFORMATEX) == 18);
static_assert(offsetof(WAVEFORMATEX, nSamplesPerSec) == 4);
static_assert(offsetof(WAVEFORMATEX, nAvgBytesPerSec) == 8);
static_assert(offsetof(WAVEFORMATEX, nBlockAlign) == 12);
static_assert(offsetof(WAVEFORMATEX, wBitsPerSample) == 14);
static_assert(offsetof(WAVEFORMATEX, cbSize) == 16);

#pragma pack(pop)

constexpr u16 WAVE_FORMAT_PCM = 1;

struct IUnknown;

// A media type. 72 bytes in the 32-bit layout; pUnk and pbFormat are native pointers here, so
// the record is 88 bytes with the later fields moved by their alignment.
struct AM_MEDIA_TYPE {
  Guid majortype;
  Guid subtype;
  i32 bFixedSizeSamples;
  i32 bTemporalCompression;
  u32 lSampleSize;
  Guid formattype;
  IUnknown* pUnk;
  u32 cbFormat;
  u8* pbFormat;  // from MediaAlloc; freed with MediaFree
};
static_assert(offsetof(AM_MEDIA_TYPE, subtype) == 16);
static_assert(offsetof(AM_MEDIA_TYPE, bFixedSizeSamples) == 32);
static_assert(offsetof(AM_MEDIA_TYPE, bTemporalCompression) == 36);
static_assert(offsetof(AM_MEDIA_TYPE, lSampleSize) == 40);
static_assert(offsetof(AM_MEDIA_TYPE, formattype) == 44);

// The task allocator every module and host share (format blocks, media types handed out).
void* MediaAlloc(std::size_t bytes);
void MediaFree(void* p);

// {XXXXXXXX-0000-0010-8000-00AA00389B71}: a major type or subtype named by a FourCC.
constexpr Guid FourCCGuid(u32 fourcc) {
  return Guid{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
constexpr Guid FourCCGuid(const char (&text)[5]) {
  return FourCCGuid(vx::MakeFourCC(text[0], text[1], text[2], text[3]));
}
// True when the GUID is a FourCC subtype; its FourCC goes to fourcc.
bool IsFourCCGuid(const Guid& g, u32* fourcc = nullptr);

inline constexpr Guid GUID_NULL{};
inline constexpr Guid MEDIATYPE_Video = FourCCGuid("vids");
inline constexpr Guid MEDIATYPE_Audio = FourCCGuid("auds");
// Wave subtypes carry the format tag as their first field.
inline constexpr Guid MEDIASUBTYPE_PCM = FourCCGuid(1);
inline constexpr Guid FORMAT_WaveFormatEx{0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr Guid FORMAT_VideoInfo{0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr Guid FORMAT_VideoInfo2{0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr Guid MEDIASUBTYPE_RGB565{0xE436EB7B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_RGB555{0xE436EB7C, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_RGB24{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_RGB32{0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr Guid MEDIASUBTYPE_ARGB32{0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}};
inline constexpr Guid CLSID_VideoRenderer{0x70E102B0, 0x5556, 0x11CE, {0x97, 0xC0, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr Guid CLSID_DVDNavigator{0x9B8C4620, 0x2C1A, 0x11D0, {0x84, 0x93, 0x00, 0xA0, 0x24, 0x38, 0xAD, 0x48}};

// The video format block of a media type: its header's place, whichever of the two it is, or
// null when the format type is neither or the block is shorter than its header.
const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& mt);
BITMAPINFOHEADER* VideoBitmapHeader(AM_MEDIA_TYPE& mt);

// "{XXXXXXXX-...}" and back; false for text of another shape.
bool GuidFromString(const char* text, Guid* out);

}  // namespace shim
