// The terminal page: the line settings of the device's serial ports, per channel the PTZ
// protocol, address and speed, the protocols the device knows, and the upload of a protocol
// file.
#pragma once

#include "alarm_page.h"
#include "devparams/terminal_model.h"

namespace devparams {

class CVexaSetTerminalDlg : public CAlarmPage {
 public:
  enum : int {
    kPortType = 1310, kBaud = 1237, kDataBits = 1238, kParity = 1240, kStopBits = 1239,
    kFlow = 1241, kApplySerial = 1236, kFile = 1311, kBrowse = 1104, kUpload = 1242,
    kProtocol = 1244, kRefresh = 1245, kAddress = 1312, kAddressSpin = 1313, kSpeed = 1314,
    kApplyPtz = 1246,
  };
  explicit CVexaSetTerminalDlg(CVexaSetDlg& sheet);

  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void ApplyLanguage() override;
  void SetDevice(std::weak_ptr<devices::CDevice> device) override;
  void Load() override;
  void SelectPtzChannel(int channel);
  void LoadSerialPort();
  void ApplySerialPort();
  void LoadProtocolList();
  void ApplyPtz();
  void OnUpload();

  const std::vector<std::string>& Protocols() const { return names_; }

 protected:
  void Select(int index) override { SelectPtzChannel(index); }

 private:
  void FillChoiceLists();
  const PortType* SelectedPort() const;

  std::vector<PortType> ports_;
  SerialPortRecord serial_{};
  PtzChannelRecord ptz_{};
  std::vector<std::string> names_;
  bool serial_settable_ = false, ptz_settable_ = false;
};

void RegisterTerminalTemplate(const vx::ui::DialogTemplate& base);

}  // namespace devparams
