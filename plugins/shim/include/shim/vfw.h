// The installable-driver and compression-manager side: DriverProc's messages, the ICM records and
// the ICERR answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shim/records.h"

namespace shim {

// LRESULT and LPARAM are pointer-sized.
using LRESULT = std::intptr_t;
using LPARAM = std::intptr_t;
using DriverProcFn = LRESULT (*)(std::uintptr_t driver_id, void* driver, u32 message, LPARAM p1,
                                 LPARAM p2);

// These are the messages of the driver protocol itself, passed as a DriverProcFn's message
// argument. The ones before DRV_USER lie below 0x4000, so one comparison separates them from the
// codec messages that start there.
constexpr u32 DRV_LOAD = 0x0001;
constexpr u32 DRV_ENABLE = 0x0002;
constexpr u32 DRV_OPEN = 0x0003;
constexpr u32 DRV_CLOSE = 0x0004;
constexpr u32 DRV_DISABLE = 0x0005;
constexpr u32 DRV_FREE = 0x0006;
constexpr u32 DRV_CONFIGURE = 0x0007;
constexpr u32 DRV_QUERYCONFIGURE = 0x0008;
constexpr u32 DRV_INSTALL = 0x0009;
constexpr u32 DRV_REMOVE = 0x000A;
constexpr u32 DRV_EXITSESSION = 0x000B;
constexpr u32 DRV_POWER = 0x000F;
constexpr u32 DRV_USER = 0x4000;

// The codec messages form two ranges: one counts from ICM_USER (0x4000), the other from
// ICM_RESERVED (0x5000). ICM_COMPRESS is thus 0x4008 and ICM_GETINFO 0x5002. Host and driver are
// built apart and agree only on these numbers, so none may be renumbered.
constexpr u32 ICM_USER = DRV_USER;
constexpr u32 ICM_RESERVED = DRV_USER + 0x1000;
constexpr u32 ICM_GETSTATE = ICM_RESERVED + 0;
constexpr u32 ICM_SETSTATE = ICM_RESERVED + 1;
constexpr u32 ICM_GETINFO = ICM_RESERVED + 2;
constexpr u32 ICM_CONFIGURE = ICM_RESERVED + 10;
constexpr u32 ICM_ABOUT = ICM_RESERVED + 11;
constexpr u32 ICM_GETDEFAULTQUALITY = ICM_RESERVED + 30;
constexpr u32 ICM_GETQUALITY = ICM_RESERVED + 31;
constexpr u32 ICM_SETQUALITY = ICM_RESERVED + 32;
constexpr u32 ICM_SET = ICM_RESERVED + 40;
constexpr u32 ICM_GET = ICM_RESERVED + 41;
constexpr u32 ICM_COMPRESS_GET_FORMAT = ICM_USER + 4;
constexpr u32 ICM_COMPRESS_GET_SIZE = ICM_USER + 5;
constexpr u32 ICM_COMPRESS_QUERY = ICM_USER + 6;
constexpr u32 ICM_COMPRESS_BEGIN = ICM_USER + 7;
constexpr u32 ICM_COMPRESS = ICM_USER + 8;
constexpr u32 ICM_COMPRESS_END = ICM_USER + 9;
constexpr u32 ICM_DECOMPRESS_GET_FORMAT = ICM_USER + 10;
constexpr u32 ICM_DECOMPRESS_QUERY = ICM_USER + 11;
constexpr u32 ICM_DECOMPRESS_BEGIN = ICM_USER + 12;
constexpr u32 ICM_DECOMPRESS = ICM_USER + 13;
constexpr u32 ICM_DECOMPRESS_END = ICM_USER + 14;
constexpr u32 ICM_DECOMPRESS_SET_PALETTE = ICM_USER + 29;
constexpr u32 ICM_DECOMPRESS_GET_PALETTE = ICM_USER + 30;
constexpr u32 ICM_GETBUFFERSWANTED = ICM_USER + 41;
constexpr u32 ICM_GETDEFAULTKEYFRAMERATE = ICM_USER + 42;
constexpr u32 ICM_DECOMPRESSEX_BEGIN = ICM_USER + 60;
constexpr u32 ICM_DECOMPRESSEX_QUERY = ICM_USER + 61;
constexpr u32 ICM_DECOMPRESSEX = ICM_USER + 62;
constexpr u32 ICM_DECOMPRESSEX_END = ICM_USER + 63;
constexpr u32 ICM_COMPRESS_FRAMES_INFO = ICM_USER + 70;

// The failures are negative, so an answer that is a byte count, as for ICM_COMPRESS_GET_SIZE, can
// share the same LRESULT. Compare them as signed values.
constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_UNSUPPORTED = -1;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_MEMORY = -3;
constexpr LRESULT ICERR_INTERNAL = -4;
constexpr LRESULT ICERR_BADPARAM = -6;
constexpr LRESULT ICERR_BADSIZE = -7;
constexpr LRESULT ICERR_ERROR = -100;

constexpr u32 ICTYPE_VIDEO = vx::MakeFourCC('v', 'i', 'd', 'c');

// DRV_OPEN's second parameter. 36 bytes in the 32-bit layout; dwError is an LRESULT and the two
// reserved words are pointers, native-sized here.
struct ICOPEN {
  u32 dwSize;
  u32 fccType;
  u32 fccHandler;
  u32 dwVersion;
  u32 dwFlags;
  // An output field: a driver that refuses DRV_OPEN leaves its ICERR value here for the host.
  LRESULT dwError;
  void* pV1Reserved;
  void* pV2Reserved;
  u32 dnDevNode;
};
// Only the fields before dwError are pinned, since they sit at the same offsets in both layouts.
// With 8-byte pointers dwError is aligned up from 20 to 24 and the record grows from 36 to 56
// bytes.
static_assert(offsetof(ICOPEN, fccType) == 4);
static_assert(offsetof(ICOPEN, fccHandler) == 8);
static_assert(offsetof(ICOPEN, dwFlags) == 16);

// ICM_GETINFO's answer: 568 bytes with 16-bit characters.
struct ICINFO {
  u32 dwSize;
  u32 fccType;
  u32 fccHandler;
  u32 dwFlags;
  u32 dwVersion;
  u32 dwVersionICM;
  // char16_t keeps these at two bytes a character; wchar_t is four on Linux and would break the
  // sizes below.
  char16_t szName[16];
  char16_t szDescription[128];
  char16_t szDriver[128];
};
// Six words make 24 bytes, then 16, 128 and 128 characters of two bytes add 32, 256 and 256, which
// gives 568. No field is a pointer, so the size is the same for 32-bit and 64-bit builds.
static_assert(sizeof(ICINFO) == 568);
static_assert(offsetof(ICINFO, dwVersionICM) == 20);
static_assert(offsetof(ICINFO, szName) == 24);
static_assert(offsetof(ICINFO, szDescription) == 56);
static_assert(offsetof(ICINFO, szDriver) == 312);

// ICM_DECOMPRESS's first parameter. 24 bytes in the 32-bit layout; pointers native here.
struct ICDECOMPRESS {
  u32 dwFlags;
  BITMAPINFOHEADER* lpbiInput;
  void* lpInput;
  BITMAPINFOHEADER* lpbiOutput;
  void* lpOutput;
  // The prefix shared with ICDECOMPRESSEX ends before this field; there xDst takes its place.
  u32 ckid;
};

// ICM_DECOMPRESSEX's first parameter: the same first five fields, then the rectangles.
struct ICDECOMPRESSEX {
  u32 dwFlags;
  BITMAPINFOHEADER* lpbiSrc;
  void* lpSrc;
  BITMAPINFOHEADER* lpbiDst;
  void* lpDst;
  // Each rectangle is an origin and an extent, not two corners: xDst 16 with dxDst 320 covers
  // columns 16 to 335.
  i32 xDst, yDst, dxDst, dyDst;
  i32 xSrc, ySrc, dxSrc, dySrc;
};
// The first and last pointers of the shared prefix are pinned; the two between them are pointers
// as well, so they must match too.
static_assert(offsetof(ICDECOMPRESS, lpbiInput) == offsetof(ICDECOMPRESSEX, lpbiSrc));
static_assert(offsetof(ICDECOMPRESS, lpOutput) == offsetof(ICDECOMPRESSEX, lpDst));

}  // namespace shim

namespace shim {

constexpr LRESULT ICERR_BADHANDLE = -8;

// What the driver manager answers for messages a driver leaves alone.
LRESULT DefDriverProc(std::uintptr_t driver_id, void* driver, u32 message, LPARAM p1, LPARAM p2);

}  // namespace shim
