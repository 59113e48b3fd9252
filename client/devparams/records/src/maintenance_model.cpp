/*
 * Copies an upgrade progress notice into a report that owns its text, then turns the report into
 * the status, label and bars to show.
 */
#include "devparams/maintenance_model.h"

#include <cstring>

#include "vx/code_page.h"

namespace devparams {

UpgradeReport CopyReport(const VEXANET_UPGRADEPROGRESS& p) {
  UpgradeReport r;
  r.phase = p.phase;
  if (p.item != nullptr) {
    r.has_item = true;
    // At most 259 bytes are examined, so the text need not end in a zero within them.
    r.item.assign(p.item, ::strnlen(p.item, 259));
  }
  r.item_percent = p.item_percent;
  r.total_percent = p.total_percent;
  r.result = p.result;
  return r;
}

UpgradeView ViewOf(const UpgradeReport& r) {
  UpgradeView v;
  v.status_string = r.phase == 1 ? 351 : r.phase == 2 ? 114 : 0;
  if (r.has_item) v.label = vx::DecodeText(r.item, vx::NarrowCodePage()).value_or(std::u16string());
  v.item_bar = int(r.item_percent > 100 ? 100 : r.item_percent);
  v.total_bar = int(r.total_percent > 100 ? 100 : r.total_percent);
  // A nonzero result wins over completion: with total_percent at 100 it still gives 113 with a
  // code, not 116.
  if (r.result != 0) {
    v.status_string = 113;
    v.with_code = true;
    v.ended = true;
  } else if (r.total_percent == 100) {
    v.status_string = 116;
    v.ended = true;
  }
  return v;
}

}  // namespace devparams
