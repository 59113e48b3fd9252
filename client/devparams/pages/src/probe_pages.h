// The alarm input page (name, arming times, linkage, PTZ presets) and the alarm output page (name,
// times). The input or output loaded stays across shows of the page for the same device; binding
// a device forgets it.
#pragma once

#include "record_page.h"

namespace devparams {

class CVexaSetProbeDlg : public CRecordPage<ProbeAlarmRecord> {
 public:
  enum : int {
    kLabel = 1081, kInput1 = 1286, kName = 1290, kPresetGroup = 1082, kPresetCheck1 = 1231,
    kPresetEdit1 = 1291, kApply = 1262,
  };
  explicit CVexaSetProbeDlg(CVexaSetDlg& sheet);

  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void LoadInput(int input);
  void Apply() override;
  // Requests of the loads (tests).
  int Reads() const { return reads_; }

 protected:
  void Select(int index) override { LoadInput(index); }

 private:
  ProbeView view_;
  int reads_ = 0;
};

class CVexaSetProbeOutDlg : public CRecordPage<AlarmOutputRecord> {
 public:
  enum : int { kLabel = 1084, kOutput1 = 1297, kNameLabel = 1085, kName = 1301, kApply = 1260 };
  explicit CVexaSetProbeOutDlg(CVexaSetDlg& sheet);

  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void LoadOutput(int output);
  void Apply() override;

 protected:
  void Select(int index) override { LoadOutput(index); }

 private:
  FieldText name_;
};

void RegisterProbeTemplates(const vx::ui::DialogTemplate& input, const vx::ui::DialogTemplate& output);

}  // namespace devparams
