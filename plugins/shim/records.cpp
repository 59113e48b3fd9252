/*
 * Recognises GUIDs built on a four-character code, parses GUID text, finds the bitmap header
 * inside a media type's format block, and allocates and frees media memory through malloc and
 * free.
 */
#include "shim/records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shim {

// malloc(0) may return null, so a request for nothing takes one byte and null keeps meaning
// failure.
void* MediaAlloc(std::size_t bytes) { return std::malloc(bytes ? bytes : 1); }
void MediaFree(void* p) { std::free(p); }

bool IsFourCCGuid(const Guid& g, u32* fourcc) {
  const Guid base = FourCCGuid(0u);
  if (g.Data2 != base.Data2 || g.Data3 != base.Data3 ||
      std::memcmp(g.Data4, base.Data4, sizeof g.Data4) != 0)
    return false;
  if (fourcc) *fourcc = g.Data1;
  return true;
}

const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& mt) {
  if (!mt.pbFormat) return nullptr;
  // cbFormat must cover the whole structure before the cast; the result points into pbFormat and
  // lives no longer than it.
  if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER))
    return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
  return nullptr;
}

BITMAPINFOHEADER* VideoBitmapHeader(AM_MEDIA_TYPE& mt) {
  return const_cast<BITMAPINFOHEADER*>(VideoBitmapHeader(static_cast<const AM_MEDIA_TYPE&>(mt)));
}

bool GuidFromString(const char* text, Guid* out) {
  if (!text || std::strlen(text) != 38) return false;
  unsigned d1, d2, d3, b[8];
  char tail = 0;
  const int n = std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}%c", &d1, &d2, &d3, &b[0],
                            &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &b[7], &tail);
  // Eleven hex fields must convert. sscanf doesn't count the closing brace, so it is checked by
  // position.
  if (n != 11 || text[0] != '{' || text[37] != '}') return false;
  out->Data1 = d1;
  out->Data2 = u16(d2);
  out->Data3 = u16(d3);
  for (int i = 0; i < 8; ++i) out->Data4[i] = u8(b[i]);
  return true;
}

}  // namespace shim
