/*
 * Builds and runs the part of a settings page that picks the source of the device's clock.
 * AddItems supplies template rows before a page exists; Bind and Init then work on the made
 * controls, and FillZones and ShowComputerTime refresh what they show. The radio buttons
 * themselves hold the choice, which Check sets and Chosen reads back.
 */
#include "clock_choice.h"

#include "combo_boxes.h"

namespace devparams {

using namespace vx::ui;

void CClockChoice::AddItems(std::vector<DialogItem>& items, int y) {
  const std::u16string picker = u"SysDateTimePick32";
  items.push_back(AUTORADIOBUTTON(u"Apply the default time.", kKeep, 8, y, 130, 10, WS_GROUP));
  items.push_back(AUTORADIOBUTTON(u"Sync with computer time", kComputer, 8, y + 12, 110, 10));
  items.push_back(LTEXT(u"Computer date:", 541, 20, y + 26, 50, 10));
  items.push_back(CONTROL(u"", kComputerDate, picker, WS_CHILD | WS_VISIBLE | WS_DISABLED, 72, y + 24, 62, 12));
  items.push_back(LTEXT(u"Computer time:", 542, 140, y + 26, 50, 10));
  items.push_back(CONTROL(u"", kComputerTime, picker, WS_CHILD | WS_VISIBLE | WS_DISABLED | DTS_TIMEFORMAT,
                          192, y + 24, 52, 12));
  items.push_back(AUTORADIOBUTTON(u"Manual Setting", kManual, 8, y + 38, 70, 10));
}

void CClockChoice::Bind(const std::function<void(int, CWnd&)>& bind) {
  bind(kComputerDate, computer_date_);
  bind(kComputerTime, computer_time_);
}

void CClockChoice::Init(std::initializer_list<const char16_t*> servers) {
  computer_time_.SetFormat(u"HH:mm:ss");
  // The server box is not among the rows of AddItems, so a page without one is skipped.
  if (CComboBox* box = ComboBox(page_, kServer))
    for (const char16_t* preset : servers) box->AddString(preset);
  Check(kKeep);
}

const std::vector<ZoneEntry>& CClockChoice::FillZones(std::int64_t at,
                                                      const std::function<vx::ui::LPARAM(const ZoneEntry&)>& data) {
  zones_ = BuildZoneList(at);
  if (CComboBox* box = ComboBox(page_, kZone)) {
    box->ResetContent();
    // The data is attached at the index AddString returns, so it stays with its text wherever the
    // box places the entry.
    for (const ZoneEntry& z : zones_) box->SetItemData(box->AddString(z.display), LPARAM(data(z)));
  }
  return zones_;
}

void CClockChoice::ShowComputerTime(const vx::SystemTime& now) {
  computer_date_.SetTime(now);
  computer_time_.SetTime(now);
}

void CClockChoice::Check(int radio) {
  // All four are written, which leaves exactly the given one checked; an id outside the four would
  // clear them all, and Chosen would then answer kKeep.
  for (int r : {int(kKeep), int(kComputer), int(kManual), int(kNtp)})
    page_.CheckDlgButton(r, r == radio ? BST_CHECKED : BST_UNCHECKED);
}

TimeChoice CClockChoice::Chosen() const {
  if (page_.IsDlgButtonChecked(kNtp) == BST_CHECKED) return TimeChoice::kNtp;
  if (page_.IsDlgButtonChecked(kComputer) == BST_CHECKED) return TimeChoice::kComputer;
  if (page_.IsDlgButtonChecked(kManual) == BST_CHECKED) return TimeChoice::kManual;
  return TimeChoice::kKeep;
}

}  // namespace devparams
