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
#include <list>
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

  // While held, the closer takes no file from its queue (tests: cuts that come while earlier
  // files are still being closed). Released, it closes what waits.
  void HoldClosesForTesting(bool hold);

  // Views for tests and the shell.
  CPrerecordBuffer* Buffer(devices::CDevice& device, int channel);
  std::string CurrentFile(devices::CDevice& device, int channel);

 private:
  struct Channel;
  Channel* Find(devices::CDevice& device, int channel, bool make);
  // With the writer a cut took already, or null: a spare one, else a new one.
  bool OpenRecordFile(devices::CDevice& device, int channel, Channel& rec,
                      std::unique_ptr<vx::CMediaFile> writer = nullptr);
  // Hands the file to the closer thread (its close and Index entry run there, off the display
  // lock the cuts happen under); with wait, returns once it and every file before it is closed.
  void CloseRecordFile(devices::CDevice& device, int channel, Channel& rec, bool wait);
  struct Closing;
  void CloserBody(vx::Thread& self);
  // A closed ASF writer kept from an earlier file, or null; and one given back unused.
  std::unique_ptr<vx::CMediaFile> TakeSpareWriter();
  void GiveBackSpareWriter(std::unique_ptr<vx::CMediaFile> writer);
  // A channel begins or ends recording: the spares kept follow the channels that record.
  void AddSpares(const devices::CDevice& device);
  void DropSpares();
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

  // Files being closed, in the order they were cut. Entries move between the lists by splice,
  // so a cut takes a spare one and queues it without allocating.
  std::mutex close_lock_;
  std::condition_variable close_changed_;
  std::list<Closing> closing_;
  // Closing entries and closed writers kept for the next cuts: two for each channel that
  // records, made ready as it starts, so a cut finds one even while the channel's last file is
  // still being closed (the closer gives one back with each file it closes).
  static constexpr std::size_t kSparesPerChannel = 2;
  std::size_t recording_channels_ = 0;
  std::list<Closing> spare_closing_;
  std::vector<std::unique_ptr<vx::CMediaFile>> spare_writers_;
  vx::u64 close_queued_ = 0, close_done_ = 0;
  bool close_stop_ = false;
  bool closes_held_ = false;
  vx::Thread closer_;
};

}  // namespace recording
