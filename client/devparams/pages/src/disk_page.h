// The storage page: the device's disks as buttons, a disk's first two partitions in a list,
// formatting the selected partition (the call blocks up to its designed time; the progress
// export is there for a later form that does not) and dividing the chosen disk in two.
#pragma once

#include "dev_param_page.h"
#include "devparams/disk_model.h"
#include "simple_controls.h"
#include "vx/ui/list_ctrl.h"

namespace devparams {

class CVexaSetDiskDlg : public CDevParamPage {
 public:
  enum : int {
    kDiskLabel = 1099, kDisk1 = 1334, kPartitionLabel = 1100, kList = 1330, kRefresh = 1245,
    kFormat = 1332, kSize1Label = 1101, kSize1 = 1342, kSize2Label = 1102, kSize2 = 1343,
    kRepartition = 1331, kProgressLabel = 1103, kProgress = 1333, kState = 1356,
  };
  explicit CVexaSetDiskDlg(CVexaSetDlg& sheet);

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void ShowDisk(int disk);
  void OnFormat();
  void OnRepartition();

  vx::ui::CListCtrl& List() { return list_; }
  int CurrentDisk() const { return disk_; }

 protected:
  void BindControls() override;

 private:
  void ShowDiskButtons();
  void Headers(bool insert);

  vx::ui::CListCtrl list_;
  vx::ui::CPercentProgressCtrl progress_;
  StorageInfoRecord record_{};
  std::vector<PartitionRow> rows_;
  int disk_ = -1;
};

void RegisterDiskTemplate(const vx::ui::DialogTemplate& base);

}  // namespace devparams
