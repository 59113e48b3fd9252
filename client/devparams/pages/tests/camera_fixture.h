// The camera sheet over camera_sim reached through the camera library: the camera object logged
// in, the sheet made hidden as the main window makes it, message boxes answered. The camera's
// set_*.cgi queries come back as Python's urllib.parse.parse_qs reads them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client_base/lang_file.h"
#include "devices/lumo_device.h"
#include "devparams/cam_records.h"
#include "lumo_network_page.h"
#include "lumo_set_dlg.h"
#include "grab_window.h"
#include "process_events_until.h"
#include "sim_process.h"
#include "skin_home.h"
#include "test_device.h"
#include "ui_resources/client_resources.h"

namespace devparams::testing {

using Query = std::map<std::string, std::string>;

// The flat object of strings after "query": in a log line, as UTF-8.
inline Query ParseQuery(const std::string& line) {
  Query out;
  std::size_t i = line.find("\"query\": {");
  if (i == std::string::npos) return out;
  i += 10;
  auto string_at = [&](std::size_t& k) {
    std::string s;
    ++k;  // the opening quote
    while (k < line.size() && line[k] != '"') {
      if (line[k] == '\\' && k + 1 < line.size()) {
        const char e = line[++k];
        if (e == 'u' && k + 4 < line.size()) {
          unsigned cp = unsigned(std::stoul(line.substr(k + 1, 4), nullptr, 16));
          k += 4;
          if (cp >= 0xD800 && cp < 0xDC00 && line.compare(k + 1, 2, "\\u") == 0) {
            const unsigned lo = unsigned(std::stoul(line.substr(k + 3, 4), nullptr, 16));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            k += 6;
          }
          if (cp < 0x80) s += char(cp);
          else if (cp < 0x800) s += char(0xC0 | (cp >> 6)), s += char(0x80 | (cp & 63));
          else if (cp < 0x10000)
            s += char(0xE0 | (cp >> 12)), s += char(0x80 | ((cp >> 6) & 63)), s += char(0x80 | (cp & 63));
          else
            s += char(0xF0 | (cp >> 18)), s += char(0x80 | ((cp >> 12) & 63)),
                s += char(0x80 | ((cp >> 6) & 63)), s += char(0x80 | (cp & 63));
        } else {
          s += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
      } else {
        s += line[k];
      }
      ++k;
    }
    ++k;  // the closing quote
    return s;
  };
  while (i < line.size() && line[i] != '}') {
    if (line[i] != '"') { ++i; continue; }
    std::string key = string_at(i);
    while (i < line.size() && line[i] != '"') ++i;
    out[key] = string_at(i);
  }
  return out;
}

class CameraSheetFixture : public ::testing::Test {
 protected:
  static inline std::filesystem::path home_;
  static void SetUpTestSuite() {
    home_ = vx::ui::testing::MakeSkinHome("client/devparams/pages");
    vx::RegisterResources(vx::ui::ClientResources());  // the built-in skin, as the client has it
    vx::ui::GlobalLangFile().Load(vx::ui::testing::GrabLanguageFile(VX_ENGLISH_FILE).c_str());
    RegisterCameraSheetTemplates();
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(home_); }

  void SetUp() override {
    ASSERT_TRUE(sim.running());
    ASSERT_NE(lib, nullptr);
    camera = Connect(sim);
    ASSERT_TRUE(camera);
    vx::ui::CDialog::SetMessageBoxHook([this](const std::u16string& text, const std::u16string&,
                                              vx::ui::UINT) {
      boxes.push_back(text);
      return box_answer;
    });
    sheet = std::make_unique<CLumoSetDlg>(nullptr, [this] { ++forgotten; });
    ASSERT_TRUE(sheet->CreatePage(nullptr));
    sheet->ShowWindow(vx::ui::SW_HIDE);
  }
  void TearDown() override {
    sheet.reset();
    vx::ui::CDialog::SetMessageBoxHook(nullptr);
    camera.reset();
  }

  std::shared_ptr<devices::CLumoDevice> Connect(vx::sim::PySimulator& s) {
    auto d = std::make_shared<devices::CLumoDevice>(*lib, host, u"gate", u"127.0.0.1",
                                                    vx::u16(s.Port()), false);
    if (d->Login(u"admin", u"secret") != 0) return nullptr;
    return d;
  }
  // As the camera object's ShowSettingsSheet has the main window do it.
  void Show(const std::shared_ptr<devices::CDevice>& d) {
    sheet->ShowForDevice(d, false);
    QApplication::processEvents();
  }
  // Shows the sheet for the camera on the page.
  template <class P>
  P& Open(int page) {
    Show(camera);
    sheet->PageBar().SelectPage(page);
    QApplication::processEvents();
    return static_cast<P&>(sheet->Page(page));
  }
  // Shows the sheet for the camera on the network page's tab of index.
  template <class P>
  P& OpenTab(int index) {
    auto& net = Open<CLumoSetNetworkDlg>(CLumoSetDlg::kNetwork);
    vx::ui::CRect r;
    EXPECT_TRUE(net.Tabs().GetItemRect(index, &r));
    QTest::mouseClick(net.Tabs().GetWidget(), Qt::LeftButton, {}, QPoint(r.CenterPoint().x, r.CenterPoint().y));
    QApplication::processEvents();
    return static_cast<P&>(net.Tab(index));
  }
  void Click(vx::ui::CWnd& dialog, int id) {
    dialog.SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(id, vx::ui::BN_CLICKED), 0);
  }
  void Store(std::string values) {
    for (char& c : values)
      if (c == '\n') c = ' ';
    ASSERT_TRUE(sim.Steer(R"({"cmd": "store", "values": )" + values + "}"));
  }
  // The log lines of a page so far.
  std::vector<std::string> Requests(const std::string& page) {
    return sim.LogWith({"\"event\": \"http\"", "\"page\": \"" + page + "\""});
  }
  // The queries of a set page, waiting until count have come.
  std::vector<Query> Queries(const std::string& page, std::size_t count) {
    std::vector<Query> out;
    for (const std::string& line :
         sim.WaitForLog({"\"event\": \"http\"", "\"page\": \"" + page + "\""}, count, 20000))
      out.push_back(ParseQuery(line));
    return out;
  }
  // Everything sent before this has reached the camera's log: one read answered after it.
  void Settle() {
    const std::size_t before = Requests("get_misc.cgi").size();
    CamMiscBlock m;
    camera->GetServerParam(kCamMisc, 0, &m, sizeof m);
    sim.WaitForLog({"\"page\": \"get_misc.cgi\""}, before + 1, 20000);
  }
  vx::ui::CComboBox* Box(vx::ui::CWnd& page, int id) {
    return static_cast<vx::ui::CComboBox*>(page.GetDlgItem(id));
  }
  std::u16string Selected(vx::ui::CWnd& page, int id) {
    auto* box = Box(page, id);
    return box && box->GetCurSel() >= 0 ? box->GetLBText(box->GetCurSel()) : std::u16string();
  }
  void Choose(vx::ui::CWnd& page, int id, const std::u16string& text) {
    auto* box = Box(page, id);
    ASSERT_NE(box, nullptr);
    int i = 0;
    while (i < box->GetCount() && box->GetLBText(i) != text) ++i;
    ASSERT_LT(i, box->GetCount()) << id;
    box->SetCurSel(i);
    page.SendMessage(vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(id, vx::ui::CBN_SELCHANGE), LPARAM(0));
  }

  vx::sim::PySimulator sim{"camera_sim.py"};
  const devices::LumoNetBinding* lib = devices::BindLumoNetClient(VX_LUMO_SDK_PATH);
  devices::testing::RecordingHost host{vx::SystemClock()};
  std::shared_ptr<devices::CLumoDevice> camera;
  std::unique_ptr<CLumoSetDlg> sheet;
  std::vector<std::u16string> boxes;
  int box_answer = vx::ui::IDYES;
  int forgotten = 0;
};

}  // namespace devparams::testing
