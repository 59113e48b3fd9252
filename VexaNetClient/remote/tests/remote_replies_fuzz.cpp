// Open and read replies of the remote file connection, and frames cut from any blocks.
#include <cstddef>
#include <cstdint>
#include <algorithm>

#include "remote/file_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vx;
  const u32 length = static_cast<u32>(size);
  RecordOpenReply record;
  if (ParseRecordOpenReply(data, length, &record) == 0) {
    u64 sum = 0;
    for (u32 i = 0; i < record.count; ++i) sum += record.entries[i * 8];
    (void)sum;
  }
  u32 a = 0, b = 0;
  ParseJpegOpenReply(data, length, &a);
  ParseReadReply(data, length, kFileRecord, &a, &b);
  // The input as blocks whose sizes the input's first bytes choose.
  FrameCutter cutter;
  std::size_t at = 0;
  u32 step = size ? data[0] * 17u + 1 : 1;
  while (at < size) {
    const u32 n = static_cast<u32>(std::min<std::size_t>(step, size - at));
    cutter.Append(data + at, n);
    FrameHead head;
    const u8* frame;
    while (cutter.Next(&head, &frame)) {
      if (FrameDataLength(head)) {
        volatile u8 last = frame[FrameDataLength(head) - 1];
        (void)last;
      }
    }
    cutter.Compact();
    at += n;
    step = step * 7 % 5000 + 1;
  }
  return 0;
}
