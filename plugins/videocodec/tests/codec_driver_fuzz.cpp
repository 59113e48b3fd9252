// The driver's query, offer, begin and decompress with formats and data from the input: two
// 52-byte headers (with their masks), then the frame.
#include <cstring>
#include <vector>

#include "videocodec/codec_driver.h"

using namespace shim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHeader = sizeof(BITMAPINFOHEADER) + 12;
  if (size < 2 * kHeader + 1) return 0;
  alignas(8) u8 in[kHeader], out[kHeader];
  std::memcpy(in, data, kHeader);
  std::memcpy(out, data + kHeader, kHeader);
  auto* bin = reinterpret_cast<BITMAPINFOHEADER*>(in);
  auto* bout = reinterpret_cast<BITMAPINFOHEADER*>(out);
  std::vector<u8> frame(data + 2 * kHeader, data + size);
  bin->biSizeImage = u32(frame.size());
  // Keep sides small enough for the fuzzer's memory, as the driver's bounds would allow more.
  bout->biWidth %= 512;
  bout->biHeight %= 512;
  const std::uintptr_t id = std::uintptr_t(videocodec::VideoCodecDriverProc(0, nullptr, DRV_OPEN, 0, 0));
  auto send = [&](u32 m, const void* a, const void* b) {
    return videocodec::VideoCodecDriverProc(id, nullptr, m, reinterpret_cast<LPARAM>(a), reinterpret_cast<LPARAM>(b));
  };
  send(ICM_DECOMPRESS_QUERY, bin, bout);
  alignas(8) u8 offer[kHeader] = {};
  send(ICM_DECOMPRESS_GET_FORMAT, bin, offer);
  if (send(ICM_DECOMPRESS_BEGIN, bin, bout) == ICERR_OK) {
    const i64 w = bout->biWidth < 0 ? -i64(bout->biWidth) : bout->biWidth;
    const i64 h = bout->biHeight < 0 ? -i64(bout->biHeight) : bout->biHeight;
    // Room for the largest kind at the driver's pitch.
    std::vector<u8> picture(size_t(((w * 32 + 31) / 8 + 8) * (h + 1)) + 64);
    bout->biSizeImage = 0;
    ICDECOMPRESS d{0, bin, frame.data(), bout, picture.data(), 0};
    send(ICM_DECOMPRESS, &d, nullptr);
  }
  send(ICM_DECOMPRESS_END, nullptr, nullptr);
  videocodec::VideoCodecDriverProc(id, nullptr, DRV_CLOSE, 0, 0);
  return 0;
}
