/*
 * Checks firmware packages and sends their sub-files to a device, on a thread that Start creates.
 * Run checks the whole package first, then passes each matching sub-file to SendSubFile, which
 * sends a block, waits for its answer, and after the last block follows the device's write
 * reports. The command thread delivers both through OnBlockAnswer and OnStatus; mutex_ guards what
 * is handed over and changed_ wakes the run. Progress counts every byte twice, once sent and once
 * written by the device. Failures are reported through Report, while success is the report that
 * reaches 100 percent for the last sub-file.
 */
#include "upgrade/upgrade.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "vx/designed_wait.h"

namespace vx {
namespace {

constexpr char kMagic[4] = {'Q', 'V', 'E', 'X'};
// Statuses a run keeps until it reads them; a device flooding them loses the oldest.
constexpr std::size_t kKeptStatuses = 64;

// A short read counts as a failure just like an error, so callers never work on a half-filled
// record.
bool ReadAll(File& file, void* buffer, std::size_t length) {
  return file.Read(buffer, length) == static_cast<i64>(length);
}

bool SameName(const char* a, const char* b) {
  return ReadText(a, 32) == ReadText(b, 32);
}

// The buffer only ever grows, so one allocation can serve all sub-files, and running out of memory
// becomes a return value instead of an exception on the run's thread.
bool Grow(std::vector<u8>& buffer, std::size_t size) {
  if (buffer.size() >= size) return true;
  try {
    buffer.resize(size);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

CCrc32::CCrc32() {
  for (u32 n = 0; n < 256; ++n) {
    u32 c = n;
    // 0xEDB88320 is the polynomial 0x04C11DB7 with its bits reversed, for input taken lowest bit
    // first. For n = 0x80 seven plain shifts leave 1 and the eighth step gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table_[n] = c;
  }
}

u32 CCrc32::Update(u32 crc, const void* data, std::size_t length) const {
  const u8* p = static_cast<const u8*>(data);
  // Inverting on entry undoes the inversion of the previous result, which is what lets calls be
  // chained. A start value of 0 becomes 0xFFFFFFFF, and zero bytes of data return crc unchanged.
  crc = ~crc;
  for (std::size_t i = 0; i < length; ++i) crc = table_[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

u32 CCrc32::Compute(const void* data, std::size_t length) const { return Update(0, data, length); }

int CheckUpgradeFile(File& file, i32 device_type, u64* total_bytes, u32* count) {
  UpgradeFileHeader header;
  const i64 file_size = file.Size();
  // A file shorter than the 148-byte header fails the read here, so the subtraction for room below
  // cannot go under zero.
  if (file.Seek(0) != 0 || !ReadAll(file, &header, sizeof header) ||
      std::memcmp(header.magic, kMagic, 4) != 0 || static_cast<i64>(header.package_size) != file_size)
    return kUpgradeBadPackage;
  // Nothing read from the header sizes a buffer before the file's own size bounds it.
  const u64 room = static_cast<u64>(file_size) - sizeof header;
  // The product is taken in 64 bits: a count of 17043522 times 252 is 4294967544, which would wrap
  // to 248 in 32 bits and pass as a tiny package.
  if (u64{header.file_count} * sizeof(UpgradeBlockHeader) > room || header.largest_size > room)
    return kUpgradeBadPackage;
  std::vector<u8> data;
  if (!Grow(data, header.largest_size)) return kUpgradeNoBuffer;
  const CCrc32 crc;
  u64 total = 0;
  u32 matching = 0;
  for (u32 i = 0; i < header.file_count; ++i) {
    UpgradeBlockHeader head;
    if (!ReadAll(file, &head, sizeof head)) return kUpgradeBadPackage;
    // Checked against what is left after this record, so a length that runs past the end is
    // refused before the buffer grows for it.
    if (head.length > static_cast<u64>(file_size - file.Tell())) return kUpgradeBadPackage;
    if (!Grow(data, head.length)) return kUpgradeBadPackage;
    // Sub-files for other device types are checksummed as well: one damaged entry makes the whole
    // package unusable.
    if (!ReadAll(file, data.data(), head.length) || crc.Compute(data.data(), head.length) != head.crc)
      return kUpgradeBadPackage;
    if (head.device_type == 0 ||
        (device_type != -1 && head.device_type == static_cast<u32>(device_type))) {
      total += head.length;
      ++matching;
    }
  }
  if (total_bytes) *total_bytes = total;
  if (count) *count = matching;
  return 0;
}

int GetUpgradeFileInfo(const std::string& path, u32 out[4]) {
  File file;
  if (file.Open(path, File::kRead, File::kShareRead, File::Disposition::OpenExisting) != FileError::Ok)
    return ERR_OPEN_FILE;
  const int checked = CheckUpgradeFile(file, -1, nullptr, nullptr);
  if (checked != 0) return checked;
  UpgradeFileHeader header;
  // The check has read to the end of the package, so the header is fetched again from the start.
  // out is written only once everything has succeeded.
  if (file.Seek(0) != 0 || !ReadAll(file, &header, sizeof header)) return kUpgradeBadPackage;
  out[0] = header.package_size;
  out[1] = header.file_count;
  out[2] = header.package_word;
  out[3] = 0;
  return 0;
}

int CUpgrade::Start(const std::string& path, i32 device_type, UpgradeNotify notify) {
  // During its last callback a run already has running_ false, so the thread test is what refuses
  // a Start made from inside that callback; it would go on to join its own thread.
  if (running_.load() || thread_.IsCurrent()) return ERR_UPGRADING;
  // The old thread clears running_ after Run returns, so it must be gone before running_ is set
  // for the new run.
  thread_.Join();  // a run that ended: at most its last callback is still returning
  {
    std::lock_guard lock(mutex_);
    closing_ = false;
    answer_wanted_ = answer_kept_ = false;
    statuses_.clear();
  }
  path_ = path;
  device_type_ = device_type;
  callback_ = std::move(notify);
  total_bytes_ = bytes_done_ = 0;
  std::memset(item_, 0, sizeof item_);
  // Set before the thread starts: a run that failed at once would otherwise clear the flag first
  // and leave it stuck at true.
  running_ = true;
  if (!thread_.Start([this](Thread&) {
        Run();
        running_ = false;
      })) {
    running_ = false;
    return ERR_NOMEM;
  }
  return 0;
}

void CUpgrade::Close() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex, so a waiter cannot test the flag, miss the wake-up and then sleep
    // until its deadline.
    closing_ = true;
  }
  changed_.notify_all();
  if (thread_.IsCurrent()) return;  // a callback closing its own server; its run ends next
  thread_.Stop();
  running_ = false;  // also for a run stopped before its body began
}

void CUpgrade::OnBlockAnswer(u32 status, const u8* payload, u32 length) {
  {
    std::lock_guard lock(mutex_);
    // Answers that nobody waits for are dropped, and of several for one block only the first is
    // kept.
    if (!answer_wanted_ || answer_kept_) return;
    // Clearing first means a short or absent payload leaves no bytes of an earlier answer to be
    // matched against the block.
    std::memset(&answer_, 0, sizeof answer_);
    if (payload) std::memcpy(&answer_, payload, std::min<u32>(length, sizeof answer_));
    answer_status_ = status;
    answer_kept_ = true;
  }
  changed_.notify_all();
}

void CUpgrade::OnStatus(const u8* payload, u32 length) {
  if (!payload || length < sizeof(DeviceUpgradeStatus)) return;
  {
    std::lock_guard lock(mutex_);
    // Once the run has declared itself finished, further records are dropped and do not pile up.
    if (!running_.load()) return;
    if (statuses_.size() == kKeptStatuses) statuses_.pop_front();
    DeviceUpgradeStatus s;
    std::memcpy(&s, payload, sizeof s);
    statuses_.push_back(s);
  }
  changed_.notify_all();
}

int CUpgrade::WaitAnswer(const UpgradeBlockHead& sent) {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(DesignedWait(kAnswerWaitMs));
  const bool answered = changed_.wait_until(lock, deadline, [&] { return closing_ || answer_kept_; });
  answer_wanted_ = false;
  // Closing is tested first, so it wins even when an answer arrived at the same moment.
  if (closing_) return ERR_CONNECT;
  if (!answered) return kUpgradeNoAnswer;
  answer_kept_ = false;
  // An answer for another name or index is treated like none at all and ends the run with -5.
  if (!SameName(answer_.name, sent.name) || answer_.block_index != sent.block_index)
    return kUpgradeNoAnswer;
  return static_cast<int>(answer_status_);
}

int CUpgrade::WaitStatus(DeviceUpgradeStatus* out) {
  std::unique_lock lock(mutex_);
  // The time limit applies to each record, not to the whole write, so a device that keeps
  // reporting may take as long as it needs.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(DesignedWait(kAnswerWaitMs));
  const bool came = changed_.wait_until(lock, deadline, [&] { return closing_ || !statuses_.empty(); });
  if (closing_) return ERR_CONNECT;
  if (!came) return kUpgradeNoAnswer;
  *out = statuses_.front();
  statuses_.pop_front();
  return 0;
}

void CUpgrade::Report(int result) {
  progress_.result = result;
  running_ = false;  // the run is over once its end is reported: a new one may start
  Notify();
}

void CUpgrade::Notify() {
  if (callback_) {
    // Run resets the whole record at its start, so the pointer is set again for each call. item_
    // is still empty when the run fails before its first sub-file.
    progress_.item = item_;
    callback_(server_, &progress_);
  }
}

int CUpgrade::SendSubFile(const UpgradeBlockHeader& head, const u8* data, u32 length,
                          bool last_file, u64 done_at_start) {
  if (head.length != length) return kUpgradeBadPackage;
  progress_.phase = 1;
  {
    std::lock_guard lock(mutex_);
    statuses_.clear();  // what came before this sub-file's blocks is stale
  }
  std::vector<u8> packet(sizeof(UpgradeBlockHead) + kBlockBytes);
  UpgradeBlockHead block{};
  std::memcpy(block.name, head.name, sizeof block.name);
  std::memcpy(block.description, head.description, sizeof block.description);
  block.file_length = length;
  // Rounds up: 2500 bytes are 3 blocks of 1024, 1024 and 452. An empty sub-file counts 0 blocks,
  // yet the loop body runs once and sends a block without data.
  block.block_count = (length + kBlockBytes - 1) / kBlockBytes;
  block.file_crc = head.crc;
  u32 remaining = length;
  u32 index = 0;
  do {
    const u32 n = std::min(remaining, kBlockBytes);
    block.offset = length - remaining;
    block.block_index = index;
    block.block_length = n;
    block.last = last_file && remaining == n ? 1 : 0;
    std::memcpy(packet.data(), &block, sizeof block);
    if (n) std::memcpy(packet.data() + sizeof block, data + block.offset, n);
    {
      std::lock_guard lock(mutex_);
      // Has to be set before the block is sent, because the command thread may deliver the answer
      // before SendCommand returns.
      answer_wanted_ = true;
      answer_kept_ = false;
    }
    const int sent = SendCommand(sink_, CMD_UPGRADE_BLOCK, packet.data(),
                                 static_cast<u32>(sizeof block) + n, 0);
    // A full block is expected to send the packet header plus 188 + 1024 bytes; any other count,
    // short ones included, is a failed send.
    if (sent != static_cast<int>(kHeaderSize + sizeof block + n)) {
      std::lock_guard lock(mutex_);
      answer_wanted_ = false;
      return kUpgradeSendFailed;
    }
    const int answer = WaitAnswer(block);
    if (answer != 0) return answer;
    ++index;
    bytes_done_ += n;
    remaining -= n;
    if (callback_) {
      // Computed in 64 bits, since length * 100 overflows 32 bits from about 43 MB on. The lower
      // bound of 1 avoids dividing by zero for an empty sub-file.
      const u32 item = static_cast<u32>(u64{length - remaining} * 100 / std::max<u32>(length, 1));
      const u32 total = static_cast<u32>(bytes_done_ * 100 / std::max<u64>(total_bytes_, 1));
      // Reports go out only when a percentage changes, not for each block.
      if (item != progress_.item_percent || total != progress_.total_percent) {
        progress_.item_percent = item;
        progress_.total_percent = total;
        Notify();
      }
    }
  } while (remaining > 0);

  progress_.phase = 2;
  progress_.item_percent = 0;
  for (;;) {
    DeviceUpgradeStatus status;
    const int waited = WaitStatus(&status);
    if (waited != 0) return waited;
    // An error code ends the wait whatever name the record carries; the name matters only for
    // progress.
    if (status.status != 0 && status.status != 0x1001 && status.status != 0x1002)
      return static_cast<int>(status.status);
    const u32 percent = std::min<u32>(status.percent, 100);
    const bool ours = SameName(status.name, head.name);
    if (ours && percent >= 100 && last_file) running_ = false;  // this report is the last
    if (ours && callback_) {
      // With sub-files of 1000 and 3000 bytes the total is 8000. The first stands at 12 percent
      // when sent and 25 when written, the second at 62 and then 100.
      const u64 done = bytes_done_ + u64{length} * percent / 100;
      const u32 total = static_cast<u32>(done * 100 / std::max<u64>(total_bytes_, 1));
      if (percent != progress_.item_percent || total != progress_.total_percent) {
        progress_.item_percent = percent;
        progress_.total_percent = total;
        Notify();
      }
    }
    if (ours && percent >= 100) {
      // Both halves of this sub-file are now done, which is the point from which the next one
      // counts.
      bytes_done_ = done_at_start + 2 * u64{length};
      return 0;
    }
  }
}

void CUpgrade::Run() {
  progress_ = UpgradeProgress{};
  File file;
  if (file.Open(path_, File::kRead, File::kShareRead, File::Disposition::OpenExisting) != FileError::Ok)
    return Report(kUpgradeNotOpened);
  u64 total = 0;
  u32 to_send = 0;
  const int checked = CheckUpgradeFile(file, device_type_, &total, &to_send);
  if (checked != 0) return Report(checked);
  // Doubled because sending and writing each count for the full length.
  total_bytes_ = 2 * total;
  bytes_done_ = 0;
  UpgradeFileHeader header;
  if (file.Seek(0) != 0 || !ReadAll(file, &header, sizeof header) ||
      std::memcmp(header.magic, kMagic, 4) != 0 ||
      static_cast<i64>(header.package_size) != file.Size())
    return Report(kUpgradeReadFailed);
  std::vector<u8> data;
  if (!Grow(data, header.largest_size)) return Report(kUpgradeNoBuffer);

  u32 sent_files = 0;
  for (u32 n = 1; n <= header.file_count; ++n) {
    // The number counts all entries of the package, so the first sub-file actually sent may be
    // shown as FILE 03.
    std::snprintf(item_, sizeof item_, "FILE %02u", n);
    UpgradeBlockHeader head;
    if (!ReadAll(file, &head, sizeof head)) return Report(kUpgradeReadFailed);
    progress_.item_percent = 0;
    const bool ours = head.device_type == 0 || head.device_type == static_cast<u32>(device_type_);
    if (!ours) {
      if (file.Seek(head.length, File::Origin::Current) < 0) return Report(kUpgradeReadFailed);
      continue;
    }
    if (head.length > static_cast<u64>(file.Size() - file.Tell())) return Report(kUpgradeReadFailed);
    if (!Grow(data, head.length)) return Report(kUpgradeNoBuffer);
    if (!ReadAll(file, data.data(), head.length)) return Report(kUpgradeReadFailed);
    // Skipped entries do not count: with two to send and one already sent, the next match is the
    // last, even if entries for other types follow it.
    const bool last_file = sent_files + 1 == to_send;
    // A checksum error sends the sub-file again from its first block; the bytes done return
    // to what they were when it began.
    const u64 done_at_start = bytes_done_;
    int result = 0;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      result = SendSubFile(head, data.data(), head.length, last_file, done_at_start);
      // The checksum code can come from a block's answer or from a write report and is the only
      // result that is tried again; after the third time it becomes -7.
      if (result != static_cast<int>(kDeviceChecksumError)) break;
      bytes_done_ = done_at_start;
      if (attempt == kTries) result = kUpgradeChecksumErrors;
    }
    if (result != 0) return Report(result);
    ++sent_files;
  }
}

}  // namespace vx
