// Local recording of device channels: by hand, by schedule and after an alarm, into .asf files
// of the record tree, cut by time or size and on a change of picture size, the first file
// beginning with the pre-alarm buffer, an Index entry for every file from its start on. A write
// the disk refuses ends the file cleanly; the recording goes on in a new file once there is room.
//
// The input path hands every packet or frame of a channel here (InputPacket, InputFrame) under
// the channel's display lock; the pre-alarm buffer takes it whether or not the channel records.
//
// Lock order, after the device's (devices/device.h): a channel's record_lock, then its
// display_lock, then any one of LocalRecorder::lock_, close_lock_, the pre-alarm buffer's
// queue_lock_ (then its free_lock_) and the record disks' locks (recycle_lock_, then lock_;
// idle_lock_ alone). The file closer holds none of them while it closes a file.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/device.h"
#include "files/media_file.h"
#include "recording/prerecord_buffer.h"
#include "recording/record_folders.h"
#include "vx/thread.h"

namespace recording {

inline constexpr u32 kMsgAlarmRecordOver = devices::kWmUser + 2021;  // wParam device id, lParam channel
// Every file is cut at 2 GiB, whatever the size mode: the Index holds 32-bit counts.
inline constexpr vx::u64 kMaxRecordFileBytes = 2ull << 30;

// [RECORDSET] and [ALARMSET] as loaded.
struct LocalRecordSettings {
  int size_mode = 0;       // 0 cut by time, 1 by size, other: neither
  u32 time_len = 60;       // seconds
  u32 file_len = 1;        // MB
  u32 alarm_rectime = 120; // seconds
  bool alarm_record = true;
  u32 prerecord_seconds = 10;
};

class LocalRecorder final : public devices::ChannelRecorder {
 public:
  LocalRecorder(devices::DeviceHost& host, RecordDisks& disks);
  ~LocalRecorder() override;

  void SetSettings(const LocalRecordSettings& settings);

  // 0, or -1 when no path or writer can be had, or the record display's failure.
  int StartRecord(devices::CDevice& device, int channel);
  void StartChannelRecord(devices::CDevice& device, int channel) override {
    StartRecord(device, channel);
  }
  void StopChannelRecord(devices::CDevice& device, int channel) override;

  // The device's input path: the record call comes first, then the pre-record call. The record
  // call pushes into the buffer itself (the hand-off needs the push's answer); the pre-record
  // call that follows it for the same packet then pushes nothing.
  void WriteRecordPacket(devices::CDevice& device, int channel, const u8* packet,
                         int length) override;
  void WriteRecordFrame(devices::CDevice& device, int channel, const VEXANET_FRAMEHEAD* head,
                        const u8* data) override;
  void PrerecordPacket(devices::CDevice& device, int channel, const u8* packet,
                       int length) override;
  void PrerecordFrame(devices::CDevice& device, int channel, const VEXANET_FRAMEHEAD* head,
                      const u8* data) override;
  void ReleasePrerecord(devices::CDevice& device, int channel, bool free_buffer) override;

  // The alarm window, each time an alarm arrives: wall time for the record, tick for the end.
  void SetAlarmStart(devices::CDevice& device, int channel);

  void InputPacket(devices::CDevice& device, const u8* packet, u32 length);
  void InputFrame(devices::CDevice& device, int channel, const vx::FrameHead& head,
                  const u8* data);

  // A device leaving the process: its channels' state goes.
  void ForgetDevice(devices::CDevice& device);

  // Returns once every file cut so far is closed and has its Index entry (cuts and alarm ends
  // close their file on the closer thread).
  void WaitForClosedFiles();

  // Views for tests and the shell.
  CPrerecordBuffer* Buffer(devices::CDevice& device, int channel);
  std::string CurrentFile(devices::CDevice& device, int channel);

 private:
  struct Channel;
  Channel* Find(devices::CDevice& device, int channel, bool make);
  bool OpenRecordFile(devices::CDevice& device, int channel, Channel& rec);
  // Hands the file to the closer thread (its close and Index entry run there, off the display
  // lock the cuts happen under); with wait, returns once it and every file before it is closed.
  void CloseRecordFile(devices::CDevice& device, int channel, Channel& rec, bool wait);
  struct Closing;
  void CloserBody(vx::Thread& self);
  // A closed ASF writer kept from an earlier file, or null.
  std::unique_ptr<vx::CMediaFile> TakeSpareWriter();
  // The live path's file: opened when missing, the pre-alarm buffer handed to its writer first;
  // false when the packet goes no further here.
  bool ReadyToWrite(devices::CDevice& device, int channel, Channel& rec, u32 timestamp);
  // After a write into the open file: the Index entry brought up to date now and then; a
  // refused write stops the file (see the .cpp).
  void AfterWrite(devices::CDevice& device, int channel, Channel& rec, int result);
  // The alarm end and the cut before one frame; false drops it.
  bool BeforeFrame(devices::CDevice& device, int channel, Channel& rec, u32 timestamp,
                   bool key_with_video, u32 width, u32 height);
  void PostTree(devices::CDevice& device, int channel);
  u32 KindMask(const devices::DeviceChannel& ch) const;

  devices::DeviceHost& host_;
  RecordDisks& disks_;
  vx::Mutex lock_;  // the table and the settings
  LocalRecordSettings settings_;
  std::map<devices::DeviceId, std::array<std::unique_ptr<Channel>, devices::kMaxChannels>> channels_;

  // Files being closed, in the order they were cut.
  std::mutex close_lock_;
  std::condition_variable close_changed_;
  std::deque<std::unique_ptr<Closing>> closing_;
  // Closed entries kept for the next cuts (at most kSpareClosing).
  static constexpr std::size_t kSpareClosing = 64;
  std::vector<std::unique_ptr<Closing>> spare_closing_;
  std::vector<std::unique_ptr<vx::CMediaFile>> spare_writers_;  // closed, at most kSpareClosing
  vx::u64 close_queued_ = 0, close_done_ = 0;
  bool close_stop_ = false;
  vx::Thread closer_;
};

}  // namespace recording
