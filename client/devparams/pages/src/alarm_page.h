// What the alarm and schedule pages share: the selector buttons (channel, input or output) from
// the device's counts, the weekly table of eight rows with 32 "HH:mm" pickers and its every-day
// rule, the linkage controls (outputs, recording, snapshots, destination) with the one-channel
// rules, and the spins. A device with more than four of what a page handles gets a notice and
// disabled controls, and nothing is read or sent.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "dev_param_page.h"
#include "devparams/alarm_model.h"
#include "vx/ui/date_time.h"

namespace devparams {

namespace alarm_ids {
enum : int {
  kSelectorLabel = 1064, kChannel1 = 1113,  // channel buttons 1113 .. 1116
  kEveryday = 1169,
  kOutput1 = 1209,  // 1209 .. 1212
  kOutputSeconds = 1265, kRecordMinutes = 1269, kSnapshotSeconds = 1482,
  kSpinOutput = 1266, kSpinOutputAlt = 1296, kSpinRecord = 1272, kSpinSnapshot = 1481,
  kSnapshot1 = 1219,  // 1219 .. 1222
  kEmail = 1227, kFtp = 1225, kTftp = 1226, kClientEnd = 1224, kNoSend = 1476,
};
// The day check boxes and each row's first picker, every day then Sunday .. Saturday.
inline constexpr std::array<int, 8> kDayChecks = {1169, 1174, 1179, 1267, 1268, 1194, 1199, 1204};
inline constexpr std::array<int, 8> kFirstPickers = {1170, 1175, 1180, 1185, 1190, 1195, 1200, 1205};
inline constexpr std::array<int, 4> kRecordChecks = {1213, 1215, 1216, 1217};
// The destination radios in the order they are tested.
inline constexpr std::array<int, 5> kDestinations = {kEmail, kFtp, kTftp, kClientEnd, kNoSend};
}  // namespace alarm_ids

// Template pieces in dialog units.
namespace alarm_layout {
using Items = std::vector<vx::ui::DialogItem>;
// The label and four push-like buttons "1" .. "4" at the page's top.
void AddSelector(Items& items, int label_id, const std::u16string& label, int first_button);
// The table's group and rows at the page's top right.
void AddTable(Items& items, int group_id, const std::u16string& group);
// The output, recording and snapshot groups and the destinations across the page's lower part.
struct LinkageGroups {
  int outputs = -1, record = -1, snapshot = -1, destinations = -1;
  int output_spin = alarm_ids::kSpinOutput;
};
void AddLinkage(Items& items, const LinkageGroups& groups);
// An Apply button at the page's lower left.
void AddApply(Items& items, int id, const std::u16string& text);
}  // namespace alarm_layout

class CAlarmPage : public CDevParamPage {
 public:
  // first_button: the selector's first button id (4 consecutive ids); 0 for none.
  CAlarmPage(int template_id, int title_string, CVexaSetDlg& sheet, int first_button,
             int selector_label);

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;

  // The selected channel, input or output; -1 before the first load.
  int Current() const { return current_; }
  vx::ui::CDateTimeCtrl& Picker(int row, int k) { return pickers_[std::size_t(row * 4 + k)]; }

 protected:
  void BindControls() override;
  // A selector button was clicked (index 0 .. 3).
  virtual void Select(int index) = 0;

  // The device's information, read again (its size field set).
  DeviceInfo ReadInfo(devices::CDevice& device) const;
  // False with the notice shown and every control disabled when a count the page handles is
  // above four (pass 0 for a count the page does not use); true with the controls enabled.
  bool CountsFit(int channels, int inputs, int outputs);
  // Buttons 1 .. count shown, the rest hidden; at 1 the label and button "1" hidden too; the
  // current one unchecked and "1" checked.
  void SetupSelector(int count);
  void CheckSelector(int index);

  void ShowTable(const WeekTable& rows);
  WeekTable TakeTable();
  void ApplyEverydayRule();

  // The linkage controls by the counts (outputs, channels; one channel renames channel 1's boxes)
  // and the kind (4 .. 6: no TFTP or client end).
  void SetupLinkage(int channels, int outputs, bool hide_tftp_and_client);
  void ShowLinkage(const LinkageView& view);
  LinkageView TakeLinkage();
  void ApplySingleChannelRule();
  void ShowDestination(Destination d, const std::vector<int>& radios);
  Destination TakeDestination(const std::vector<int>& radios) const;

  // Spins: the spin's edit and rule.
  void AddSpin(int spin_id, int edit_id, Spin rule) { spins_[spin_id] = {edit_id, rule}; }
  u32 EditNumber(int id) const;
  void SetEditNumber(int id, u32 value);
  // Every control but the status line.
  void EnableControls(bool enable);
  // The template's own text of an item (its language text when there is one).
  std::u16string OwnText(int id) const;

  int current_ = -1;
  int channels_ = 0;  // of the last set-up
  bool one_channel_texts_ = false;

 private:
  struct SpinRule {
    int edit;
    Spin rule;
  };
  std::array<vx::ui::CDateTimeCtrl, 32> pickers_;
  std::map<int, SpinRule> spins_;
  int first_button_;
  int selector_label_;
};

}  // namespace devparams
