// The camera library's designed waits, in one record. Each passes vx::DesignedWait, whose
// test-only scale runs them faster in tests; the values stay as designed.
#pragma once

#include "vx/types.h"

namespace lumo {

struct Timeouts {
  vx::u32 connect_ms = 10000;    // TCP connect to the camera
  vx::u32 reply_ms = 10000;      // a CGI reply; one control packet of the login; a size query
  vx::u32 keepalive_ms = 60000;  // control connection idle before a keep-alive
  vx::u32 request_ms = 10000;    // a control reply (video, audio, talk)
  vx::u32 piece_pause_ms = 10;   // between the 1024-byte pieces of an upload body
};

}  // namespace lumo
