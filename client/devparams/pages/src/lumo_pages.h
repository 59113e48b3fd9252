// The camera sheet's terminal and user pages.
#pragma once

#include <array>

#include "devparams/cam_records.h"
#include "lumo_set_dlg.h"

namespace devparams {

void RegisterLumoTerminalTemplate(vx::ui::DialogTemplate base);
void RegisterLumoUserTemplate(vx::ui::DialogTemplate base);

// "TERMINAL SETTINGS": the serial port's speed and the pan-tilt head's speeds. A list without
// a selection sends what the camera holds.
class CLumoSetTerminalDlg : public CLumoPage {
 public:
  enum : int { kBaud = 1237, kApplyBaud = 1236, kCenter = 1577, kApplyPtz = 1246 };
  // The speed lists in the block's order (pan-tilt, up, down, left, right).
  static constexpr std::array<int, 5> kSpeeds{1616, 1618, 1620, 1622, 1624};

  explicit CLumoSetTerminalDlg(CLumoSetDlg& sheet);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void Load() override;
  void ApplyBaud();
  void ApplyPtz();

 private:
  vx::u32 baud_ = 0;
  CamMiscBlock misc_{};
  bool baud_read_ = false, misc_read_ = false;
};

// "USER": the camera's eight accounts in one table, written whole.
class CLumoSetUserDlg : public CLumoPage {
 public:
  struct Row {
    int name, password, group;
  };
  static constexpr std::array<Row, kCamUsers> kRows{{{1598, 1599, 1597}, {1600, 1601, 1602},
                                                    {1603, 1604, 1605}, {1606, 1607, 1608},
                                                    {1609, 1610, 1611}, {1612, 1613, 1614},
                                                    {1615, 1616, 1617}, {1618, 1619, 1620}}};
  enum : int { kApply = 1258 };

  explicit CLumoSetUserDlg(CLumoSetDlg& sheet);
  BOOL OnInitDialog() override;
  void ApplyLanguage() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void Load() override;
  void Apply();

 private:
  void FillGroups();
  CamUserTable table_{};
  bool read_ = false;
};

}  // namespace devparams
