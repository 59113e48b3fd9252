// The alarm and schedule pages over the simulated device: records seeded per channel, devices
// of given counts, a page opened by its place in the sheet, the sets devsim logged.
#pragma once

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <string>
#include <vector>

#include "link_pages.h"
#include "probe_pages.h"
#include "schedule_pages.h"
#include "sheet_fixture.h"
#include "vx/ui/common_controls.h"

namespace devparams::testing {

using namespace alarm_ids;
using vx::ui::BST_CHECKED;
using vx::ui::BST_UNCHECKED;
using vx::ui::FALSE;
using vx::ui::TRUE;

enum PageIndex { kMotion = 5, kVideoLoss = 6, kInput = 7, kOutput = 8, kRecordOptions = 10,
                 kScheduledRecording = 11, kScheduledSnapshot = 12 };

inline std::string Hex(const void* data, std::size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  const auto* p = static_cast<const vx::u8*>(data);
  for (std::size_t i = 0; i < n; ++i) out += {digits[p[i] >> 4], digits[p[i] & 15]};
  return out;
}

inline QJsonObject Json(const std::string& line) {
  return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
}
// The logged table's row: enabled, then its eight time bytes.
inline std::vector<int> Row(const QJsonObject& set, int row) {
  const QJsonArray r = set["table"].toArray()[row].toArray();
  std::vector<int> out{r[0].toInt()};
  for (const auto& v : r[1].toArray()) out.push_back(v.toInt());
  return out;
}

inline TimeTable Table() {
  TimeTable t{};
  for (int i = 0; i < 8; ++i) {
    t.rows[i].enabled = i % 3 == 0;
    t.rows[i].ranges[0] = {vx::u8(i + 1), vx::u8(5 * i), vx::u8(i + 2), vx::u8(7 * i)};
    t.rows[i].ranges[1] = {vx::u8(i + 10), vx::u8(3 * i), vx::u8(i + 12), vx::u8(59 - i)};
  }
  return t;
}

inline AlarmLinkRecord Link(vx::u32 destination) {
  AlarmLinkRecord r{};
  r.linkage = {0b0011, 11, 0b0101, 12, 0b0100, 13, 0, destination};
  r.table = Table();
  std::memcpy(r.unused128, "\xd1\xd2\xd3\xd4", 4);
  return r;
}

// Mouse input as the window system delivers it: to the widget under the point (a ring's
// inside is not the ring's), or to the widget already pressed.
inline QWidget* MouseAt(vx::ui::CWnd& top, QEvent::Type type, QPoint global, Qt::MouseButton button,
                 QWidget* pressed = nullptr) {
  QWidget* window = top.GetWidget()->window();
  QWidget* under = pressed ? pressed : window->childAt(window->mapFromGlobal(global));
  if (!under) under = window;
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, under->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : button, held,
                Qt::NoModifier);
  QApplication::sendEvent(under, &e);
  return under;
}

class AlarmPages : public SheetFixture {
 protected:
  template <typename T>
  void Seed(vx::u32 code, int channel, const T& record) {
    ASSERT_TRUE(sim.Steer(R"({"cmd":"params","blocks":{")" + std::to_string(code) + "/" +
                          std::to_string(channel) + R"(":")" + Hex(&record, sizeof record) + R"("}})"));
  }
  // A device of these counts, logged in anew (the library keeps the login's information).
  void Counts(int channels, int inputs, int outputs, int kind = 3) {
    ASSERT_TRUE(sim.Steer(R"({"cmd":"set","channels":)" + std::to_string(channels) +
                          R"(,"alarm_inputs":)" + std::to_string(inputs) + R"(,"alarm_outputs":)" +
                          std::to_string(outputs) + R"(,"device_type":)" + std::to_string(kind) + "}"));
    device = Connect();
    ASSERT_TRUE(device);
  }
  template <typename T>
  T& Open(int index) {
    if (sheet->Device() != device) Show(device);
    CDevParamPage& page = sheet->Page(index);
    const std::u16string title = vx::ui::GetLangText(vx::u32(page.TitleString()));
    const auto titles = Titles();
    for (int i = 0; i < int(titles.size()); ++i)
      if (titles[std::size_t(i)] == title) sheet->PageBar().SelectPage(i);
    QApplication::processEvents();
    EXPECT_EQ(sheet->PageBar().GetCurrentPage(), &page);
    return static_cast<T&>(page);
  }
  QJsonObject LastSet(vx::u32 code) {
    const auto sets = Sets(code);
    return sets.empty() ? QJsonObject() : Json(sets.back());
  }
  std::size_t Gets(vx::u32 code) { return sim.LogWith({"\"event\":\"param_get\"", Code(code) + ","}).size(); }
  // Shown on its page (the page itself may be hidden).
  static bool Visible(vx::ui::CWnd& page, int id) { return page.GetDlgItem(id)->GetStyle() & vx::ui::WS_VISIBLE; }
  static bool Enabled(vx::ui::CWnd& page, int id) { return page.GetDlgItem(id)->IsWindowEnabled(); }
  static void Spin(vx::ui::CWnd& page, int id, bool up) {
    static_cast<vx::ui::CSpinButtonCtrl*>(page.GetDlgItem(id))->Step(up);
  }
};

}  // namespace devparams::testing
