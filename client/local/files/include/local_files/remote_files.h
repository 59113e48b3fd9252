// The remote files window's rules without a window: the rows a search delivers (checked, then
// handed from the library's thread to the window through a locked queue), their column texts,
// the search states' texts and the playback speed codes.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "vx/mutex.h"
#include "vx/time.h"
#include "vx/types.h"

namespace local_files {

using vx::u32;

enum FileType : int { kRecordFiles = 0, kPictures = 1 };

struct RemoteFileRow {
  u32 channel = 0;
  std::string name;  // narrow text, at most 259 bytes
  u32 size = 0;      // bytes
  u32 length = 0;    // record files: ms; pictures: width << 16 | height
  vx::SystemTime start{};
  u32 search = 0;  // the search that delivered it
};

// A row from the library's callback; nullopt for a name without its end within 260 bytes (or
// empty), a channel above 15 or a start time that names no moment.
std::optional<RemoteFileRow> MakeRemoteFileRow(int channel, const char* name, u32 size, u32 length,
                                               const void* start_time);

// Columns 1 and 2: the size in MB ("%0.2f"), and the length "%02d:%02d:%02d" (hours not wrapped)
// for record files or "%d*%d" for pictures.
std::u16string SizeText(const RemoteFileRow& row);
std::u16string LengthText(const RemoteFileRow& row, int file_type);
// "%02d:%02d:%02d" of seconds.
std::u16string ClockText(u32 seconds);

// The status after a search poll: nullopt while it runs (state 0); string 138 for 1; string 136
// followed by ":state" for any other.
std::optional<std::u16string> SearchStateText(int state, const std::u16string& completed,
                                              const std::u16string& failed);

// Rows from the search thread to the window, in order; bounded.
class RemoteRowQueue {
 public:
  static constexpr std::size_t kMaxWaiting = 100000;
  bool Push(RemoteFileRow row);
  std::vector<RemoteFileRow> TakeAll();
  void Clear();

 private:
  vx::Mutex lock_;
  std::deque<RemoteFileRow> waiting_;
};

// The playback speed: halved by slow, doubled by fast, within 1/64..64.
class PlaySpeed {
 public:
  static constexpr double kMin = 1.0 / 64, kMax = 64;
  struct Code {
    int code, value;  // 5 with the factor above 1, else 6 with its reciprocal rounded
  };
  Code Slower();
  Code Faster();
  double Factor() const { return factor_; }

 private:
  Code Current() const;
  double factor_ = 1.0;
};

}  // namespace local_files
