// The record search on a device's own disk: month by month the days with records, then day by
// day (or hour by hour) the files, each reported to a callback. Runs on a thread of its own
// over parameter queries of the server's command channel; the caller polls the state.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "remote/remote_records.h"
#include "vx/thread.h"

namespace vx {

class CNetServer;

// (search handle, the file's start, its entry inside the reply, user); both pointers live for
// the call only.
using FindFileCallback = void (*)(void* search, const FindDateTime* when,
                                  const DeviceFileEntry* entry, std::uintptr_t user);

class CFindServerFile {
 public:
  static constexpr u32 kQueryWaitMs = 20000;
  static constexpr int kCreated = -1;
  static constexpr int kRunning = 0;
  static constexpr int kFinished = 1;

  // On a logged-in server.
  CFindServerFile(std::shared_ptr<CNetServer> server, u32 channel, u32 kind,
                  const FindDateTime& from, const FindDateTime& to, FindFileCallback callback,
                  std::uintptr_t user);
  // With a server of its own for host and port, logged in by the search thread.
  CFindServerFile(const char* host, u16 port, const char* user_name, const char* password,
                  u32 channel, u32 kind, const FindDateTime& from, const FindDateTime& to,
                  FindFileCallback callback, std::uintptr_t user);
  virtual ~CFindServerFile();
  CFindServerFile(const CFindServerFile&) = delete;
  CFindServerFile& operator=(const CFindServerFile&) = delete;

  void SetHandle(void* handle) { handle_ = handle; }
  // 0, ERR_PARAM (to before from), ERR_NOMEM (no thread).
  int Start();
  // Stops a running search at once (a query in progress is given up) and waits for its thread.
  void StopThread();
  int state() const { return state_.load(); }
  bool IsSearchThread() const { return thread_.IsCurrent(); }

 private:
  struct SearchDay {
    u32 year, month, day;
  };
  int Run();
  int DayPhase(std::vector<SearchDay>& days);
  // Reports the entries of one file-list reply of `copied` bytes.
  void ReportFiles(const SearchDay& day, const std::vector<u8>& reply, u32 copied);
  int Query(u32 type, const void* request, u32 request_length, void* buffer, u32 size,
            u32* copied);
  bool Stopped() const { return stop_.load(); }

  std::shared_ptr<CNetServer> server_;
  bool own_server_ = false;
  char user_name_[32] = {};
  char password_[32] = {};
  u32 channel_;
  u32 kind_;
  FindDateTime from_, to_;
  u64 from_key_ = 0, to_key_ = 0;
  FindFileCallback callback_;
  std::uintptr_t user_;
  void* handle_ = nullptr;
  Thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> state_{kCreated};
};

// A format of one partition of one disk, checked against the device's disk table first.
class CFormatDisk {
 public:
  static constexpr u32 kTableWaitMs = 10000;
  static constexpr u32 kFormatWaitMs = 20000;

  CFormatDisk(std::shared_ptr<CNetServer> server, const FormatRequest& request)
      : server_(std::move(server)), request_(request) {}
  virtual ~CFormatDisk() = default;

  // Reads the table, checks the request (ERR_NO_DISK: a disk missing or beyond eight, a
  // partition above 1 or one not formattable) and sends the format: 0, or the code of a read or
  // the set.
  int Start();
  // The device's 8-byte progress block.
  int GetProgress(void* block);

 private:
  std::shared_ptr<CNetServer> server_;
  FormatRequest request_;
  u8 table_[kDiskTableSize] = {};
};

}  // namespace vx
