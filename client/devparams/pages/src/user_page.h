// The "USER" page: the device's administrator, ten general users and guest, each with a
// password and an optional range of client addresses. One table is read on show and written
// whole by each group's Apply.
#pragma once

#include <array>

#include "dev_param_page.h"
#include "devparams/user_model.h"
#include "vx/ui/ip_address.h"

namespace devparams {

void RegisterUserTemplate(vx::ui::DialogTemplate base);

class CVexaSetUserDlg : public CDevParamPage {
 public:
  // The controls of one group: name, password, confirmation, restriction box, first and last
  // address, their labels, Apply.
  struct Group {
    int name, password, confirm, restrict, first, last, first_label, last_label, apply;
  };
  static constexpr Group kAdmin{1315, 1316, 1139, 364, 366, 367, 365, 368, 1257};
  static constexpr Group kUser{1140, 1141, 1142, 369, 371, 373, 370, 372, 1258};
  static constexpr Group kGuest{1143, 1144, 1149, 374, 376, 378, 375, 377, 1259};
  enum : int { kUserNumber = 1126 };

  explicit CVexaSetUserDlg(CVexaSetDlg& sheet);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void ApplyGroup(const Group& group);
  void OnUserSelect();
  const UserTableModel& Model() const { return model_; }

 protected:
  void BindControls() override;

 private:
  int EntryOf(const Group& g) const;
  void ShowEntry(const Group& g, int entry);
  void OnBound(const Group& g);
  void EnableApply();
  vx::ui::CIPAddressCtrl& Address(int id);
  std::array<vx::ui::CIPAddressCtrl, 6> addresses_;
  UserTableModel model_;
};

}  // namespace devparams
