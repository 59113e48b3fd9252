// The camera network page's service tabs: dynamic DNS, the camera's FTP upload of pictures and
// its alarm e-mail account. Each is a table of the block's fields; it reads its block when shown
// and writes it whole on its Apply; a list without a selection sends the camera's value back.
#pragma once

#include <string>

#include "devparams/cam_records.h"
#include "lumo_set_dlg.h"
#include "tab_table.h"

namespace devparams {

void RegisterLumoServiceTemplates();

// What the three tabs share: the Apply button, off until a read succeeded, and the table's rows
// between the block's fields and the controls.
class CLumoServiceTab : public CLumoPage {
 public:
  CLumoServiceTab(const TabSpec& spec, CLumoSetDlg& sheet);
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  // Writes the block; nothing without a device or a good read.
  virtual void Apply() = 0;

 protected:
  // Reads the block into place (zeros when the read failed) and sets Apply by the outcome.
  bool Read(void* block);
  bool Write(const void* block);
  // The rows' fields to their controls, and back (the page's own rows left out); false (invalid
  // input shown, the edit focused) when a number is refused.
  void ShowRows(const void* block);
  bool StoreRows(void* block);
  // A number typed into edit id; false (invalid input shown, the edit focused) when it is no
  // decimal number up to most.
  bool ReadNumber(int id, vx::u32 most, vx::u32& value);

  const TabSpec& spec_;
  bool read_ = false;
};

// A tab of one block: read, shown, edited and written by the table; the tab's hooks between.
template <class Block>
class CLumoBlockTab : public CLumoServiceTab {
 public:
  using CLumoServiceTab::CLumoServiceTab;
  void Load() override {
    if (!Device()) return;
    Read(&block_);
    AfterRead(block_);
    ShowRows(&block_);
    AfterLoad();
  }
  void Apply() override {
    if (!Device() || !read_) return;
    Block out = block_;
    if (!StoreRows(&out) || !BeforeSend(out)) return;
    if (Write(&out)) block_ = out;
  }

 protected:
  virtual void AfterRead(Block&) {}
  virtual void AfterLoad() {}
  // The page's own rows into the block; false sends nothing.
  virtual bool BeforeSend(Block&) { return true; }
  Block block_{};
};

class CLumoSetNetDdnsDlg : public CLumoBlockTab<CamDdnsBlock> {
 public:
  enum : int {
    kService = 1280, kUser = 1277, kPassword = 1278, kHost = 1274, kProxy = 1275, kPort = 1276,
    kRestart = 1577, kRestartNote = 1618, kApply = 1145,
  };
  static const TabSpec& Spec();
  explicit CLumoSetNetDdnsDlg(CLumoSetDlg& sheet) : CLumoBlockTab(Spec(), sheet) {}
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnServiceChanged();
  const CamDdnsBlock& Block() const { return block_; }

 protected:
  void AfterRead(CamDdnsBlock& block) override;
  void AfterLoad() override;
  bool BeforeSend(CamDdnsBlock& out) override;
};

class CLumoSetNetFtpDlg : public CLumoBlockTab<CamFtpBlock> {
 public:
  enum : int {
    kServer = 1275, kPort = 1276, kUser = 1277, kPassword = 1278, kFolder = 1581, kMode = 1583,
    kUpload = 1584, kInterval = 1585, kIntervalLabel = 1586, kApply = 1247,
  };
  static const TabSpec& Spec();
  explicit CLumoSetNetFtpDlg(CLumoSetDlg& sheet) : CLumoBlockTab(Spec(), sheet) {}
  BOOL OnInitDialog() override;
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  void OnUploadChanged();

 protected:
  void AfterLoad() override { OnUploadChanged(); }
  bool BeforeSend(CamFtpBlock& out) override;
};

class CLumoSetNetEmailDlg : public CLumoBlockTab<CamMailBlock> {
 public:
  enum : int {
    kServer = 1275, kPort = 1276, kUser = 1277, kPassword = 1278, kSender = 1280, kReport = 1577,
    kApply = 1251,
  };
  static constexpr int kReceivers[4] = {1591, 1592, 1593, 1284};
  static const TabSpec& Spec();
  explicit CLumoSetNetEmailDlg(CLumoSetDlg& sheet) : CLumoBlockTab(Spec(), sheet) {}
};

}  // namespace devparams
