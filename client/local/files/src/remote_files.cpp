/*
 * Turns what a search delivers into checked rows, formats their columns and keeps the playback
 * factor. A row is validated once on creation, so the text functions do no checks of their own.
 * The queue is the one part with a lock, taken by each of its methods, so that one thread can push
 * while another takes.
 */
#include "local_files/remote_files.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace local_files {

namespace {

// Counts the terminator, so the longest accepted name has 259 bytes.
constexpr std::size_t kNameField = 260;
constexpr int kMaxChannel = 15;

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

}  // namespace

std::optional<RemoteFileRow> MakeRemoteFileRow(int channel, const char* name, u32 size, u32 length,
                                               const void* start_time) {
  if (!name || !start_time || channel < 0 || channel > kMaxChannel) return std::nullopt;
  // Reads at most 260 bytes, so a name without an end is refused without running past the field.
  const std::size_t n = strnlen(name, kNameField);
  if (n == 0 || n >= kNameField) return std::nullopt;
  RemoteFileRow row;
  std::memcpy(&row.start, start_time, sizeof row.start);
  vx::FileTime ignored{};
  // Converted only to learn whether the time is a real moment; the result is dropped.
  if (!vx::SystemTimeToFileTime(row.start, ignored)) return std::nullopt;
  row.channel = u32(channel);
  row.name.assign(name, n);
  row.size = size;
  row.length = length;
  return row;
}

std::u16string SizeText(const RemoteFileRow& row) {
  char text[32];
  std::snprintf(text, sizeof text, "%0.2f", row.size / 1048576.0);
  return Ascii(text);
}

std::u16string ClockText(u32 seconds) {
  char text[32];
  // Hours take no modulus: 360000 seconds gives "100:00:00".
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return Ascii(text);
}

std::u16string LengthText(const RemoteFileRow& row, int file_type) {
  if (file_type == kPictures) {
    char text[32];
    // 0x050002D0 gives "1280*720".
    std::snprintf(text, sizeof text, "%u*%u", row.length >> 16, row.length & 0xFFFF);
    return Ascii(text);
  }
  return ClockText(row.length / 1000);
}

std::optional<std::u16string> SearchStateText(int state, const std::u16string& completed,
                                              const std::u16string& failed) {
  if (state == 0) return std::nullopt;
  if (state == 1) return completed;
  return failed + u":" + Ascii(std::to_string(state).c_str());
}

bool RemoteRowQueue::Push(RemoteFileRow row) {
  vx::MutexGuard guard(lock_);
  // A full queue refuses the new row and keeps those already waiting.
  if (waiting_.size() >= kMaxWaiting) return false;
  waiting_.push_back(std::move(row));
  return true;
}

std::vector<RemoteFileRow> RemoteRowQueue::TakeAll() {
  vx::MutexGuard guard(lock_);
  std::vector<RemoteFileRow> rows(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  return rows;
}

void RemoteRowQueue::Clear() {
  vx::MutexGuard guard(lock_);
  waiting_.clear();
}

PlaySpeed::Code PlaySpeed::Current() const {
  // Normal speed falls to the second form as {6, 1}; a factor of 4 gives {5, 4} and 1/8 gives {6,
  // 8}.
  if (factor_ > 1.0) return {5, int(factor_)};
  return {6, int(std::lround(1.0 / factor_))};
}

PlaySpeed::Code PlaySpeed::Slower() {
  factor_ = std::max(kMin, factor_ / 2);
  return Current();
}

PlaySpeed::Code PlaySpeed::Faster() {
  factor_ = std::min(kMax, factor_ * 2);
  return Current();
}

}  // namespace local_files
