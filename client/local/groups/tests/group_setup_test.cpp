// The group setup's rules over a tree, and the store OK writes, read back by Python's struct.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "command_output.h"
#include "devices/stores.h"
#include "local_groups/group_setup.h"
#include "temp_folder.h"
#include "vx/code_page.h"

namespace local_groups {
namespace {

using devices::FieldText;

// Each test builds its own fixture, so ids, group names and the store folder start afresh. The id
// callback captures this, so a fixture must stay where it was built; a copy would still count on
// the old one's ids.
struct Fixture {
  Fixture()
      : box(devices::OpenStoresKey(folder.Path() + "/", &error)), stores(folder.Path() + "/", box),
        setup(tree, stores, u"camera", u"group", [this](char id[devices::kIdSize]) {
          char text[devices::kIdSize + 1];
          // Pads the counter with zeros to 32 digits, so the first id ends in 01 and the next in
          // 02. The extra byte takes the terminating null, which the copy into id leaves out. The
          // store test relies on these endings.
          std::snprintf(text, sizeof text, "%032d", ++ids);
          std::memcpy(id, text, devices::kIdSize);
        }) {}
  // A null parent lists the top level, that is, the groups.
  std::vector<std::u16string> Texts(const Node* parent) {
    std::vector<std::u16string> out;
    for (const auto& c : parent ? parent->children : tree.Roots()) out.push_back(c->text);
    return out;
  }
  ServerForm Form(const std::u16string& name, const std::u16string& address, int port = 4000, int channels = 1) {
    ServerForm f;
    f.name = name, f.address = address, f.port = port, f.channels = channels;
    f.user = u"admin", f.password = u"secret";
    return f;
  }
  // Appends to the group and expects the form to be accepted. The check does not end the test, so
  // pass only valid forms: a refused one gives back null.
  Node* Server(Node* group, const ServerForm& f) {
    Check check;
    Node* s = setup.AddServer(group, f, false, &check);
    EXPECT_EQ(0, check.message);
    return s;
  }
  // Members are built in this order, whatever the constructor's list says: folder and error have
  // to exist before box, which uses both, and tree and stores before setup.
  int ids = 0;
  vx::testing::TempFolder folder;
  std::string error;
  std::shared_ptr<devices::SecretBox> box;
  devices::ClientStores stores;
  ServerTree tree;
  GroupSetup setup;
};

TEST(GroupSetupRules, TheCameraFormKeepsNamesApartWithinItsServer) {
  Fixture f;
  Node* group = f.setup.AddGroup();
  // Two channels give this server camera01 and camera02, so the second name is taken for its first
  // camera.
  Node* a = f.Server(group, f.Form(u"a", u"10.0.0.1", 4000, 2));
  Node* b = f.Server(group, f.Form(u"b", u"10.0.0.2", 4000, 1));
  Node* camera = a->children[0].get();
  CameraForm form = CameraFormOf(*camera);
  EXPECT_EQ(u"camera01", form.name);
  EXPECT_EQ(1, form.channel);
  EXPECT_FALSE(form.audio_shown);  // the device family
  form.name = u"";
  // An empty name gives 192 and a sibling's name 193; either way the camera keeps its text.
  EXPECT_EQ(192, f.setup.ModifyCamera(camera, form));
  form.name = u"camera02";
  EXPECT_EQ(193, f.setup.ModifyCamera(camera, form));
  EXPECT_EQ(u"camera01", camera->text);
  // Another server's camera may have the name; the form's other fields go in with it.
  form.name = FieldText(b->children[0]->record.name, 18);
  form.transport = 2;
  form.prohibited = true;
  form.audio = true;  // not shown: not taken
  EXPECT_EQ(0, f.setup.ModifyCamera(camera, form));
  EXPECT_EQ(u"camera01", camera->text);
  EXPECT_EQ(2u, camera->record.transport);
  EXPECT_EQ(1u, camera->record.disabled);
  EXPECT_EQ(0u, camera->record.channel_audio);
  EXPECT_TRUE(f.setup.Modified());
  // Audio is offered by family, so the server is switched to the camera family first. The camera
  // form has to be read again afterwards, because audio_shown was filled in when the earlier form
  // was made.
  ServerForm lumo = FormOf(*b, f.stores);
  lumo.type = kCameraFamily;
  Check check;
  ASSERT_TRUE(f.setup.ModifyServer(b, lumo, &check));
  form = CameraFormOf(*b->children[0]);
  EXPECT_TRUE(form.audio_shown);
  form.audio = true;
  form.name = u"gate";
  EXPECT_EQ(0, f.setup.ModifyCamera(b->children[0].get(), form));
  EXPECT_EQ(1u, b->children[0]->record.channel_audio);
  EXPECT_EQ(u"gate", b->children[0]->text);
}

TEST(GroupSetupRules, CamerasFollowTheChannelCount) {
  Fixture f;
  Node* group = f.setup.AddGroup();
  Node* server = f.Server(group, f.Form(u"dvr", u"10.0.0.1", 4000, 4));
  EXPECT_EQ((std::vector<std::u16string>{u"camera01", u"camera02", u"camera03", u"camera04"}), f.Texts(server));
  // Names count from 1 but channels from 0: camera01 is channel 0. Each camera also carries its
  // server's id as parent and a copy of its address.
  for (int n = 0; n < 4; ++n) {
    const ServerRecord& c = server->children[std::size_t(n)]->record;
    EXPECT_EQ(n, c.channel);
    EXPECT_EQ(0, std::memcmp(c.parent_id, server->record.id, devices::kIdSize));
    EXPECT_EQ(u"10.0.0.1", FieldText(c.address, 32));
  }
  // The second camera's own settings stay through the changes.
  server->children[1]->record.transport = 2;
  Check check;
  // A camera node is passed here, yet its server is the one modified. Going from 4 channels to 2
  // drops cameras from the end.
  ASSERT_TRUE(f.setup.ModifyServer(server->children[0].get(), f.Form(u"dvr", u"10.0.0.1", 4000, 2), &check));
  EXPECT_EQ((std::vector<std::u16string>{u"camera01", u"camera02"}), f.Texts(server));
  // Growing from 2 to 3 adds only camera03, with default settings; camera02 is not rebuilt, so its
  // transport of 2 survives.
  ASSERT_TRUE(f.setup.ModifyServer(server, f.Form(u"dvr", u"10.0.0.1", 4000, 3), &check));
  EXPECT_EQ((std::vector<std::u16string>{u"camera01", u"camera02", u"camera03"}), f.Texts(server));
  EXPECT_EQ(2u, server->children[1]->record.transport);
  EXPECT_EQ(0u, server->children[2]->record.transport);
  // In a server's record channel holds the number of channels, while in a camera's it is the
  // zero-based index.
  EXPECT_EQ(3, server->record.channel);
}

TEST(GroupSetupRules, TheFormsChecks) {
  Fixture f;
  Node* group = f.setup.AddGroup();
  Node* first = f.Server(group, f.Form(u"dvr", u"10.0.0.1"));
  struct Case {
    const char* what;
    ServerForm form;
    // The node being edited, left out of the search for duplicates; null stands for a new server.
    const Node* self;
    int message;
    Field field;
  };
  // Same address and port as the first server, which only reverse connect makes acceptable.
  ServerForm reverse = f.Form(u"other", u"10.0.0.1");
  reverse.reverse_connect = true;
  ServerForm no_address = f.Form(u"nowhere", u"");
  ServerForm reverse_no_address = no_address;
  reverse_no_address.reverse_connect = true;
  const Case cases[] = {
      {"empty name", f.Form(u"", u"10.0.0.2"), nullptr, 186, Field::kName},
      {"a name taken", f.Form(u"dvr", u"10.0.0.2"), nullptr, 187, Field::kName},
      {"its own name", f.Form(u"dvr", u"10.0.0.2"), first, 0, Field::kNone},
      {"no address", no_address, nullptr, 196, Field::kAddress},
      {"reverse needs none", reverse_no_address, nullptr, 0, Field::kNone},
      {"address and port taken", f.Form(u"other", u"10.0.0.1"), nullptr, 187, Field::kAddress},
      {"another port", f.Form(u"other", u"10.0.0.1", 4001), nullptr, 0, Field::kNone},
      {"reverse connect", reverse, nullptr, 0, Field::kNone},
      {"no port", f.Form(u"other", u"10.0.0.3", -1), nullptr, 977, Field::kPort},
      {"a port over 65535", f.Form(u"other", u"10.0.0.3", 65536), nullptr, 977, Field::kPort},
      {"no channel", f.Form(u"other", u"10.0.0.3", 4000, 0), nullptr, 197, Field::kChannels},
      {"17 channels", f.Form(u"other", u"10.0.0.3", 4000, 17), nullptr, 197, Field::kChannels},
  };
  // Validate only judges the form and adds nothing, so the cases do not affect one another.
  for (const Case& c : cases) {
    const Check check = f.setup.Validate(c.form, c.self);
    EXPECT_EQ(c.message, check.message) << c.what;
    EXPECT_EQ(c.field, check.field) << c.what;
  }
  // A refused add changes nothing.
  Check check;
  EXPECT_EQ(nullptr, f.setup.AddServer(group, f.Form(u"dvr", u"10.0.0.9"), false, &check));
  EXPECT_EQ(187, check.message);
  EXPECT_EQ(1u, group->children.size());
  // Dialling in from any address stays off without reverse connect.
  ServerForm any = f.Form(u"any", u"10.0.0.4");
  any.dial_in_any = true;
  EXPECT_EQ(0u, f.Server(group, any)->record.dial_in_any);
  // With reverse connect the dial-in flag is kept, but the relay flag is dropped even though the
  // form sets it.
  reverse.dial_in_any = true;
  reverse.via_relay = true;
  Node* back = f.Server(group, reverse);
  EXPECT_EQ(1u, back->record.dial_in_any);
  EXPECT_EQ(0u, back->record.via_relay);
  // Insert goes right before the selected server.
  Node* inserted = f.setup.AddServer(first, f.Form(u"front", u"10.0.0.5"), true, &check);
  ASSERT_NE(nullptr, inserted);
  EXPECT_EQ((std::vector<std::u16string>{u"front", u"dvr", u"any", u"other"}), f.Texts(group));
}

TEST(GroupSetupRules, GroupNames) {
  Fixture f;
  Node* a = f.setup.AddGroup();
  Node* b = f.setup.AddGroup();
  EXPECT_EQ((std::vector<std::u16string>{u"group001", u"group002"}), f.Texts(nullptr));
  // Renaming frees group001, which the next added group then takes.
  EXPECT_EQ(0, f.setup.RenameGroup(a, u"north"));
  EXPECT_EQ(u"group001", f.setup.AddGroup(b)->text);  // the first free number, before b
  EXPECT_EQ((std::vector<std::u16string>{u"north", u"group001", u"group002"}), f.Texts(nullptr));
  EXPECT_EQ(185, f.setup.RenameGroup(b, u"north"));
  // An empty name is no error: the call returns 0 and the group keeps its old name.
  EXPECT_EQ(0, f.setup.RenameGroup(b, u""));
  EXPECT_EQ(u"group002", b->text);
}

TEST(GroupSetupRules, WhereADragLands) {
  struct Case {
    const char* what;
    // Dragged and target are keys of the nodes map built in the loop: g1, s1 or s1/camera01.
    const char* dragged;
    const char* target;
    bool allowed;
    std::vector<std::u16string> g1, g2, top;
  };
  const std::vector<std::u16string> top = {u"group001", u"group002", u"group003"};
  const Case cases[] = {
      {"a camera", "s1/camera01", "g1", false, {u"s1", u"s2", u"s3"}, {u"s4"}, top},
      {"a server on a camera", "s1", "s1/camera01", false, {u"s1", u"s2", u"s3"}, {u"s4"}, top},
      {"a group on a server", "g1", "s4", false, {u"s1", u"s2", u"s3"}, {u"s4"}, top},
      {"a group down", "g1", "g2", true, {u"s1", u"s2", u"s3"}, {u"s4"}, {u"group002", u"group001", u"group003"}},
      {"a group up", "g3", "g2", true, {u"s1", u"s2", u"s3"}, {u"s4"}, {u"group001", u"group003", u"group002"}},
      {"a server on a group", "s1", "g2", true, {u"s2", u"s3"}, {u"s4", u"s1"}, top},
      {"a server down", "s1", "s2", true, {u"s2", u"s1", u"s3"}, {u"s4"}, top},
      {"a server up", "s3", "s2", true, {u"s1", u"s3", u"s2"}, {u"s4"}, top},
      {"to another group", "s4", "s2", true, {u"s1", u"s4", u"s2", u"s3"}, {}, top},
  };
  // A drop changes the tree, so each case gets a new one: s1 to s3 in the first group, s4 in the
  // second and the third empty.
  for (const Case& c : cases) {
    Fixture f;
    Node* g[3] = {f.setup.AddGroup(), f.setup.AddGroup(), f.setup.AddGroup()};
    std::map<std::string, Node*> nodes = {{"g1", g[0]}, {"g2", g[1]}, {"g3", g[2]}};
    for (int n = 1; n <= 4; ++n) {
      const std::string name = "s" + std::to_string(n);
      Node* s = f.Server(n < 4 ? g[0] : g[1], f.Form(vx::Utf8ToWide(name), u"10.0.0." + vx::Utf8ToWide(std::to_string(n))));
      nodes[name] = s;
      nodes[name + "/camera01"] = s->children[0].get();
    }
    // Looking up an unknown key would yield a null node, so the table's spellings must match the
    // keys made above.
    Node* dragged = nodes[c.dragged];
    // Among siblings, a node dragged down lands after its target and one dragged up lands before
    // it: s1 on s2 gives s2, s1, s3, but s3 on s2 gives s1, s3, s2. From another group it lands
    // before the target server, and dropped on a group it goes to the end.
    EXPECT_EQ(c.allowed, f.setup.Drop(dragged, nodes[c.target])) << c.what;
    EXPECT_EQ(c.g1, f.Texts(g[0])) << c.what;
    EXPECT_EQ(c.g2, f.Texts(g[1])) << c.what;
    EXPECT_EQ(c.top, f.Texts(nullptr)) << c.what;
    // A moved server's record must name its new group, since the saved file expresses the tree
    // through parent ids. A group has no parent to compare.
    if (c.allowed && dragged->parent) {
      EXPECT_EQ(0, std::memcmp(dragged->record.parent_id, dragged->parent->record.id, devices::kIdSize)) << c.what;
    }
  }
}

TEST(GroupSetupStore, WhatOkWritesReadsBackByStruct) {
  Fixture f;
  ASSERT_NE(nullptr, f.box) << f.error;
  Node* group = f.setup.AddGroup();
  Node* server = f.Server(group, f.Form(u"dvr", u"10.0.0.1", 4000, 2));
  EXPECT_EQ(u"secret", FormOf(*server, f.stores).password);
  // The password is also readable through a camera's record, not just its server's.
  EXPECT_EQ(u"secret", f.stores.Password(server->children[1]->record));
  ASSERT_TRUE(devices::SaveServerGroup(f.stores, f.tree));
  vx::testing::TempFolder folder;
  // The script repeats the record layout on its own, so a changed field offset shows up here.
  // Records are 468 bytes, little-endian: kind at 0, id at 4, parent id at 36, a name of 18 UTF-16
  // units at 68 and channel at 174. The last column tells whether the password stands in plain
  // UTF-16 in bytes 216 to 252.
  const std::string script = R"(
import struct, sys
data = open(sys.argv[1], "rb").read()
for n in range(len(data) // 468):
    r = data[n * 468:(n + 1) * 468]
    kind, = struct.unpack_from("<I", r, 0)
    name = r[68:104].decode("utf-16-le").split("\0")[0]
    channel, = struct.unpack_from("<H", r, 174)
    parent = r[36:68].rstrip(b"\0").decode()[-2:] or "-"
    clear = "secret".encode("utf-16-le") in r[216:252]
    print(kind, name, channel, parent, r[4:36].decode()[-2:], clear)
)";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(folder.File("read.py")) << script;
  // Parents come before their children. The second row reads: kind 1, dvr, 2 channels, parent 01,
  // own id 02, password not in plain text.
  EXPECT_EQ("0 group001 0 - 01 False\n1 dvr 2 01 02 False\n2 camera01 0 02 03 False\n2 camera02 1 02 04 False\n",
            vx::testing::CommandOutputIfOk("python3 " + folder.File("read.py") + " " + f.stores.PathOf("ServerGroup.cfg")));
}

}  // namespace
}  // namespace local_groups
