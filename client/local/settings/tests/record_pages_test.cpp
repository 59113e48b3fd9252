/*
 * Exercises the models behind the schedule, transfer and e-mail pages without any window. Each
 * test loads rows and stored records into a model, selects a row to fill the form, edits the form,
 * and puts it back with Setup or Copy. The resulting records are then inspected, and in the file
 * tests written through the client stores and read back by a separate Python reader, so the file
 * layout is checked by other code than that which wrote it. Selecting has to come before editing,
 * because it fills the form from the row.
 */
#include "local_settings/record_pages.h"

#include <gtest/gtest.h>

#include <cstring>

#include "command_output.h"
#include "devices/stores.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace local_settings {
namespace {

CameraRow Camera(const char* server, int channel, const char16_t* name) {
  CameraRow c;
  std::strncpy(c.server_id, server, sizeof c.server_id - 1);
  c.channel = channel;
  c.description = name;
  return c;
}

class RecordPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash matters: file names are appended directly to this folder.
    folder_ = dir_.Path() + "/";
    std::string error;
    box_ = devices::SecretBox::OpenFolder(folder_, &error);
    ASSERT_TRUE(box_) << error;
    stores_ = std::make_unique<devices::ClientStores>(folder_, box_);
  }
  // Returns the reader's text for one store file; kind tells the reader which record layout to
  // expect.
  std::string Python(const char* kind, const char* file) {
    return vx::testing::CommandOutputIfOk(std::string("python3 " VX_STORE_READER " ") + kind + " " +
                                          folder_ + file);
  }
  // Two cameras of server A, one of server B.
  std::vector<CameraRow> Cameras() {
    return {Camera("A", 0, u"a1"), Camera("A", 1, u"a2"), Camera("B", 0, u"b1")};
  }
  vx::testing::TempFolder dir_;
  std::string folder_;
  std::shared_ptr<devices::SecretBox> box_;
  std::unique_ptr<devices::ClientStores> stores_;
};

TEST_F(RecordPagesTest, ScheduleInUseRuleAndFile) {
  devices::ScheduleRecRecord stored{};
  // The channel stays 0 from the zeroed record, so this belongs to the third camera, row 2.
  std::strcpy(stored.server_id, "B");
  stored.in_use = 1;
  stored.rows[3] = {1, {{8, 0, 12, 30}, {13, 0, 18, 0}}};
  ScheduleModel m;
  m.Load(Cameras(), {stored});
  // The schedule page starts with no row selected, unlike the transfer page, which starts on row
  // 0.
  EXPECT_EQ(m.Selected(), -1);
  m.Setup();  // nothing selected: nothing happens
  EXPECT_FALSE(m.Modified());
  m.Select(2);
  EXPECT_EQ(m.form.rows[3].enabled, 1u);
  EXPECT_EQ(m.form.rows[3].ranges[0].end_minute, 30);
  // Row 0: unticked, but a time other than 00:00 keeps it in use.
  m.Select(0);
  // 08:00 to 00:00 with the row's tick off: the start hour alone is enough to keep the record in
  // use.
  m.form.rows[1].ranges[0] = {8, 0, 0, 0};
  m.Setup();
  // Row 1: everything off and 00:00: not written.
  m.Select(1);
  // An emptied form leaves the camera's record not in use, so InUseRecords passes over it and the
  // file below holds only A's channel 0 and B's channel 0.
  m.form = {};
  m.Setup();
  EXPECT_TRUE(m.Modified());
  ASSERT_TRUE(stores_->WriteScheduleRecs(m.InUseRecords()));
  const std::string out = Python("schedule", devices::kScheduleRecFile);
  // One schedule row as the reader prints it: the tick, then two time ranges. Each record has
  // eight such rows.
  const std::string zero = "[0, \"00:00-00:00\", \"00:00-00:00\"]";
  EXPECT_EQ(out, "[{\"in_use\": 1, \"id\": \"A\", \"channel\": 0, \"rows\": [" + zero +
                     ", [0, \"08:00-00:00\", \"00:00-00:00\"], " + zero + ", " + zero + ", " + zero +
                     ", " + zero + ", " + zero + ", " + zero + "], \"tail\": \"" +
                     std::string(64, '0') +
                     "\"}, {\"in_use\": 1, \"id\": \"B\", \"channel\": 0, \"rows\": [" + zero + ", " +
                     zero + ", " + zero + ", [1, \"08:00-12:30\", \"13:00-18:00\"], " + zero + ", " +
                     zero + ", " + zero + ", " + zero + "], \"tail\": \"" + std::string(64, '0') +
                     "\"}]\n");
}

