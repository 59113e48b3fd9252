// The camera sheet and its pages against camera_sim through the camera object.
#include <gtest/gtest.h>

#include "camera_fixture.h"
#include "lumo_pages.h"

namespace devparams::testing {
namespace {

using T = CLumoSetTerminalDlg;
using U = CLumoSetUserDlg;

TEST_F(CameraSheetFixture, TheSheetHasSevenPagesAndKeepsItsNotice) {
  Show(camera);
  ASSERT_EQ(sheet->PageBar().GetPageCount(), int(CLumoSetDlg::kPages));
  EXPECT_EQ(sheet->PageBar().Button(0)->GetWindowText(), u"DEVICE");
  EXPECT_EQ(sheet->PageBar().Button(6)->GetWindowText(), u"MAINTENANCE");
  EXPECT_FALSE(sheet->GetDlgItem(kSaveButton)->IsWindowVisible());
  T& page = Open<T>(CLumoSetDlg::kTerminal);
  Click(page, T::kApplyBaud);
  Queries("set_decoder.cgi", 1);
  EXPECT_EQ(sheet->NoticeText(), u"No changes need to save.");
  sheet->OnCancel();
  EXPECT_FALSE(sheet->IsWindowVisible());
  EXPECT_EQ(forgotten, 1);
}

TEST_F(CameraSheetFixture, TerminalShowsCodesAsSpeedsAndSendsTheChosenValues) {
  Store(R"({"decoder_baud": 13, "ptz_center_onstart": 1, "ptz_patrol_rate": 6,
            "ptz_patrol_up_rate": 7, "ptz_patrol_down_rate": 20, "ptz_patrol_left_rate": 2,
            "ptz_patrol_right_rate": 6})");
  T& page = Open<T>(CLumoSetDlg::kTerminal);
  EXPECT_EQ(Selected(page, T::kBaud), u"9600");
  EXPECT_EQ(Selected(page, T::kSpeeds[0]), u"3");
  // 7 is no doubled entry: the list shows nothing, and sends what the camera holds.
  EXPECT_EQ(Selected(page, T::kSpeeds[1]), u"");
  EXPECT_EQ(Selected(page, T::kSpeeds[2]), u"10");
  EXPECT_EQ(Selected(page, T::kSpeeds[4]), u"6");
  EXPECT_EQ(page.IsDlgButtonChecked(T::kCenter), vx::ui::BST_CHECKED);

  Choose(page, T::kBaud, u"115200");
  Click(page, T::kApplyBaud);
  EXPECT_EQ(Queries("set_decoder.cgi", 1).back(), (Query{{"baud", "4098"}}));

  Click(page, T::kApplyPtz);
  EXPECT_EQ(Queries("set_misc.cgi", 1).back(),
            (Query{{"ptz_center_onstart", "1"}, {"ptz_patrol_rate", "6"}, {"ptz_patrol_up_rate", "7"},
                   {"ptz_patrol_down_rate", "20"}, {"ptz_patrol_left_rate", "2"},
                   {"ptz_patrol_right_rate", "6"}}));
  for (int id : T::kSpeeds) Choose(page, id, u"1");
  Click(page, T::kApplyPtz);
  EXPECT_EQ(Queries("set_misc.cgi", 2).back(),
            (Query{{"ptz_center_onstart", "1"}, {"ptz_patrol_rate", "2"}, {"ptz_patrol_up_rate", "2"},
                   {"ptz_patrol_down_rate", "2"}, {"ptz_patrol_left_rate", "2"},
                   {"ptz_patrol_right_rate", "1"}}));
}

TEST_F(CameraSheetFixture, UsersGoWholeCutOnACharacterAndNeedAnAdministrator) {
  std::string values = "{";
  for (int n = 1; n <= 8; ++n)
    values += (n > 1 ? ", " : "") + std::string("\"user") + std::to_string(n) + "_name\": \"u" +
              std::to_string(n) + "\", \"user" + std::to_string(n) + "_pwd\": \"p" + std::to_string(n) +
              "\", \"user" + std::to_string(n) + "_pri\": " + std::to_string(n == 1 ? 2 : n % 2);
  Store(values + ", \"user8_pri\": 9}");
  U& page = Open<U>(CLumoSetDlg::kUser);
  EXPECT_EQ(page.GetDlgItemText(U::kRows[0].name), u"u1");
  EXPECT_EQ(Selected(page, U::kRows[0].group), u"Administrator");
  EXPECT_EQ(Selected(page, U::kRows[1].group), u"Guest");
  EXPECT_EQ(Selected(page, U::kRows[7].group), u"");

  // An empty name goes with its password and group; 40 characters are cut to 31 bytes, on a
  // whole character; a row without a group keeps the camera's.
  page.SetDlgItemText(U::kRows[2].name, u"");
  page.SetDlgItemText(U::kRows[3].name, std::u16string(30, u'a') + u"\u4e2d" + std::u16string(9, u'b'));
  page.SetDlgItemText(U::kRows[4].name, std::u16string(40, u'c'));
  Click(page, U::kApply);
  Query q = Queries("set_users.cgi", 1).back();
  EXPECT_EQ(q["user1"], "u1");
  EXPECT_EQ(q["pri1"], "2");
  EXPECT_EQ(q["user3"], "");
  EXPECT_EQ(q["pwd3"], "p3");
  EXPECT_EQ(q["pri3"], "1");
  EXPECT_EQ(q["user4"], std::string(30, 'a'));
  EXPECT_EQ(q["user5"], std::string(31, 'c'));
  EXPECT_EQ(q["pri8"], "9");
  EXPECT_EQ(q.size(), 24u);

  // No administrator with a name and a password: refused, nothing sent.
  page.SetDlgItemText(U::kRows[0].password, u"");
  Click(page, U::kApply);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], vx::ui::GetLangText(976));
  Settle();
  EXPECT_EQ(Requests("set_users.cgi").size(), 1u);
}

}  // namespace
}  // namespace devparams::testing
