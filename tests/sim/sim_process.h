// A Python simulator as a child process: its first stdout line gives its ports, JSON lines on
// its stdin steer it (each answered by an acknowledgement line), and it logs one JSON object a
// line to a file the helper reads.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "vx/types.h"

namespace vx::sim {

class PySimulator {
 public:
  // Starts <this folder>/<script> with args and "--log <file>"; running() tells whether its
  // first line came.
  explicit PySimulator(const std::string& script, const std::vector<std::string>& args = {});
  ~PySimulator();
  PySimulator(const PySimulator&) = delete;
  PySimulator& operator=(const PySimulator&) = delete;

  bool running() const { return pid_ > 0 && !first_line_.empty(); }
  pid_t pid() const { return pid_; }
  const std::string& first_line() const { return first_line_; }
  // A number of the first line ({"port": N} -> Port("port")); -1 when absent.
  int Port(const std::string& key = "port") const;

  // Sends one JSON object and waits for its acknowledgement, which comes once the order's
  // exchange is over; false when none came within ack_wait_ms.
  bool Steer(const std::string& json, u32 ack_wait_ms = 10000);

  // The whole lines logged so far.
  std::vector<std::string> Log() const;
  // Log lines containing every one of the needles.
  std::vector<std::string> LogWith(const std::vector<std::string>& needles) const;
  // Waits up to timeout_ms until at least count lines contain the needles; gives them.
  std::vector<std::string> WaitForLog(const std::vector<std::string>& needles, std::size_t count,
                                      u32 timeout_ms) const;

  // The log as a stream of events: the next line whose "event" is kind and that no earlier
  // call took, waiting up to timeout_ms; "" when none came. Each kind has its own place.
  std::string NextEvent(const std::string& kind, u32 timeout_ms = 10000);
  // Events logged so far are not given by NextEvent.
  void ClearEvents();

 private:
  bool ReadLine(std::string* line, u32 timeout_ms);

  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
  std::string first_line_;
  std::string log_path_;
  std::size_t events_base_ = 0;                  // lines before the last ClearEvents
  std::map<std::string, std::size_t> events_taken_;  // per kind: lines looked at
};

// The interpreter the simulators run on (Debian's, which starts fastest) and the path of a tool
// of this folder, for tests that run one by hand.
const char* PythonInterpreter();
std::string ToolPath(const std::string& name);

// A field of one JSON line as json.dumps writes it; fallback when absent.
long long JsonInt(const std::string& line, const std::string& key, long long fallback = -1);
// A string field, unescaped (\u00XX kept as that byte, higher code points as UTF-8); "" when
// absent or not a string.
std::string JsonString(const std::string& line, const std::string& key);
// A string field unescaped, or the literal text of a number, list, object or bool.
std::string JsonText(const std::string& line, const std::string& key);
// Bytes from hex text.
std::string FromHex(const std::string& hex);

}  // namespace vx::sim
