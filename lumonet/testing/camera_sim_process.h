// Runs tests/sim/camera_sim.py for a test: starts it, reads its port, sends it JSON commands and
// collects the JSON lines it reports.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "vx/types.h"

namespace lumo::testing {

class CameraSimProcess {
 public:
  CameraSimProcess();
  ~CameraSimProcess();
  CameraSimProcess(const CameraSimProcess&) = delete;
  CameraSimProcess& operator=(const CameraSimProcess&) = delete;

  bool running() const { return port_ != 0; }
  vx::u16 port() const { return port_; }

  // Sends one command line and returns the simulator's reply line.
  std::string Command(const std::string& json);
  // The next event of that kind ("http", "ctl", ...), waiting up to timeout_ms; "" when none came.
  std::string NextEvent(const std::string& kind, int timeout_ms = 10000);
  // Forgets the events seen so far.
  void ClearEvents();

  // A field of a JSON line: a string unescaped, or the literal text of a number, list or bool.
  static std::string Field(const std::string& line, const std::string& key);
  // Hex text to bytes.
  static std::string Unhex(const std::string& hex);

 private:
  void ReadLoop();

  int pid_ = -1;
  int to_sim_ = -1;
  int from_sim_ = -1;
  vx::u16 port_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> events_;
  std::deque<std::string> replies_;
  bool ended_ = false;
};

}  // namespace lumo::testing
