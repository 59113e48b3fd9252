// The local settings dialog: a tab sheet of pages over the pages' models. Apply and OK run the
// apply step of every modified page in tab order; a page that refuses its values stops there
// (its message shown, nothing of it saved). Cancel closes; what was applied stays.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "local_settings/local_pages.h"
#include "local_settings/mail_test.h"
#include "local_settings/record_pages.h"
#include "vx/ui/date_time.h"
#include "vx/ui/list_ctrl.h"
#include "rt_dialog.h"
#include "shell_windows/windows_registry.h"

namespace local_settings {

using vx::ui::BOOL;
using vx::ui::LPARAM;
using vx::ui::UINT;
using vx::ui::WPARAM;

class CLocalSetDlg;

enum : int { kLocalSetTemplate = 203, kTabSheetId = 1111, kApplyButton = 3 };

// A page: its modified flag, its apply step, and the dialog it tells about edits.
class CLocalSetPage : public vx::ui::CParamPageDlg {
 public:
  CLocalSetPage(int template_id, int title_string, const char* template_name, CLocalSetDlg& dlg);
  std::string GetTemplateName() const override { return template_name_; }
  int TitleString() const { return title_string_; }
  bool Modified() const { return modified_; }
  // 0, or the string id of the message that stopped the step.
  virtual int Apply() = 0;

 protected:
  // Any edit: the page is modified, and Apply is enabled (enable_apply false: not).
  void MarkModified(bool enable_apply = true);
  CLocalSetDlg& dlg_;

 private:
  int title_string_;
  const char* template_name_;
  bool modified_ = false;
};

class CLocalSetGenericDlg final : public CLocalSetPage {
 public:
  enum : int {
    kConnectOnStart = 1214, kLoginOnStart = 1215, kMapOnSecond = 1216, kAutoLogin = 1341,
    kShowSnapshot = 1475, kShowLastFrame = 1476, kLastFrameTime = 1483, kReconnect = 1220,
    kBuffer = 492, kLogPath = 1225, kBrowse = 1230, kLogDays = 1222, kSnapshotPath = 1228,
    kBmp = 1231, kJpg = 1232, kQuality = 1155, kLanguage = 1305,
  };
  explicit CLocalSetGenericDlg(CLocalSetDlg& dlg);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  int Apply() override;

 private:
  void EnableByChecks();
  settings::LocalSettings loaded_;
};

class CLocalSetAlarmDlg final : public CLocalSetPage {
 public:
  enum : int {
    kSoundPath = 1194, kSoundBrowse = 1198, kPlaySound = 1369, kPopupMap = 1203, kPopupDialog = 1361,
    kSendEmail = 1362, kEmailInterval = 1473, kAlarmVideo = 1204, kAlarmRecord = 1205,
    kRecordTime = 1206, kPrerecordTime = 1217, kAutoClear = 1208, kClearTime = 1209,
  };
  static constexpr int kPlayButtons[4] = {1350, 1348, 1351, 1349};
  static constexpr int kRowLabels[4] = {1190, 1191, 1192, 1193};
  explicit CLocalSetAlarmDlg(CLocalSetDlg& dlg);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  int Apply() override;
  // The sound rows shown: the largest channel count of the tree's servers, at most 4.
  int SoundRows() const { return rows_; }

 private:
  void EnableByChecks();
  settings::LocalSettings loaded_;
  int rows_ = 0;
};

class CLocalSetScheRecDlg final : public CLocalSetPage {
 public:
  enum : int { kCameras = 1333, kSetup = 1122, kCopy = 1347, kTarget = 1346 };
  static constexpr int kRowChecks[8] = {1169, 1174, 1179, 1267, 1268, 1194, 1199, 1204};
  static constexpr int kRowTimes[8] = {1170, 1175, 1180, 1185, 1190, 1195, 1200, 1205};  // four each
  explicit CLocalSetScheRecDlg(CLocalSetDlg& dlg);
  void BindControls() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  int Apply() override;
  ScheduleModel& Model() { return model_; }
  vx::ui::CListCtrl& List() { return list_; }
  vx::ui::CDateTimeCtrl& Time(int row, int field) { return times_[std::size_t(row * 4 + field)]; }

 private:
  void ShowForm();
  void ReadForm();
  void SetColumns();
  ScheduleModel model_;
  vx::ui::CListCtrl list_;
  std::array<vx::ui::CDateTimeCtrl, 32> times_;
};

class CLocalSetEmailDlg final : public CLocalSetPage {
 public:
  enum : int {
    kServers = 1460, kSmtpServer = 1463, kSender = 1280, kUser = 1277, kPassword = 1278,
    kRecipient = 1281, kCopyTo = 1282, kTitle = 1437, kContent = 1440, kMotion = 1466,
    kDetector = 1467, kVideoLost = 1468, kDisconnected = 1469, kSetup = 1122, kCopy = 1347,
    kTarget = 1346, kTestSend = 1470, kStatus = 1406, kSecurity = 640, kPort = 644,
  };
  static constexpr vx::u32 kMsgMailTest = 0x0400 + 1009;  // WM_USER+1009
  explicit CLocalSetEmailDlg(CLocalSetDlg& dlg);
  ~CLocalSetEmailDlg() override;
  void BindControls() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  int Apply() override;
  EmailModel& Model() { return *model_; }
  vx::ui::CListCtrl& List() { return list_; }
  bool Testing() const { return test_.Running(); }
  // Certificates the test mail trusts instead of the system's (tests).
  void SetTestCaFile(std::string path) { ca_file_ = std::move(path); }

 private:
  void ShowForm();
  void ReadForm();
  void SetColumns();
  void OnTestSend();
  std::unique_ptr<EmailModel> model_;
  vx::ui::CListCtrl list_;
  MailTest test_;
  int last_status_ = -1;
  std::string ca_file_;
};

class CLocalSetDlg final : public vx::ui::CRTDialog {
 public:
  CLocalSetDlg(shell_windows::MainWindowCalls& main, vx::ui::CWnd* parent);
  ~CLocalSetDlg() override;
  std::string GetTemplateName() const override { return "IDD_LOCALSET_DLG"; }
  static std::u16string ProgramTitle() { return u"VexaImageClient"; }

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnOK() override;
  void ApplyLanguage() override;

  shell_windows::MainWindowCalls& Main() { return main_; }
  // A page's edit notice: Apply is enabled once the pages are in.
  void EnableApply();
  // Every modified page's apply step in tab order; false when one refused (Apply stays on).
  bool ApplyPages();
  const std::vector<std::unique_ptr<CLocalSetPage>>& Pages() const { return pages_; }
  vx::ui::CTabSheet& Sheet() { return sheet_; }

 private:
  shell_windows::MainWindowCalls& main_;
  vx::ui::CTabSheet sheet_;
  std::vector<std::unique_ptr<CLocalSetPage>> pages_;
  bool initialised_ = false;
};

// The dialog's and pages' templates.
void RegisterLocalSetTemplates();

}  // namespace local_settings
