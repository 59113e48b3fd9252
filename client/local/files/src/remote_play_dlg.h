// "remote file": recordings and pictures on a device's disk or a record server, searched,
// played in the video area and downloaded into the record folders. The window's work is a
// RemoteFilesSession; the window takes its fields and shows its view.
#pragma once

#include <QImage>
#include <map>
#include <memory>
#include <string>

#include "local_files/remote_session.h"
#include "rt_dialog.h"
#include "app_windows/windows_registry.h"
#include "simple_controls.h"
#include "sliders.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/date_time.h"
#include "vx/ui/list_ctrl.h"

namespace local_files {

class CRemotePlayDlg : public vx::ui::CRTDialog {
 public:
  enum : int {
    kTemplateId = 161, kServerName = 1454, kSelect = 1455, kChannel1 = 1113, kChannel4 = 1116,
    kFileType = 1453, kStartDate = 1346, kStartTime = 1347, kEndDate = 1348, kEndTime = 1349,
    kSearch = 1353, kUseServer = 1513, kServerIp = 1275, kServerPort = 1276, kServerUser = 1277,
    kServerPassword = 1278, kServerIpLabel = 1122, kServerPortLabel = 1123, kUserLabel = 1024,
    kPasswordLabel = 1005, kFiles = 1350, kVideo = 1355, kPosition = 1364, kPositionText = 1365,
    kLengthText = 1366, kPlay = 1015, kStop = 1017, kSlow = 1359, kFast = 1360, kStep = 1367,
    kSnapshot = 1023, kSound = 1362, kVolume = 1363, kDownload = 1046, kProgress = 1351,
    kStatus = 1356
  };
  enum : vx::ui::UINT { kSearchTimer = 1001, kDownloadTimer = 1002, kEndTimer = 1003 };
  enum : vx::u32 { kMenuPlay = 32851, kMenuDownload = 32852 };  // a row's menu
  // The playback buttons' skin icons.
  enum : vx::u32 { kIconCapture = 162, kIconFast = 163, kIconNoSound = 164, kIconPause = 165, kIconPlay = 166,
                   kIconSlow = 167, kIconSound = 168, kIconStop = 170, kIconStep = 171 };
  // The icon a button shows (0 none).
  vx::u32 ButtonIcon(int id) const {
    auto it = shown_icons_.find(id);
    return it == shown_icons_.end() ? 0 : it->second;
  }

  CRemotePlayDlg(app_windows::MainWindowCalls& calls, vx::ui::CWnd* parent = nullptr);
  ~CRemotePlayDlg() override;
  std::string GetTemplateName() const override { return "IDD_REMOTEPLAY_DLG"; }
  // The server whose files are searched (its name; none: empty).
  void SetServer(const app_windows::Node* node);

  void BindControls() override;
  vx::ui::BOOL OnInitDialog() override;
  void OnDestroy() override;
  void OnTimer(uintptr_t id) override;
  vx::ui::BOOL OnCommand(vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  vx::ui::BOOL PreTranslateMessage(vx::ui::MSG* msg) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

  // The search button: false when nothing could start (no server, no address).
  bool StartSearch();
  RemoteFilesSession& Session() { return *session_; }
  vx::ui::CListCtrl& Files() { return files_; }
  vx::ui::CComboBox& FileType() { return file_type_; }
  const std::u16string& ServerName() const { return server_name_; }

 private:
  void Refresh();
  void SetButtonIcon(int id, vx::u32 icon);
  void ShowRows();
  void EnableServerFields();
  std::optional<std::size_t> Selected() const;
  std::u16string Text(int id) const;

  app_windows::MainWindowCalls& calls_;
  std::u16string server_name_;
  std::shared_ptr<devices::CDevice> node_device_;  // the device search's
  std::unique_ptr<devices::CDevice> record_server_;  // made at the first record-server search
  std::unique_ptr<RemoteFilesSession> session_;  // after the devices: it goes first
  vx::ui::CListCtrl files_;
  vx::ui::CComboBox file_type_;
  vx::ui::CDateTimeCtrl start_date_, start_time_, end_date_, end_time_;
  vx::ui::CNotifySlider position_, volume_;
  vx::ui::CPercentProgressCtrl progress_;
  int shown_type_ = -1;
  std::size_t shown_rows_ = 0;
  int last_volume_ = 100;
  std::map<vx::u32, QImage> icons_;  // loaded once each
  std::map<int, vx::u32> shown_icons_;
};

void RegisterRemotePlayTemplate();

}  // namespace local_files
