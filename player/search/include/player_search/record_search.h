// The player's search of what the monitoring client stored: every record drive's day folder,
// each device's channels 1 to 4, their Index files or their pictures, filtered by time of day and
// record kind. Qt-free: the panel drives it and shows what it finds.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "vx/mutex.h"
#include "vx/thread.h"
#include "vx/types.h"

namespace player {

struct SearchParams {
  int year = 0, month = 0, day = 0;
  int from_hour = 0, from_minute = 0, to_hour = 23, to_minute = 59;
  int kind = 0;    // 0 record files, 1 pictures
  int source = 0;  // 0 local (record, snapshot), 1 downloaded (download, capture)
  bool alarm = true, manual = true, schedule = true;
};

struct SearchResult {
  std::u16string server_name;  // the device folder's display name
  std::u16string size_text;    // "1,205KB"
  std::string path;            // full path of the file
  int channel = 0;             // 1 to 4
};

// The display name of a device folder: "Camera(192.168.1.10:5000)" is "Camera"; a suffix whose
// number has its low 16 bits zero ("(0)", "(65536)") stays. Empty: the folder is skipped.
std::string DeviceDisplayName(const std::string& folder);
// Bytes / 1024 with thousands separators and "KB".
std::u16string SizeText(vx::u64 bytes);

// The panel's filters: server empty for all servers, channel 0 for all channels. The server name
// must equal the result's exactly, case included.
bool PassesFilter(const SearchResult& result, const std::u16string& server, int channel);
// The device list grows by a name unless an item equals it exactly ("Cam" after "Camera" is
// added, so that its files can be chosen): true when it was added.
bool AddDeviceName(std::vector<std::u16string>& names, const std::u16string& name);

// Where the walk puts what it finds; polled for a stop inside every listing and Index read.
class SearchSink {
 public:
  virtual ~SearchSink() = default;
  virtual bool Stopped() const = 0;
  virtual void Found(SearchResult result) = 0;
};

// The Index of one record or download folder: every entry in the window and kinds whose file
// exists and is larger than 1024 bytes, in the Index's order.
void ReadIndexFile(const std::u16string& server, int channel, const std::string& folder,
                   const SearchParams& params, SearchSink& sink);
// The .bmp, .jpg and .jpeg files of one snapshot or capture folder whose creation time (else
// modification time) lies in the window.
void ScanPictureFolder(const std::u16string& server, int channel, const std::string& folder,
                       const SearchParams& params, SearchSink& sink);
// One drive's day folder: each device folder's channels 1 to 4 by kind and source.
void ScanRecordFolders(char letter, const SearchParams& params, SearchSink& sink);
// Every record drive in order.
void SearchAllDrives(const SearchParams& params, SearchSink& sink);

// A search on a thread of its own. Results are kept in walk order under a lock and announced in
// batches (up to 256 results or 50 ms each): announce(generation, end) says results below end
// are there. A new search raises the generation, so notices of an earlier one can be told apart.
// done(generation) follows the last announcement of a walk, stopped or not.
class RecordSearch {
 public:
  using Announce = std::function<void(vx::u32 generation, std::size_t end)>;
  using Done = std::function<void(vx::u32 generation)>;
  static constexpr std::size_t kBatchResults = 256;
  static constexpr vx::u32 kBatchMs = 50;

  RecordSearch(Announce announce, Done done);
  ~RecordSearch();
  RecordSearch(const RecordSearch&) = delete;
  RecordSearch& operator=(const RecordSearch&) = delete;

  // Stops any search, clears the results and starts a walk with params: the new generation, or
  // 0 when the thread could not be started (nothing searching then).
  vx::u32 Start(const SearchParams& params);
  // Asks the walk to stop, without waiting.
  void RequestStop() { stop_ = true; }
  // Asks the walk to stop and waits for its thread.
  void Stop();
  // Waits for the walk to end by itself.
  void Wait();
  // Stops and forgets every result.
  void Clear();
  bool Searching() const { return searching_.load(); }
  vx::u32 Generation() const { return generation_.load(); }

  std::size_t Count();
  // The result at index; false past the end.
  bool At(std::size_t index, SearchResult& out);
  // Results [from, to) into out (clamped).
  void Copy(std::size_t from, std::size_t to, std::vector<SearchResult>& out);

 private:
  class Walk;
  Announce announce_;
  Done done_;
  vx::Mutex lock_;  // results_
  std::vector<SearchResult> results_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> searching_{false};
  std::atomic<vx::u32> generation_{0};
  vx::Thread thread_;
};

}  // namespace player
