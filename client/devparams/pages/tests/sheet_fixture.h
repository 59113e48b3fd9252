// The device sheet over a simulated device reached through the network library: the device
// object logged in, the sheet made hidden as the main window makes it, message boxes answered.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "client_base/lang_file.h"
#include "devices/vexa_device.h"
#include "maintenance_page.h"
#include "net_testing.h"
#include "grab_window.h"
#include "process_events_until.h"
#include "sim_process.h"
#include "skin_home.h"
#include "system_page.h"
#include "test_device.h"
#include "vexa_set_dlg.h"
#include "ui_resources/client_resources.h"

namespace devparams::testing {

// Processes the window messages until done() or ms passed.
inline bool Until(const std::function<bool()>& done, int ms = 60000) {
  return vx::ui::testing::ProcessEventsUntil(done, ms);
}

inline std::string Code(vx::u32 code) { return "\"type\":" + std::to_string(code); }

class SheetFixture : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() {
    home_ = vx::ui::testing::MakeSkinHome("client/devparams/pages");
    vx::RegisterResources(vx::ui::ClientResources());  // the built-in skin, as the client has it
    vx::ui::GlobalLangFile().Load(vx::ui::testing::GrabLanguageFile(VX_ENGLISH_FILE).c_str());
    RegisterSheetTemplates();
    // 2024-01-15: the zones' standard offsets of that day.
    CVexaSetSystemDlg::SetZoneInstant(1705276800);
    CVexaSetSystemDlg::SetLanguageFolder(home_.string() + "/");
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }

  void SetUp() override {
    ASSERT_TRUE(sim.running());
    ASSERT_NE(lib, nullptr);
    ASSERT_TRUE(sim.Steer(R"({"cmd":"params","reset":true})"));
    device = Connect();
    ASSERT_TRUE(device);
    vx::ui::CDialog::SetMessageBoxHook([this](const std::u16string& text, const std::u16string& caption,
                                              vx::ui::UINT) {
      boxes.push_back(text);
      captions.push_back(caption);
      return box_answer;
    });
    sheet = std::make_unique<CVexaSetDlg>(nullptr, [this] { ++forgotten; });
    ASSERT_TRUE(sheet->CreatePage(nullptr));
    sheet->ShowWindow(vx::ui::SW_HIDE);
  }
  void TearDown() override {
    sheet.reset();
    vx::ui::CDialog::SetMessageBoxHook(nullptr);
    device.reset();
  }

  std::shared_ptr<devices::CVexaDevice> Connect() {
    auto d = std::make_shared<devices::CVexaDevice>(*lib, host, u"devsim", u"127.0.0.1",
                                                    vx::u16(sim.Port()), false);
    if (d->Login(u"admin", u"secret") != 0) return nullptr;
    return d;
  }
  // As the device object's ShowSettingsSheet has the main window do it.
  void Show(const std::shared_ptr<devices::CDevice>& d) {
    sheet->ShowForDevice(d, d->unsaved_parameters.load() != 0);
    QApplication::processEvents();
  }
  void Click(vx::ui::CWnd& dialog, int id) {
    dialog.SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(id, vx::ui::BN_CLICKED), 0);
  }
  std::vector<std::u16string> Titles() {
    std::vector<std::u16string> t;
    for (int i = 0; i < sheet->PageBar().GetPageCount(); ++i)
      t.push_back(sheet->PageBar().Button(i)->GetWindowText());
    return t;
  }
  // The times the simulator dropped its connections: a reboot is over once it has, and a login
  // before that could be dropped with them.
  std::size_t Drops() { return sim.LogWith({"\"event\":\"closed\""}).size(); }
  bool WaitForDrops(std::size_t n) {
    return sim.WaitForLog({"\"event\":\"closed\""}, n, 10000).size() >= n;
  }
  // What follows is counted from here (until the first mark, from devsim's start).
  void Mark() { mark_ = sim.Log().size(); }
  // The log lines since the mark that hold every needle.
  std::vector<std::string> Since(const std::vector<std::string>& needles) {
    const auto log = sim.Log();
    std::vector<std::string> out;
    for (std::size_t i = std::min(mark_, log.size()); i < log.size(); ++i) {
      bool all = true;
      for (const std::string& n : needles) all = all && log[i].find(n) != std::string::npos;
      if (all) out.push_back(log[i]);
    }
    return out;
  }
  // The decoded sets ("param_fields" lines) of a code since the mark.
  std::vector<std::string> Sets(vx::u32 code) { return Since({"\"event\":\"param_fields\"", Code(code) + ","}); }

  vx::sim::PySimulator sim{"devsim.py"};
  const devices::VexaNetBinding* lib = devices::BindVexaNetClient(VX_NET_SDK_PATH);
  devices::testing::RecordingHost host{vx::SystemClock()};
  std::shared_ptr<devices::CVexaDevice> device;
  std::unique_ptr<CVexaSetDlg> sheet;
  std::vector<std::u16string> boxes, captions;
  int box_answer = vx::ui::IDYES;
  int forgotten = 0;
  std::size_t mark_ = 0;
};

}  // namespace devparams::testing
