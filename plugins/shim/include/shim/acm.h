// The audio compression manager's side of a codec driver: its messages, answers and flags, and
// the records DriverProc reads and fills. Byte records are packed and checked; records that hold
// pointers keep the documented field order with native pointer sizes (noted where they differ).
#pragma once

#include <cstddef>

#include "shim/vfw.h"

namespace shim {

constexpr LRESULT MMSYSERR_NOERROR = 0;
constexpr LRESULT MMSYSERR_ERROR = 1;
constexpr LRESULT MMSYSERR_INVALHANDLE = 5;
constexpr LRESULT MMSYSERR_NOMEM = 7;
constexpr LRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr LRESULT MMSYSERR_INVALFLAG = 10;
constexpr LRESULT MMSYSERR_INVALPARAM = 11;
constexpr LRESULT ACMERR_BASE = 512;
constexpr LRESULT ACMERR_NOTPOSSIBLE = ACMERR_BASE + 0;
constexpr LRESULT ACMERR_BUSY = ACMERR_BASE + 1;
constexpr LRESULT ACMERR_UNPREPARED = ACMERR_BASE + 2;
constexpr LRESULT ACMERR_CANCELED = ACMERR_BASE + 3;

constexpr u32 ACMDM_USER = DRV_USER + 0x0000;
constexpr u32 ACMDM_BASE = DRV_USER + 0x2000;
constexpr u32 ACMDM_DRIVER_NOTIFY = ACMDM_BASE + 1;
constexpr u32 ACMDM_DRIVER_DETAILS = ACMDM_BASE + 10;
constexpr u32 ACMDM_DRIVER_ABOUT = ACMDM_BASE + 11;
constexpr u32 ACMDM_FORMATTAG_DETAILS = ACMDM_BASE + 25;
constexpr u32 ACMDM_FORMAT_DETAILS = ACMDM_BASE + 26;
constexpr u32 ACMDM_FORMAT_SUGGEST = ACMDM_BASE + 27;
constexpr u32 ACMDM_FILTERTAG_DETAILS = ACMDM_BASE + 50;
constexpr u32 ACMDM_FILTER_DETAILS = ACMDM_BASE + 51;
constexpr u32 ACMDM_STREAM_OPEN = ACMDM_BASE + 76;
constexpr u32 ACMDM_STREAM_CLOSE = ACMDM_BASE + 77;
constexpr u32 ACMDM_STREAM_SIZE = ACMDM_BASE + 78;
constexpr u32 ACMDM_STREAM_CONVERT = ACMDM_BASE + 79;
constexpr u32 ACMDM_STREAM_RESET = ACMDM_BASE + 80;
constexpr u32 ACMDM_STREAM_PREPARE = ACMDM_BASE + 81;
constexpr u32 ACMDM_STREAM_UNPREPARE = ACMDM_BASE + 82;
constexpr u32 ACMDM_STREAM_UPDATE = ACMDM_BASE + 83;

constexpr u32 ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC = vx::MakeFourCC('a', 'u', 'd', 'c');
constexpr u32 ACMDRIVERDETAILS_SUPPORTF_CODEC = 0x00000001;
constexpr u32 ACM_FORMATTAGDETAILSF_INDEX = 0;
constexpr u32 ACM_FORMATTAGDETAILSF_FORMATTAG = 1;
constexpr u32 ACM_FORMATTAGDETAILSF_LARGESTSIZE = 2;
constexpr u32 ACM_FORMATDETAILSF_INDEX = 0;
constexpr u32 ACM_FORMATDETAILSF_FORMAT = 1;
constexpr u32 ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr u32 ACM_FORMATSUGGESTF_NCHANNELS = 0x00020000;
constexpr u32 ACM_FORMATSUGGESTF_NSAMPLESPERSEC = 0x00040000;
constexpr u32 ACM_FORMATSUGGESTF_WBITSPERSAMPLE = 0x00080000;
constexpr u32 ACM_STREAMOPENF_QUERY = 0x00000001;
constexpr u32 ACM_STREAMSIZEF_SOURCE = 0;
constexpr u32 ACM_STREAMSIZEF_DESTINATION = 1;
constexpr LPARAM ACMDM_ABOUT_QUERY = -1;  // ACMDM_DRIVER_ABOUT's owner window: does a box exist?


#pragma pack(push, 1)

// 1800 bytes; the icon handle is a 32-bit field, always zero here.
struct ACMDRIVERDETAILS {
  u32 cbStruct;
  u32 fccType;
  u32 fccComp;
  u16 wMid;
  u16 wPid;
  u32 vdwACM;
  u32 vdwDriver;
  u32 fdwSupport;
  u32 cFormatTags;
  u32 cFilterTags;
  u32 hicon;
  char16_t szShortName[32];
  char16_t szLongName[128];
  char16_t szCopyright[80];
  char16_t szLicensing[128];
  char16_t szFeatures[512];
};
static_assert(sizeof(ACMDRIVERDETAILS) == 1800);
static_assert(offsetof(ACMDRIVERDETAILS, wMid) == 12);
static_assert(offsetof(ACMDRIVERDETAILS, vdwACM) == 16);
static_assert(offsetof(ACMDRIVERDETAILS, cFormatTags) == 28);
static_assert(offsetof(ACMDRIVERDETAILS, hicon) == 36);
static_assert(offsetof(ACMDRIVERDETAILS, szShortName) == 40);
static_assert(offsetof(ACMDRIVERDETAILS, szLongName) == 104);
static_assert(offsetof(ACMDRIVERDETAILS, szCopyright) == 360);
static_assert(offsetof(ACMDRIVERDETAILS, szLicensing) == 520);
static_assert(offsetof(ACMDRIVERDETAILS, szFeatures) == 776);

struct ACMFORMATTAGDETAILS {
  u32 cbStruct;
  u32 dwFormatTagIndex;
  u32 dwFormatTag;
  u32 cbFormatSize;
  u32 fdwSupport;
  u32 cStandardFormats;
  char16_t szFormatTag[48];
};
static_assert(sizeof(ACMFORMATTAGDETAILS) == 120);
static_assert(offsetof(ACMFORMATTAGDETAILS, cbFormatSize) == 12);
static_assert(offsetof(ACMFORMATTAGDETAILS, cStandardFormats) == 20);
static_assert(offsetof(ACMFORMATTAGDETAILS, szFormatTag) == 24);

// ACMDM_STREAM_SIZE's record.
struct ACMDRVSTREAMSIZE {
  u32 cbStruct;
  u32 fdwSize;
  u32 cbSrcLength;
  u32 cbDstLength;
};
static_assert(sizeof(ACMDRVSTREAMSIZE) == 16);

#pragma pack(pop)

// 280 bytes in the 32-bit layout; pwfx is a native pointer here (288 bytes).
struct ACMFORMATDETAILS {
  u32 cbStruct;
  u32 dwFormatIndex;
  u32 dwFormatTag;
  u32 fdwSupport;
  WAVEFORMATEX* pwfx;
  u32 cbwfx;
  char16_t szFormat[128];
};
static_assert(offsetof(ACMFORMATDETAILS, fdwSupport) == 12);

// DRV_OPEN's second parameter (36 bytes in the 32-bit layout; the two names are pointers).
struct ACMDRVOPENDESC {
  u32 cbStruct;
  u32 fccType;
  u32 fccComp;
  u32 dwVersion;
  u32 dwFlags;
  u32 dwError;
  const char16_t* pszSectionName;
  const char16_t* pszAliasName;
  u32 dnDevNode;
};
static_assert(offsetof(ACMDRVOPENDESC, dwError) == 20);

// ACMDM_FORMAT_SUGGEST's record (24 bytes in the 32-bit layout).
struct ACMDRVFORMATSUGGEST {
  u32 cbStruct;
  u32 fdwSuggest;
  WAVEFORMATEX* pwfxSrc;
  u32 cbwfxSrc;
  WAVEFORMATEX* pwfxDst;
  u32 cbwfxDst;
};

// ACMDM_STREAM_OPEN's first parameter and every stream message's (40 bytes in the 32-bit
// layout). dwDriver is where the driver keeps its stream.
struct ACMDRVSTREAMINSTANCE {
  u32 cbStruct;
  WAVEFORMATEX* pwfxSrc;
  WAVEFORMATEX* pwfxDst;
  void* pwfltr;
  std::uintptr_t dwCallback;
  std::uintptr_t dwInstance;
  u32 fdwOpen;
  u32 fdwDriver;
  std::uintptr_t dwDriver;
  void* has;
};

// ACMDM_STREAM_CONVERT's second parameter (84 bytes in the 32-bit layout).
struct ACMDRVSTREAMHEADER {
  u32 cbStruct;
  u32 fdwStatus;
  std::uintptr_t dwUser;
  u8* pbSrc;
  u32 cbSrcLength;
  u32 cbSrcLengthUsed;
  std::uintptr_t dwSrcUser;
  u8* pbDst;
  u32 cbDstLength;
  u32 cbDstLengthUsed;
  std::uintptr_t dwDstUser;
  u32 fdwConvert;
  ACMDRVSTREAMHEADER* padshNext;
  u32 fdwDriver;
  std::uintptr_t dwDriver;
  u32 fdwPrepared;
  std::uintptr_t dwPrepared;
  u8* pbPreparedSrc;
  u32 cbPreparedSrcLength;
  u8* pbPreparedDst;
  u32 cbPreparedDstLength;
};

}  // namespace shim
