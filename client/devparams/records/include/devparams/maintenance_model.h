// The maintenance page's upgrade reports as values: copied off the library's thread, then turned
// into the status text, the current-file label and the two bars on the UI thread.
#pragma once

#include <string>

#include "VexaNetClient.h"
#include "vx/types.h"

namespace devparams {

// One report, owned (the library's item text lives only during its callback).
struct UpgradeReport {
  vx::u32 phase = 0;
  bool has_item = false;
  std::string item;  // narrow code page, at most 259 bytes kept
  vx::u32 item_percent = 0, total_percent = 0;
  vx::i32 result = 0;
};
UpgradeReport CopyReport(const VEXANET_UPGRADEPROGRESS& progress);

struct UpgradeView {
  int status_string = 0;  // 0 empty, 351 transferring, 114 upgrading, 113 failed, 116 completed
  bool with_code = false;  // 113 followed by ",Errcode:%d" of the result
  std::u16string label;    // the item, wide
  int item_bar = 0, total_bar = 0;  // 0 .. 100
  bool ended = false;      // the Upgrade button comes back
};
UpgradeView ViewOf(const UpgradeReport& report);

}  // namespace devparams
