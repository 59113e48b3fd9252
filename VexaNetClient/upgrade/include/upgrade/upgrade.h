// Firmware upgrade: the package records, CCrc32, the package check and the upgrade run that
// sends each sub-file meant for a device in 1024-byte blocks over its command connection,
// one block outstanding at a time, and follows the device's progress while it writes.
//
// A package is one UpgradeFileHeader, then per sub-file an UpgradeBlockHeader and its data.
// The device family's server feeds the run the device's block answers (0x8010) and progress
// records (0x8016) from its command thread. The relay and record clients read the same package.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "protocol/packet.h"
#include "vx/file.h"
#include "vx/thread.h"
#include "vx/types.h"

namespace vx {

#pragma pack(push, 1)

struct UpgradeFileHeader {
  char magic[4];      // "QVEX"
  u32 package_size;   // the file's size
  u32 file_count;
  u32 package_word;
  u32 largest_size;   // the largest sub-file's data length
  u8 unused[128];
};

struct UpgradeBlockHeader {
  char name[32];
  u8 description[128];  // passed on unchanged in every block sent
  u32 unused160;
  u32 length;
  u32 crc;
  u32 unused172;
  u32 device_type;      // 0: every device type
  u8 unused180[72];
};

// Head of every 0x8010 block; the device echoes it in its answer.
struct UpgradeBlockHead {
  char name[32];
  u8 description[128];
  u32 file_length;
  u32 offset;
  u32 block_count;
  u32 block_index;
  u32 block_length;
  u32 file_crc;
  u32 last;             // 1 on the last block of the last sub-file sent
};

// Payload of 0x8016 while the device writes a sub-file.
struct DeviceUpgradeStatus {
  char name[32];
  u32 percent;
  u32 status;           // 0, 0x1001, 0x1002: going on; else the device's error code
  u32 unused40;
};

#pragma pack(pop)

static_assert(sizeof(UpgradeFileHeader) == 148);
static_assert(offsetof(UpgradeFileHeader, package_size) == 4);
static_assert(offsetof(UpgradeFileHeader, file_count) == 8);
static_assert(offsetof(UpgradeFileHeader, package_word) == 12);
static_assert(offsetof(UpgradeFileHeader, largest_size) == 16);
static_assert(sizeof(UpgradeBlockHeader) == 252);
static_assert(offsetof(UpgradeBlockHeader, description) == 32);
static_assert(offsetof(UpgradeBlockHeader, length) == 164);
static_assert(offsetof(UpgradeBlockHeader, crc) == 168);
static_assert(offsetof(UpgradeBlockHeader, device_type) == 176);
static_assert(sizeof(UpgradeBlockHead) == 188);
static_assert(offsetof(UpgradeBlockHead, file_length) == 160);
static_assert(offsetof(UpgradeBlockHead, offset) == 164);
static_assert(offsetof(UpgradeBlockHead, block_count) == 168);
static_assert(offsetof(UpgradeBlockHead, block_index) == 172);
static_assert(offsetof(UpgradeBlockHead, block_length) == 176);
static_assert(offsetof(UpgradeBlockHead, file_crc) == 180);
static_assert(offsetof(UpgradeBlockHead, last) == 184);
static_assert(sizeof(DeviceUpgradeStatus) == 44);
static_assert(offsetof(DeviceUpgradeStatus, percent) == 32);
static_assert(offsetof(DeviceUpgradeStatus, status) == 36);

// What the upgrade callback receives, in the documented order. 20 bytes in the 32-bit layout;
// here the item pointer makes it 32.
struct UpgradeProgress {
  u32 phase;            // 0 before anything was sent, 1 sending blocks, 2 the device writes
  const char* item;     // "FILE %02d", the sub-file's 1-based number in the package
  u32 item_percent;
  u32 total_percent;
  i32 result;           // 0, or the code that ends the upgrade
};
static_assert(offsetof(UpgradeProgress, item) == sizeof(void*));

// (server handle, progress, user value), on the upgrade thread; the record lives for the call.
using UpgradeCallback = void (*)(void* server, const UpgradeProgress* progress,
                                 std::uintptr_t user);
// The same as a callable (empty: no reports).
using UpgradeNotify = std::function<void(void* server, const UpgradeProgress* progress)>;

// The standard CRC-32 (reflected 0x04C11DB7, start 0xFFFFFFFF, result inverted) by a table.
class CCrc32 {
 public:
  CCrc32();
  u32 Compute(const void* data, std::size_t length) const;
  // Continues a checksum: Update(Update(0, a), b) equals Compute(a + b).
  u32 Update(u32 crc, const void* data, std::size_t length) const;

