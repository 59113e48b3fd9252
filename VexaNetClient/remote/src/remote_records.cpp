/*
 * Builds the fixed-size request for a remote file and reads what belongs to it: the start time in
 * a file's path, the reply to an open and the reply to a read. A reply body begins with the
 * request's own layout, so the parsers take fields at offsets within it and find the payload right
 * behind it. Each parser checks the length before it reads, and gives 0 or, for a body it refuses,
 * -1. No state is kept between calls.
 */
#include "remote/remote_records.h"

#include <cstdlib>
#include <cstring>

#include "protocol/packet.h"
#include "vx/bytes.h"

namespace vx {

void StartTimeFromPath(const char* path, u32* hour, u32* minute) {
  char name[64] = {};
  // At most 63 characters are taken, so the last byte of name stays zero for strchr and atoi.
  const std::string_view text = ReadText(path, 63);
  std::size_t start = text.find_last_of("\\/");
  start = start == std::string_view::npos ? 0 : start + 1;
  std::string_view last = text.substr(start);
  const std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos) last = last.substr(0, dot);
  std::memcpy(name, last.data(), last.size());
  char* dash = std::strchr(name, '-');
  const char* minute_text = "";
  if (dash) {
    *dash = 0;
    minute_text = dash + 1;
    if (char* second = std::strchr(dash + 1, '-')) *second = 0;
  }
  *hour = static_cast<u32>(std::atoi(name));
  *minute = static_cast<u32>(std::atoi(minute_text));
}

RemoteFileRequest MakeRemoteRequest(u32 kind, u32 operation, const char* name, u32 position,
                                    u32 length) {
  RemoteFileRequest r{};
  r.follows = sizeof r - 16;
  r.kind = kind;
  r.operation = operation;
  if (name) std::strncpy(r.name, name, sizeof r.name - 1);
  r.position = position;
  r.length = length;
  return r;
}

namespace {
constexpr u32 kRecordIndexAt = sizeof(RemoteFileRequest) + sizeof(VxrHeader);  // 228
constexpr u32 kRecordEntriesAt = kRecordIndexAt + sizeof(VxrIndexHead);          // 236
}  // namespace

int ParseRecordOpenReply(const u8* body, u32 length, RecordOpenReply* out) {
  if (!body || length <= kRecordEntriesAt) return -1;
  std::memcpy(&out->header, body + sizeof(RemoteFileRequest), sizeof out->header);
  out->count = Le32(body + kRecordIndexAt + 4);
  // Dividing the room left avoids a product that could wrap: 24 bytes behind offset 236 allow a
  // count of at most 3.
  if (out->count == 0 || out->count > (length - kRecordEntriesAt) / sizeof(VxrIndexEntry))
    return -1;
  // Points into body, so the entries can be read only while body lives.
  out->entries = body + kRecordEntriesAt;
  return 0;
}

int ParseJpegOpenReply(const u8* body, u32 length, u32* size) {
  if (!body || length < sizeof(RemoteFileRequest)) return -1;
  *size = Le32(body + offsetof(RemoteFileRequest, length));
  return 0;
}

int ParseReadReply(const u8* body, u32 length, u32 kind, u32* position, u32* block_length) {
  if (!body || length < sizeof(RemoteFileRequest) || length > sizeof(RemoteFileRequest) + kRemoteBlock)
    return -1;
  RemoteFileRequest echo;
  std::memcpy(&echo, body, sizeof echo);
  if (echo.result != 0 || echo.kind != kind) return -1;
  *position = echo.position;
  *block_length = length - static_cast<u32>(sizeof echo);
  return 0;
}

}  // namespace vx
