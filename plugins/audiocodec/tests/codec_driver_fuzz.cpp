// Wave formats from the input through format details, suggestion and stream open; an opened
// stream sized and fed the rest in pieces.
#include <cstring>
#include <vector>

#include "audiocodec/codec_driver.h"

using namespace shim;

namespace {

struct Wave {
  WAVEFORMATEX w{};
  u8 extra[2] = {};
};

Wave Take(const u8*& data, size_t& size) {
  Wave f;
  // Input that runs out leaves the rest of the record zero, so short inputs still give a defined
  // format.
  const size_t n = std::min(size, sizeof f.w);
  std::memcpy(&f.w, data, n);
  data += n, size -= n;
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  // Runs once per process; without it each message would stop at E_FAIL.
  static const bool attached = (audiocodec::Attach(), true);
  (void)attached;
  if (size < 4) return 0;
  // The low byte supplies the detail queries' flags, and bits 16 to 19 the suggestion's.
  const u32 flags = u32(data[0]) << 16 | data[1];
  // 16 to 23 bytes, which falls on both sides of the 18 bytes PCM needs and the 20 a codec format
  // needs.
  const u32 dst_bytes = 16 + data[2] % 8;
  const u32 sizes = data[3];
  data += 4, size -= 4;
  Wave src = Take(data, size), dst = Take(data, size);
  const LRESULT id = audiocodec::AudioCodecDriverProc(0, nullptr, DRV_OPEN, 0, 0);
  auto send = [id](u32 message, const void* p1, LPARAM p2) {
    return audiocodec::AudioCodecDriverProc(std::uintptr_t(id), nullptr, message, reinterpret_cast<LPARAM>(p1), p2);
  };
  ACMFORMATTAGDETAILS tag{sizeof tag, src.w.nChannels, src.w.wFormatTag};
  send(ACMDM_FORMATTAG_DETAILS, &tag, flags & 3);
  // The queries write into copies, so the stream below opens with the formats as the input gave
  // them.
  Wave detail = src;
  ACMFORMATDETAILS details{sizeof details, src.w.nChannels, src.w.wFormatTag, 0, &detail.w, dst_bytes};
  send(ACMDM_FORMAT_DETAILS, &details, flags & 1);
  Wave suggested = dst;
  ACMDRVFORMATSUGGEST suggest{sizeof suggest, flags & 0xF0000, &src.w, 18, &suggested.w, dst_bytes};
  send(ACMDM_FORMAT_SUGGEST, &suggest, 0);
  ACMDRVSTREAMINSTANCE si{sizeof si, &src.w, &dst.w};
  if (send(ACMDM_STREAM_OPEN, &si, 0) == 0 && si.dwDriver) {
    ACMDRVSTREAMSIZE ss{sizeof ss, sizes & 1, src.w.nAvgBytesPerSec, dst.w.nAvgBytesPerSec};
    send(ACMDM_STREAM_SIZE, &si, reinterpret_cast<LPARAM>(&ss));
    // The output holds 64 to 4144 bytes, so small destinations that leave output pending occur
    // too.
    std::vector<u8> in(data, data + size), out(64 + sizes * 16);
    for (size_t at = 0; at < in.size();) {
      ACMDRVSTREAMHEADER h{};
      h.cbStruct = sizeof h;
      h.pbSrc = in.data() + at;
      h.cbSrcLength = u32(in.size() - at);
      h.pbDst = out.data();
      h.cbDstLength = u32(out.size());
      // A call that takes no source ends the loop, as the position would otherwise stand still.
      if (send(ACMDM_STREAM_CONVERT, &si, reinterpret_cast<LPARAM>(&h)) != 0 || h.cbSrcLengthUsed == 0) break;
      at += h.cbSrcLengthUsed;
    }
    send(ACMDM_STREAM_RESET, &si, 0);
    send(ACMDM_STREAM_CLOSE, &si, 0);
  }
  send(DRV_CLOSE, nullptr, 0);
  return 0;
}