 private:
  u32 table_[256];
};

// Checks a package from its start: header magic and size against the file, every sub-file's
// length and CRC-32. The total and count are those of the sub-files for device_type (type 0 is
// for every device; -1 matches only those). 0, -2 (ERR_PARAM) or -6 when no buffer was had.
int CheckUpgradeFile(File& file, i32 device_type, u64* total_bytes, u32* count);

// The package's {size, sub-file count, package word, 0} after a check for no device:
// 0, ERR_OPEN_FILE or the check's code.
int GetUpgradeFileInfo(const std::string& path, u32 out[4]);

// Upgrade result codes besides the device's own.
constexpr int kUpgradeNotOpened = -1;
constexpr int kUpgradeBadPackage = -2;
constexpr int kUpgradeReadFailed = -3;
constexpr int kUpgradeSendFailed = -4;
constexpr int kUpgradeNoAnswer = -5;
constexpr int kUpgradeNoBuffer = -6;
constexpr int kUpgradeChecksumErrors = -7;
constexpr u32 kDeviceChecksumError = 0x1000;

// The upgrade of one server. Start runs it on a thread of its own; the server's command
// thread hands in what the device answers; Close (and the destructor) ends a run that still
// goes on with ERR_CONNECT reported.
class CUpgrade {
 public:
  static constexpr u32 kBlockBytes = 1024;
  static constexpr u32 kAnswerWaitMs = 20000;
  static constexpr int kTries = 3;

  // sink sends on the command connection (under its send lock); server is the handle given to
  // the callback.
  CUpgrade(PacketSink& sink, void* server) : sink_(sink), server_(server) {}
  ~CUpgrade() { Close(); }
  CUpgrade(const CUpgrade&) = delete;
  CUpgrade& operator=(const CUpgrade&) = delete;

  // 0 when the run started; ERR_UPGRADING while one goes on, ERR_NOMEM when no thread.
  int Start(const std::string& path, i32 device_type, UpgradeNotify notify);
  int Start(const std::string& path, i32 device_type, UpgradeCallback callback,
            std::uintptr_t user) {
    UpgradeNotify notify;
    if (callback) notify = [callback, user](void* s, const UpgradeProgress* p) { callback(s, p, user); };
    return Start(path, device_type, std::move(notify));
  }
  bool running() const { return running_.load(); }
  void SetServerHandle(void* server) { server_ = server; }
  bool IsRunThread() const { return thread_.IsCurrent(); }

  // From the command thread: a 0x8010 answer (kept only while a block waits for it) and a
  // 0x8016 record (kept while a run goes on).
  void OnBlockAnswer(u32 status, const u8* payload, u32 length);
  void OnStatus(const u8* payload, u32 length);

  // Wakes a run that goes on, which reports ERR_CONNECT, and joins it.
  void Close();

 private:
  void Run();
  int SendSubFile(const UpgradeBlockHeader& head, const u8* data, u32 length, bool last_file,
                  u64 done_at_start);
  // Waits for the answer to block index; the device's status, or -5 / ERR_CONNECT.
  int WaitAnswer(const UpgradeBlockHead& sent);
  int WaitStatus(DeviceUpgradeStatus* out);
  void Report(int result);
  void Notify();

  PacketSink& sink_;
  void* server_;
  Thread thread_;
  std::atomic<bool> running_{false};
  std::string path_;
  i32 device_type_ = 0;
  UpgradeNotify callback_;

  // What the run reads of the server's thread, under mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool closing_ = false;
  bool answer_wanted_ = false;
  bool answer_kept_ = false;
  u32 answer_status_ = 0;
  UpgradeBlockHead answer_{};
  std::deque<DeviceUpgradeStatus> statuses_;

  // The run's own state.
  char item_[16] = {};
  UpgradeProgress progress_{};
  u64 total_bytes_ = 0;
  u64 bytes_done_ = 0;
};

}  // namespace vx
