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
#include "local_settings/users_model.h"
#include "alarm_sound/alarm_sound.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/date_time.h"
#include "vx/ui/image_list.h"
#include "vx/ui/ip_address.h"
#include "vx/ui/list_ctrl.h"
#include "rt_dialog.h"
#include "app_windows/windows_registry.h"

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
  // 0, the string id of the message that stopped the step, or -1 when its save failed.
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
    kBmp = 1231, kJpg = 1232, kQuality = 1155, kLanguage = 1305, kLastFrameSpin = 1485,
    // The quality field's label and range text, greyed with it.
    kQualityLabel = 1156, kQualityRange = 1157,
  };
  explicit CLocalSetGenericDlg(CLocalSetDlg& dlg);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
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
    // Labels and units the enable rules switch with their fields.
    kIntervalLabel = 1620, kIntervalUnit = 1621, kRecordTimeLabel = 1622, kRecordTimeUnit = 1623,
    kClearTimeLabel = 1624, kClearTimeUnit = 1625,
  };
  static constexpr vx::u32 kPlayIcon = 168;
  static constexpr int kPlayButtons[4] = {1350, 1348, 1351, 1349};
  static constexpr int kRowLabels[4] = {1190, 1191, 1192, 1193};
  explicit CLocalSetAlarmDlg(CLocalSetDlg& dlg);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  int Apply() override;
  // The sound rows shown: the largest channel count of the tree's servers, at most 4.
  int SoundRows() const { return rows_; }
  // The page's own player, made on the page window (null before).
  vx::CAlarmSound* Sound() { return sound_.get(); }
  // The sound device of the pages made from now on (null: the program's).
  static void SetSoundBackendForTesting(vx::SoundBackend* backend);

 private:
  void EnableByChecks();
  void OnSoundBrowse(int row);
  void OnPlay(int row);
  settings::LocalSettings loaded_;
  int rows_ = 0;
  std::unique_ptr<vx::CAlarmSound> sound_;
  QImage play_icon_;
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

class CLocalSetUserDlg final : public CLocalSetPage {
 public:
  enum : int {
    kAccounts = 1163, kName = 1140, kPassword = 1278, kConfirm = 1168, kAdd = 1180, kEdit = 1181,
    kDelete = 1171, kRights = 1174,
  };
  static constexpr vx::u32 kUserIcon = 244;
  explicit CLocalSetUserDlg(CLocalSetDlg& dlg);
  void BindControls() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  int Apply() override;
  UsersModel& Model() { return *model_; }
  vx::ui::CListCtrl& Accounts() { return accounts_; }
  vx::ui::CCheckListBox& Rights() { return rights_; }

 private:
  // The model's account and form into the fields, the enable rules applied.
  void ShowAccount();
  void ReadFields();
  void FillAccounts();
  // A message the model gave (0: none) in a box.
  void Tell(int message);
  std::unique_ptr<UsersModel> model_;
  vx::ui::CListCtrl accounts_;
  vx::ui::CImageList account_icons_;
  vx::ui::CCheckListBox rights_;
  bool showing_ = false;
};

class CLocalSetRecDlg final : public CLocalSetPage {
 public:
  enum : int {
    kDisks = 1175, kTimeMode = 1178, kSizeMode = 1179, kTimeLen = 1180, kFileLen = 1181,
    kDeleteOld = 1187, kStopRecording = 1188, kTimeLabel = 1182, kTimeUnit = 1183, kSizeLabel = 1184,
    kSizeUnit = 1185,
  };
  static constexpr vx::ui::UINT kRefreshTimer = 100;
  static constexpr vx::u32 kDiskIcon = 246;
  static constexpr vx::ui::UINT kRefreshMs = 60000;
  explicit CLocalSetRecDlg(CLocalSetDlg& dlg);
  void BindControls() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void OnTimer(std::uintptr_t id) override;
  void ApplyLanguage() override;
  int Apply() override;
  vx::ui::CListCtrl& Disks() { return disks_; }
  const std::vector<DiskRow>& Rows() const { return rows_; }

 private:
  void SetColumns();
  void ShowNumbers(int row);
  void EnableByMode();
  settings::LocalSettings loaded_;
  vx::ui::CListCtrl disks_;
  vx::ui::CImageList disk_icons_;
  std::vector<DiskRow> rows_;
  bool filling_ = false;
};

// The address list of the two service pages: "Any(0.0.0.0)" and this computer's addresses.
class CLocalSetServicePage : public CLocalSetPage {
 public:
  enum : int { kAddress = 1497, kPort = 1499 };
  using CLocalSetPage::CLocalSetPage;

 protected:
  void FillAddresses(const std::string& selected);
  // The selected entry's address, "0.0.0.0" for the first.
  std::string SelectedAddress();
  // The enable check's rule over the ids.
  void EnableByCheck(int check, std::initializer_list<int> ids);
  std::vector<AddressEntry> addresses_;
};

class CLocalSetTransDlg final : public CLocalSetServicePage {
 public:
  enum : int {
    kEnable = 1495, kMulticast = 1508, kMultiPort = 1509, kBackCon = 1502, kMaxUsers = 1501,
    kAutoDis = 1506, kAutoDisTime = 1504, kChannels = 1333, kAllowParams = 1492, kAllowLive = 1493,
    kSetup = 1512, kTarget = 1346, kCopy = 1347,
  };
  explicit CLocalSetTransDlg(CLocalSetDlg& dlg);
  void BindControls() override;
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  int Apply() override;
  TransModel& Model() { return model_; }
  vx::ui::CListCtrl& Channels() { return channels_; }

 private:
  void SetColumns();
  void ShowFlags();
  void EnableControls();
  settings::LocalSettings loaded_;
  TransModel model_;
  vx::ui::CListCtrl channels_;
  vx::ui::CIPAddressCtrl multicast_;
};

class CLocalSetVaultServerDlg final : public CLocalSetServicePage {
 public:
  enum : int { kEnable = 1518 };
  explicit CLocalSetVaultServerDlg(CLocalSetDlg& dlg);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  int Apply() override;

 private:
  settings::LocalSettings loaded_;
};

class CLocalSetDlg final : public vx::ui::CRTDialog {
 public:
  CLocalSetDlg(app_windows::MainWindowCalls& main, vx::ui::CWnd* parent);
  ~CLocalSetDlg() override;
  std::string GetTemplateName() const override { return "IDD_LOCALSET_DLG"; }
  static std::u16string ProgramTitle() { return u"VexaImageClient"; }

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnOK() override;
  void ApplyLanguage() override;

  app_windows::MainWindowCalls& Main() { return main_; }
  // A page's edit notice: Apply is enabled once the pages are in.
  void EnableApply();
  // Every modified page's apply step in tab order; false when one refused or could not save:
  // one message names each such page, whose edits stay (Apply stays on).
  bool ApplyPages();
  const std::vector<std::unique_ptr<CLocalSetPage>>& Pages() const { return pages_; }
  vx::ui::CTabSheet& Sheet() { return sheet_; }

 private:
  app_windows::MainWindowCalls& main_;
  vx::ui::CTabSheet sheet_;
  std::vector<std::unique_ptr<CLocalSetPage>> pages_;
  bool initialised_ = false;
};

// The dialog's and pages' templates.
void RegisterLocalSetTemplates();
// Those of the users page and of the record and service pages (RegisterLocalSetTemplates calls
// them).
void RegisterUserPageTemplate();
void RegisterServicePageTemplates();

}  // namespace local_settings
