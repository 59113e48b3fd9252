// Copies of files on a device's disk: CDownloadRecFile cuts a .vxr record file back into
// frames and writes them with a local record writer (.asf or .vxr), optionally into several
// files at key frames as a callback asks; CDownloadJpgFile writes a JPEG picture once it has
// come whole. Both run on their source's receive thread; the caller polls the progress.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "channel/stream_link.h"
#include "remote/file_source.h"
#include "vx/mutex.h"

namespace vx {

class CMediaFile;

// Percent of a transfer in 64 bits: 0 while the length is unknown, done x 100 / total below
// it, -1 once complete.
int DownloadPercent(u64 done, u64 total);

class CDownloadRecFile : public CServerRecData {
 public:
  CDownloadRecFile(const RemoteEndpoint& endpoint, const char* name, const char* local_path,
                   int type, RecordCallback callback, std::uintptr_t user);
  ~CDownloadRecFile() override;

  void SetHandle(void* handle) { handle_ = handle; }
  // Makes the writer, opens the remote file (whose header opens the local one) and starts the
  // transfer: 0, ERR_PARAM (a type other than 1 or 2, before any connection), ERR_NOMEM, or
  // the open's or the first request's code.
  int Start();
  // Ends the transfer and finishes the local file.
  void Stop();
  // Ends the transfer and downloads another remote file into the same local file (written
  // again from its start): Start's codes. Not from the receive thread.
  int SetName(const char* name);
  // *percent: 0 before the header, then bytes received x 100 / file length, -1 once complete.
  // ERR_FAIL when the download failed (the local file could not be made or written, the
  // transfer broke off); *percent then stays below 100.
  int GetProgress(int* percent) const;
  RecordInfo Info() const;
  bool failed() const { return failed_.load() || Broken(); }

 protected:
  void OnData(const u8* data, u32 length, u32 flag) override;
  bool HasConsumer() const override { return true; }
  bool AsksAhead() const override { return true; }
  void OnSeekSatisfied() override { frames_.Reset(); }

 private:
  void WriteFrame(const FrameHead& head, const u8* data);

  char local_path_[260] = {};
  int type_;
  RecordCallback callback_;
  std::uintptr_t user_;
  void* handle_ = nullptr;
  mutable Mutex lock_;
  bool downloading_ = false;
  std::unique_ptr<CMediaFile> writer_;
  FrameCutter frames_;
  RecordInfo record_{};
  std::atomic<bool> failed_{false};
};

class CDownloadJpgFile : public CServerJpgData {
 public:
  CDownloadJpgFile(const RemoteEndpoint& endpoint, const char* name, const char* local_path);
  ~CDownloadJpgFile() override { Close(); }

  // *percent: received x 100 / size while it comes, -1 once the file is written. ERR_FAIL when
  // the picture could not be had whole or the file could not be written; *percent then stays
  // below 100.
  int GetProgress(int* percent) const;

 protected:
  void OnData(const u8* data, u32 length, u32 flag) override;
  bool HasConsumer() const override { return true; }

 private:
  std::string local_path_;
  std::atomic<bool> written_{false};
  std::atomic<bool> failed_{false};
};

}  // namespace vx
