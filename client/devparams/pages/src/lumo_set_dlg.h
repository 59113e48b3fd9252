// The camera family's settings sheet: the page bar with its seven pages on the frame both
// sheets share. Its pages write to the camera at once and never mark the sheet changed, so the
// notice keeps "No changes need to save.".
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dev_param_page.h"
#include "param_sheet.h"

namespace devparams {

class CLumoSetDlg;
class CLumoSetNetworkDlg;
class CLumoSetVideoDlg;
class CLumoSetMaintenanceDlg;

enum : int { kCameraSheetTemplate = 465 };

// A page of the camera sheet: a read clears its block first and marks the names the reply left
// out; a failed read leaves the page's Apply off; a failed write shows the library's result.
class CLumoPage : public CSheetPage {
 public:
  CLumoPage(int template_id, int title_string, CLumoSetDlg& sheet);

 protected:
  // Reads the block (cleared first); false when the read failed. The status line names what
  // failed or was absent.
  bool ReadBlock(devices::CDevice& device, vx::u32 code, void* block, int size, const char* what);
  bool WriteBlock(devices::CDevice& device, vx::u32 code, const void* block, int size);
  bool Command(devices::CDevice& device, vx::u32 code) { return WriteBlock(device, code, nullptr, 0); }
  // Enables the page's apply buttons after a load (off when its read failed).
  void EnableIds(std::initializer_list<int> ids, bool on);
  // The names the last reads left out (also in the status line).
  const std::vector<std::string>& Absent() const { return absent_; }
  bool IsAbsent(const std::string& name) const;
  // A text of the page's own language section, its English text when the file has none.
  std::u16string SectionText(vx::u32 key, const char16_t* english) const;

  CLumoSetDlg& sheet_;

 private:
  std::vector<std::string> absent_;
};

class CLumoSetDlg : public CParamSheet {
 public:
  CLumoSetDlg(vx::ui::CWnd* parent, std::function<void()> forget);
  ~CLumoSetDlg() override;

  BOOL OnInitDialog() override;
  void SetDevice(const std::shared_ptr<devices::CDevice>& device) { AttachDevice(device); }
  void ResetModified(BOOL);
  void EndWork() { EndPageWork(); }

  CLumoSetNetworkDlg* NetworkPage() { return network_; }
  CLumoSetVideoDlg* VideoPage() { return video_; }
  CLumoSetMaintenanceDlg* MaintenancePage() { return maintenance_; }

  enum PageIndex { kSystem, kNetwork, kUser, kVideo, kAlarm, kTerminal, kMaintenance, kPages };

 protected:
  void AfterPageWork() override;

 private:
  CLumoSetNetworkDlg* network_ = nullptr;
  CLumoSetVideoDlg* video_ = nullptr;
  CLumoSetMaintenanceDlg* maintenance_ = nullptr;
};

// The camera sheet's templates (the sheet, its pages, the network page's tabs).
void RegisterCameraSheetTemplates();

}  // namespace devparams
