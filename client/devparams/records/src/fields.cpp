/*
 * Reads and writes text and IPv4 addresses in fixed-width record fields, and measures how much of
 * a buffer a read filled. ReadField notes whether the text survives a round trip through the code
 * page; StoreField uses that reading to leave an unedited field's bytes alone, and hands edits to
 * WriteField.
 */
#include "devparams/fields.h"

#include <arpa/inet.h>

#include <cstring>
#include <algorithm>
#include <vector>

#include "vx/code_page.h"

namespace devparams {

FieldText ReadField(const char* field, std::size_t width, int code_page) {
  FieldText out;
  const std::size_t n = ::strnlen(field, width);
  out.terminated = n < width;
  const std::string_view bytes(field, n);
  auto text = vx::DecodeText(bytes, code_page);
  if (!text) {
    out.clean = false;
    return out;
  }
  out.text = std::move(*text);
  // A byte that begins no character decodes as '?', which encodes back as a different byte.
  auto again = vx::EncodeText(out.text, code_page);
  out.clean = again && *again == bytes;
  return out;
}

bool WriteField(char* field, std::size_t width, std::u16string_view text, int code_page) {
  if (width == 0) return false;
  // The limit keeps one byte for the terminating zero. Encoding comes before the memset, so a
  // failure leaves the field as it was.
  auto bytes = vx::EncodeText(text, code_page, width - 1);
  if (!bytes) return false;
  std::memset(field, 0, width);
  std::memcpy(field, bytes->data(), bytes->size());
  return true;
}

bool StoreField(char* field, std::size_t width, const FieldText& shown, std::u16string_view edited,
                int code_page) {
  if (edited == shown.text) return true;
  return WriteField(field, width, edited, code_page);
}

vx::u32 AddressOfText(const char* field, std::size_t width) {
  const std::string text(field, ::strnlen(field, width));
  return ntohl(::inet_addr(text.c_str()));
}

void WriteAddress(char* field, std::size_t width, vx::u32 a) {
  const std::string text = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(text.size(), width - 1));
}

ReadOutcome ReadWithLength(const RecordReader& read, void* buffer, int size) {
  ReadOutcome out;
  auto* bytes = static_cast<vx::u8*>(buffer);
  if (size <= 0) {
    out.code = read(buffer, size);
    out.round_trips = 1;
    return out;
  }
  std::memset(bytes, 0xA5, std::size_t(size));
  out.code = read(buffer, size);
  out.round_trips = 1;
  if (out.code != 0) {
    std::memset(bytes, 0, std::size_t(size));
    return out;
  }
  // A changed last byte shows that the read reached the end, which saves the second call.
  if (bytes[size - 1] != 0xA5) {
    out.copied = size;
    return out;
  }
  // A last byte of 0xA5 is either untouched fill or real data, so a second read over another fill
  // decides. If 5 of 8 bytes are sent, bytes 5 to 7 show 0xA5 and then 0x5A, and the count drops
  // from 8 to 5.
  std::vector<vx::u8> first(bytes, bytes + size);
  std::memset(bytes, 0x5A, std::size_t(size));
  out.code = read(buffer, size);
  out.round_trips = 2;
  if (out.code != 0) {
    std::memset(bytes, 0, std::size_t(size));
    return out;
  }
  int copied = size;
  while (copied > 0 && first[std::size_t(copied - 1)] == 0xA5 && bytes[copied - 1] == 0x5A) --copied;
  out.copied = copied;
  // What the device did not send reads as zero, as a zeroed record would have shown it.
  std::memset(bytes + copied, 0, std::size_t(size - copied));
  return out;
}

}  // namespace devparams
