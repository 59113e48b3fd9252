// The camera network page's service tabs: dynamic DNS, the camera's FTP upload of pictures and
// its alarm e-mail account. Each reads its block when shown and writes it whole on its Apply;
// a list without a selection sends the camera's value back.
#pragma once

#include <span>
#include <string>

#include "devparams/cam_records.h"
#include "lumo_set_dlg.h"

namespace devparams {

void RegisterLumoServiceTemplates(int ddns_template, const char* ddns_name, int ftp_template,
                                  const char* ftp_name, int mail_template, const char* mail_name);

// A text edit bound to a block's text field of width bytes.
struct CamTextControl {
  int id;
  std::size_t offset, width;
};

// What the three tabs share: the Apply button, off until a read succeeded, and texts and
// numbers between the block's fields and edits.
class CLumoServiceTab : public CLumoPage {
 public:
  CLumoServiceTab(int template_id, int title_string, CLumoSetDlg& sheet, int apply_id);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  // Writes the block; nothing without a device or a good read.
  virtual void Apply() = 0;

 protected:
  // Reads the block into place (zeros when the read failed) and sets Apply by the outcome.
  bool Read(vx::u32 code, void* block, int size, const char* what);
  bool read_ = false;

  void ShowTexts(const void* block, std::span<const CamTextControl> texts);
  void StoreTexts(void* block, std::span<const CamTextControl> texts) const;
  // A number typed into edit id; false (invalid input shown, the edit focused) when it is no
  // decimal number up to most.
  bool ReadNumber(int id, vx::u32 most, vx::u32& value);

 private:
  int apply_id_;
};

class CLumoSetNetDdnsDlg : public CLumoServiceTab {
 public:
  enum : int {
    kService = 1280,
    kUser = 1277,
    kPassword = 1278,
    kHost = 1274,
    kProxy = 1275,
    kPort = 1276,
    kRestart = 1577,
    kRestartNote = 1618,
    kApply = 1145,
  };
  CLumoSetNetDdnsDlg(int template_id, int title_string, CLumoSetDlg& sheet);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void Load() override;
  void Apply() override;
  void OnServiceChanged();
  const CamDdnsBlock& Block() const { return block_; }

 private:
  CamDdnsBlock block_{};
};

class CLumoSetNetFtpDlg : public CLumoServiceTab {
 public:
  enum : int {
    kServer = 1275,
    kPort = 1276,
    kUser = 1277,
    kPassword = 1278,
    kFolder = 1581,
    kMode = 1583,
    kUpload = 1584,
    kInterval = 1585,
    kIntervalLabel = 1586,
    kApply = 1247,
  };
  CLumoSetNetFtpDlg(int template_id, int title_string, CLumoSetDlg& sheet);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void Load() override;
  void Apply() override;
  void OnUploadChanged();

 private:
  CamFtpBlock block_{};
};

class CLumoSetNetEmailDlg : public CLumoServiceTab {
 public:
  enum : int {
    kServer = 1275,
    kPort = 1276,
    kUser = 1277,
    kPassword = 1278,
    kSender = 1280,
    kReport = 1577,
    kApply = 1251,
  };
  static constexpr int kReceivers[4] = {1591, 1592, 1593, 1284};
  CLumoSetNetEmailDlg(int template_id, int title_string, CLumoSetDlg& sheet);
  void Load() override;
  void Apply() override;

 private:
  CamMailBlock block_{};
};

}  // namespace devparams
