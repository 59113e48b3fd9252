// The clock choice both families' "DEVICE" pages offer: keep the device's clock, take the
// computer's (its date and time shown, ticking), set it by hand, or NTP with a server from a
// list and a zone of the time-zone list. The page reads and writes its own records.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "devparams/system_model.h"
#include "devparams/zones.h"
#include "rt_dialog.h"
#include "vx/time.h"
#include "vx/ui/date_time.h"

namespace devparams {

// The controls both families' templates give the same ids.
struct ClockIds {
  enum : int {
    kKeep = 540, kComputer = 1118, kManual = 543, kNtp = 544, kComputerDate = 1120,
    kComputerTime = 1119, kZone = 1396, kServer = 1397, kApplyTime = 1117,
  };
};

class CClockChoice : public ClockIds {
 public:
  explicit CClockChoice(vx::ui::CDialog& page) : page_(page) {}

  // The template's rows from y down: the keep and computer radios, the computer's date and
  // time, the manual radio.
  static void AddItems(std::vector<vx::ui::DialogItem>& items, int y);

  // Binds the computer's pickers through the page's bind (its BindControls).
  void Bind(const std::function<void(int, vx::ui::CWnd&)>& bind);
  // After the page's controls are made: the formats, the server list, the clock kept.
  void Init(std::initializer_list<const char16_t*> servers);
  // The zone list at instant at (seconds since 1970) into the zone box, each entry with the
  // item data the family's record keeps.
  const std::vector<ZoneEntry>& FillZones(std::int64_t at, const std::function<vx::ui::LPARAM(const ZoneEntry&)>& data);
  const std::vector<ZoneEntry>& Zones() const { return zones_; }
  // The computer's date and time, each tick.
  void ShowComputerTime(const vx::SystemTime& now);
  // Checks one of the four radios.
  void Check(int radio);
  TimeChoice Chosen() const;

 private:
  vx::ui::CDialog& page_;
  vx::ui::CDateTimeCtrl computer_date_, computer_time_;
  std::vector<ZoneEntry> zones_;
};

}  // namespace devparams