// Copies from different selections and checks which of the three cameras take the form. With kAll
// no selection is needed; with kSameOwner the selected camera's server decides, so row 0 reaches
// rows 0 and 1, row 2 only itself, and no selection reaches none.
TEST_F(RecordPagesTest, CopyTargets) {
  struct Case {
    int selected;
    CopyTarget target;
    std::vector<bool> given;
  } cases[] = {
      {-1, CopyTarget::kAll, {true, true, true}},
      {-1, CopyTarget::kSameOwner, {false, false, false}},
      {0, CopyTarget::kSameOwner, {true, true, false}},
      {2, CopyTarget::kSameOwner, {false, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    ScheduleModel s;
    s.Load(Cameras(), {});
    s.Select(c.selected);
    // One tick is enough to put a record in use, which makes in_use the sign that a row took the
    // copy.
    s.form.rows[0].enabled = 1;
    s.target = c.target;
    s.Copy();
    TransModel t;
    t.Load(Cameras(), {});
    t.Select(c.selected);
    t.allow_live = true;
    t.target = c.target;
    t.Copy();
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(s.Rows()[i].record.in_use == 1, c.given[i]) << i;
      EXPECT_EQ(t.Rows()[i].record.allow_live == 1, c.given[i]) << i;
    }
    // A copy that reached no row must not mark the model as modified.
    const bool any = c.given[0] || c.given[1] || c.given[2];
    EXPECT_EQ(s.Modified(), any);
    EXPECT_EQ(t.Modified(), any);
  }
}

TEST_F(RecordPagesTest, TransSetRowsAndFile) {
  devices::TransSetRecord stored{};
  std::strcpy(stored.server_id, "A");
  // Server A with channel 1 is row 1, so row 0, selected after Load, shows the flag off.
  stored.channel = 1;
  stored.allow_params = 1;
  TransModel m;
  m.Load(Cameras(), {stored});
  EXPECT_EQ(m.Selected(), 0);
  EXPECT_FALSE(m.allow_params);
  m.Select(1);
  EXPECT_TRUE(m.allow_params);
  m.allow_live = true;
  m.Setup();
  ASSERT_TRUE(stores_->WriteTransSets(m.Records()));
  // The params flag comes from the stored record and the live flag from the edit, so Setup has
  // kept the one while adding the other. The two cameras with both flags off are not in the file.
  EXPECT_EQ(Python("trans", devices::kTransSetFile),
            "[{\"id\": \"A\", \"channel\": 1, \"params\": 1, \"live\": 1, \"tail\": \"" +
                std::string(64, '0') + "\"}]\n");
  // Without cameras there is no row the flags could apply to.
  TransModel none;
  none.Load({}, {});
  EXPECT_FALSE(none.FlagsEnabled());
}

TEST_F(RecordPagesTest, EmailTextsBitsSecurityPortAndPassword) {
  ServerRow a, b, c;
  std::strcpy(a.server_id, "A");
  std::strcpy(b.server_id, "B");
  std::strcpy(c.server_id, "C");
  // For e-mail the owner is the group and not the server: A and B share one, C stands apart.
  a.group = b.group = u"east";
  c.group = u"west";
  devices::EmailSetRecord stored{};
  std::strcpy(stored.server_id, "B");
  devices::SetFieldText(stored.smtp_server, 32, u"mail.example");
  stores_->SetPassword(stored, u"kept-pw");
  EmailModel m(*stores_);
  m.Load({a, b, c}, {stored});
  m.Select(1);
  EXPECT_EQ(m.form.smtp_server, u"mail.example");
  EXPECT_TRUE(m.form.password.empty()) << "a stored password reached the form";
  EXPECT_EQ(m.TestPassword(), u"kept-pw");
  // 31 characters stay; an emoji on the boundary goes whole.
  m.form.title = std::u16string(30, u'x') + u"😀tail";
  m.form.content = u"é😀";
  m.form.copy = std::u16string(40, u'c');
  // Five bits are set but the file shows 15: only the low four are kept.
  m.form.events = 0x1F;
  m.form.security = devices::kMailStartTlsRequired;
  m.form.port = 587;
  m.target = CopyTarget::kSameOwner;
  m.Copy();
  auto records = m.Records();
  // The form's password was left empty, which keeps the stored one through the copy.
  EXPECT_EQ(stores_->Password(records[1]), u"kept-pw");
  EXPECT_EQ(devices::FieldText(records[0].smtp_server, 32), u"mail.example");
  EXPECT_EQ(records[2].events, 0u) << "another group took the form";
  ASSERT_TRUE(stores_->WriteEmailSets(records));
  const std::string out = Python("email", devices::kEmailSetFile);
  const std::string expected_a =
      "{\"id\": \"A\", \"smtp\": \"mail.example\", \"sender\": \"\", \"user\": \"\", \"recipient\": \"\", "
      "\"cc\": \"" + std::string(31, 'c') + "\", \"title\": \"" + std::string(30, 'x') +
      "\", \"content\": \"é😀\", \"events\": 15, \"security\": 1, \"port\": 587, \"rest\": \"" +
      std::string(188, '0') + "\"}";
  // Only A's entry is compared, as the row that got its contents purely from the copy.
  EXPECT_NE(out.find(expected_a), std::string::npos) << out;
}

}  // namespace
}  // namespace local_settings
