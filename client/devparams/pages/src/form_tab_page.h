// A tab of the network page that edits one record of channel 0 as a form: a table of rows (the
// record's field, its label and its control) makes the template, the load and the Apply.
#pragma once

#include <vector>

#include "dev_param_page.h"
#include "devparams/form_model.h"
#include "tab_table.h"

namespace devparams {

// The sub-pages' size in dialog units (the tab sheet's page area).
inline constexpr int kTabWidth = 224, kTabHeight = 170;

class CFormTabPage : public CDevParamPage {
 public:
  CFormTabPage(const TabSpec& spec, CVexaSetDlg& sheet);
  static void RegisterTemplate(const TabSpec& spec);

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  virtual void Apply();
  const FormModel& Model() const { return model_; }

 protected:
  // After the record went to the controls.
  virtual void AfterLoad() {}
  // The values the controls hold now; a drop list with no selection keeps the shown value.
  FormValues Edited() const;
  // A last say over the record before it is sent; false sends nothing.
  virtual bool BeforeSend(const FormValues& edited, std::vector<vx::u8>& record) { return true; }
  void ShowValues(const FormValues& values);
  void EnableForm(bool enable);
  const TabSpec& spec_;
  FormModel model_;
};

// Status texts of the network tabs.
enum : vx::u32 { kStringInvalidInput = 117 };

}  // namespace devparams
