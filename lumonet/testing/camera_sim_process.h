// The camera simulator (tests/sim/camera_sim.py) for a test, through the suite's simulator
// helper: its port, its commands, and its log read as a stream of events.
#pragma once

#include <map>
#include <string>

#include "sim_process.h"
#include "vx/types.h"

namespace lumo::testing {

class CameraSimProcess {
 public:
  CameraSimProcess() : sim_("camera_sim.py") {}

  bool running() const { return sim_.running(); }
  vx::u16 port() const { return static_cast<vx::u16>(sim_.Port()); }

  // Sends one command and waits for its acknowledgement; for "pack" gives the event line that
  // holds the bytes, else "ack" (or "" when none came).
  std::string Command(const std::string& json);
  // The next event of that kind ("http", "ctl", ...) not yet taken, waiting up to timeout_ms;
  // "" when none came.
  std::string NextEvent(const std::string& kind, int timeout_ms = 10000);
  // Forgets the events logged so far.
  void ClearEvents();

  // A field of a JSON line: a string unescaped, or the literal text of a number, list or bool.
  static std::string Field(const std::string& line, const std::string& key);
  static std::string Unhex(const std::string& hex);

 private:
  vx::sim::PySimulator sim_;
  std::size_t base_ = 0;                       // lines before the last ClearEvents
  std::map<std::string, std::size_t> taken_;  // per kind: lines looked at
};

}  // namespace lumo::testing
