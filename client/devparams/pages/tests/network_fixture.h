// The network page over the simulated device: the golden records of vexaparams.py, the page
// and its tabs, and the blocks each set sent.
#pragma once

#include <QTest>
#include <cstdio>
#include <cstring>
#include <map>

#include "network_page.h"
#include "sheet_fixture.h"
#include "vx/ui/ip_address.h"

namespace devparams::testing {

// vexaparams.py's golden records of the network page and the account table, by record name.
inline const std::map<std::string, std::string>& NetworkGolden() {
  static const std::map<std::string, std::string> blocks = [] {
    std::map<std::string, std::string> out;
    FILE* p = ::popen((std::string(vx::sim::PythonInterpreter()) + " " + vx::sim::ToolPath("vexaparams.py") +
                       " network").c_str(), "r");
    if (!p) return out;
    char line[8192];
    while (std::fgets(line, sizeof line, p)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      const auto eq = s.find('=');
      if (eq != std::string::npos) out[s.substr(0, eq)] = vx::sim::FromHex(s.substr(eq + 1));
    }
    ::pclose(p);
    return out;
  }();
  return blocks;
}

template <typename T>
T GoldenRecord(const std::string& name) {
  T r{};
  const std::string& bytes = NetworkGolden().at(name);
  EXPECT_EQ(bytes.size(), sizeof r) << name;
  std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
  return r;
}

inline std::string HexOf(const void* data, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const vx::u8*>(data);
  for (std::size_t i = 0; i < n; ++i) out += {digits[p[i] >> 4], digits[p[i] & 15]};
  return out;
}
template <typename T>
std::string HexOf(const T& record) {
  return HexOf(&record, sizeof record);
}

class NetworkFixture : public SheetFixture {
 protected:
  void SetUp() override {
    SheetFixture::SetUp();
    ASSERT_EQ(NetworkGolden().size(), 11u);
  }
  void Profile(const std::string& name) {
    ASSERT_TRUE(sim.Steer(R"({"cmd":"params","profile":")" + name + R"("})"));
  }
  // The sheet shown for the device with the network page current.
  void OpenNetwork(const std::shared_ptr<devices::CDevice>& d) {
    Show(d);
    sheet->PageBar().SelectPage(1);
    QApplication::processEvents();
  }
  CVexaSetNetworkDlg& Net() { return static_cast<CVexaSetNetworkDlg&>(sheet->Page(1)); }
  std::vector<std::u16string> TabTitles() {
    std::vector<std::u16string> t;
    for (int i = 0; i < Net().Tabs().GetItemCount(); ++i) t.push_back(Net().Tabs().GetItemText(i));
    return t;
  }
  void ClickTab(int index) {
    vx::ui::CRect r;
    ASSERT_TRUE(Net().Tabs().GetItemRect(index, &r));
    QTest::mouseClick(Net().Tabs().GetWidget(), Qt::LeftButton, {}, QPoint(r.CenterPoint().x, r.CenterPoint().y));
    QApplication::processEvents();
  }
  // Shows the tab of the title.
  void OpenTab(const std::u16string& title) {
    const auto titles = TabTitles();
    for (std::size_t i = 0; i < titles.size(); ++i)
      if (titles[i] == title) return ClickTab(int(i));
    ADD_FAILURE() << "no tab";
  }
  // The data of every set of the code since the mark, as hex.
  std::vector<std::string> Sent(vx::u32 code) {
    std::vector<std::string> out;
    for (const std::string& line : Since({"\"event\":\"param_set\"", Code(code) + ","}))
      out.push_back(vx::sim::JsonString(line, "data"));
    return out;
  }
  int Gets(vx::u32 code) { return int(sim.LogWith({"\"event\":\"param_get\"", Code(code) + ","}).size()); }
  vx::ui::CIPAddressCtrl& Ip(vx::ui::CWnd& page, int id) {
    return *static_cast<vx::ui::CIPAddressCtrl*>(page.GetDlgItem(id));
  }
 public:
  void SetIp(vx::ui::CWnd& page, int id, const char16_t* text) { Ip(page, id).SetWindowText(text); }
};

}  // namespace devparams::testing
