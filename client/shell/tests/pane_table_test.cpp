// The wall's table without the main window: the layouts' pane places, one pane over the wall,
// the selection, assignments and their look-ups, WindowSetting.cfg read and written, and the
// panes after the tree was filled again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "pane_table.h"

namespace shell {
namespace {

std::array<char, 32> Id(const char* text) {
  std::array<char, 32> id{};
  std::strncpy(id.data(), text, id.size());
  return id;
}

// A camera of the server, as the tree holds it.
struct Camera {
  Node node;
  Camera(const char* server, int channel, vx::u32 transport = 0) {
    node.record.kind = devices::kKindChannel;
    std::memcpy(node.record.parent_id, Id(server).data(), 32);
    std::memcpy(node.record.id, Id("camera").data(), 32);
    node.record.channel = vx::u16(channel);
    node.record.transport = transport;
  }
};

TEST(PaneTable, EachLayoutPlacesItsPanesAndHidesTheRest) {
  const PaneRect wall{100, 50, 1600, 900};
  struct Case {
    int count, shown;
  } const cases[] = {{1, 1}, {4, 4}, {9, 9}, {16, 16}, {25, 25}, {36, 36}, {7, 36}, {0, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    PaneTable table;
    table.SetCount(c.count);
    const auto places = table.Arrange(wall);
    const auto rects = WallPaneRects(wall.x, wall.y, wall.width, wall.height, c.shown);
    for (int i = 0; i < kPanes; ++i) {
      if (i < c.shown) {
        ASSERT_TRUE(places[std::size_t(i)].has_value()) << i;
        EXPECT_EQ(*places[std::size_t(i)], rects[std::size_t(i)]) << i;
      } else {
        EXPECT_FALSE(places[std::size_t(i)].has_value()) << i;
      }
    }
    // A count that is no layout becomes the one it shows.
    EXPECT_EQ(table.Count(), c.shown);
  }
}

TEST(PaneTable, OnePaneOverTheWallKeepsItsSelectionAndTheLayoutsCount) {
  PaneTable table;
  table.SetCount(9);
  ASSERT_TRUE(table.Select(5));
  table.SetSinglePane(true);
  EXPECT_FALSE(table.Select(2));  // the pane over the wall stays selected
  const auto places = table.Arrange({0, 0, 800, 600});
  for (int i = 0; i < kPanes; ++i)
    EXPECT_EQ(places[std::size_t(i)].has_value(), i == 5) << i;
  EXPECT_EQ(*places[5], (PaneRect{2, 2, 796, 596}));
  EXPECT_EQ(table.Count(), 9);
  // A new layout ends it; a selection past the layout gives way to the first pane.
  table.SetCount(4);
  EXPECT_FALSE(table.SinglePane());
  table.Arrange({0, 0, 800, 600});
  EXPECT_EQ(table.Selected(), 0);
}

TEST(PaneTable, SelectionStaysWithinTheWall) {
  PaneTable table;
  EXPECT_FALSE(table.Select(-1));
  EXPECT_FALSE(table.Select(kPanes));
  EXPECT_FALSE(table.Select(0));  // already selected
  EXPECT_TRUE(table.Select(kPanes - 1));
  EXPECT_EQ(table.Selected(), kPanes - 1);
}

TEST(PaneTable, AnAssignmentStartsAfreshAndIsFoundByNodeAndChannel) {
  PaneTable table;
  Camera north2("north", 2, 1);
  PaneEntry& e = table.At(3);
  e.talk = e.sound = e.open = true;
  e.display = 9;
  e.slot = std::make_shared<std::atomic<devices::DisplayId>>(9);
  table.Assign(3, &north2.node);
  EXPECT_EQ(e.server_id, Id("north"));
  EXPECT_EQ(e.channel, 2);
  EXPECT_EQ(e.node, &north2.node);
  EXPECT_FALSE(e.talk || e.sound || e.open);
  EXPECT_EQ(e.display, 0u);
  EXPECT_EQ(e.slot, nullptr);
  EXPECT_EQ(table.PaneOfNode(&north2.node), 3);
  EXPECT_EQ(table.PaneOfNode(nullptr), -1);
  EXPECT_EQ(table.PaneOfChannel(Id("north").data(), 2), 3);
  EXPECT_EQ(table.PaneOfChannel(Id("north").data(), 1), -1);
  // A channel kept without its node is no assignment, but its pane still keeps it.
  table.KeepChannelOnly(3);
  EXPECT_EQ(table.PaneOfChannel(Id("north").data(), 2), -1);
  EXPECT_EQ(table.PaneKeeping(Id("north").data(), 2), 3);
  EXPECT_EQ(e.node, nullptr);
  table.Clear(3);
  EXPECT_EQ(table.PaneKeeping(Id("north").data(), 2), -1);
}

TEST(PaneTable, TheStoredSettingComesBackAsWrittenAndUnknownChannelsByChoice) {
  const std::string path = std::filesystem::temp_directory_path() /
                           ("pane_table_" + std::to_string(::getpid()) + ".cfg");
  Camera north0("north", 0), gone1("gone", 1);
  {
    PaneTable table;
    table.Assign(0, &north0.node);
    table.Assign(7, &gone1.node);
    ASSERT_TRUE(settings::WriteWindowSetting(path, table.ToSetting()));
  }
  EXPECT_EQ(std::filesystem::file_size(path), settings::kWindowSettingFileSize);
  const auto find = [&](const char* id, int channel) -> Node* {
    return std::memcmp(id, Id("north").data(), 32) == 0 && channel == 0 ? &north0.node : nullptr;
  };
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    PaneTable table;
    table.At(7).talk = true;
    const auto touched = table.Load(settings::ReadWindowSetting(path), find, keep);
    EXPECT_EQ(touched, (std::vector<int>{0, 7}));
    EXPECT_EQ(table.At(0).node, &north0.node);
    EXPECT_EQ(table.At(7).node, nullptr);
    EXPECT_FALSE(table.At(7).talk);
    EXPECT_EQ(table.PaneKeeping(Id("gone").data(), 1), keep ? 7 : -1);
    // What is written again is what was read (a kept channel is saved as read).
    const settings::WindowSetting again = table.ToSetting();
    EXPECT_EQ(again.panes[7].channel, keep ? 1u : 0u);
    EXPECT_EQ(std::memcmp(again.panes[0].server_id, Id("north").data(), 32), 0);
  }
  // A channel number no device has is never looked up.
  settings::WindowSetting odd;
  std::memcpy(odd.panes[0].server_id, Id("north").data(), 32);
  odd.panes[0].channel = 0x10000;
  odd.records_read = 1;
  PaneTable table;
  table.Load(odd, [](const char*, int) -> Node* {
    ADD_FAILURE() << "looked up";
    return nullptr;
  }, false);
  EXPECT_EQ(table.At(0).server_id[0], 0);
  std::filesystem::remove(path);
}

TEST(PaneTable, AfterTheTreeIsFilledAgainEachPaneFindsItsChannelAnew) {
  Camera old0("north", 0), old1("north", 1), old2("south", 2), fresh0("north", 0), fresh1("north", 1);
  const auto find = [&](const char* id, int channel) -> Node* {
    if (std::memcmp(id, Id("north").data(), 32) != 0) return nullptr;
    return channel == 0 ? &fresh0.node : channel == 1 ? &fresh1.node : nullptr;
  };
  // North's device is 5 now; pane 1's stream was on an older device of it.
  const auto device = [&](const Node*) { return devices::DeviceId(5); };
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    PaneTable table;
    table.Assign(0, &old0.node);
    table.Assign(1, &old1.node);
    table.Assign(2, &old2.node);
    for (int i : {0, 1}) {
      table.At(i).open = true;
      table.At(i).display = 3;
      table.At(i).slot = std::make_shared<std::atomic<devices::DisplayId>>(3);
    }
    table.At(0).slot_device = 5;
    table.At(1).slot_device = 4;
    table.At(4).talk = true;  // an empty pane's leftovers go
    const auto r = table.Rebind(find, device, keep);
    using R = PaneTable::Rebound;
    EXPECT_EQ(r[0], R::kBound);
    EXPECT_EQ(r[1], R::kBound);
    EXPECT_EQ(r[2], keep ? R::kKept : R::kDropped);
    EXPECT_EQ(r[4], R::kEmpty);
    EXPECT_FALSE(table.At(4).talk);
    EXPECT_EQ(table.At(0).node, &fresh0.node);
    EXPECT_TRUE(table.At(0).open);
    EXPECT_EQ(table.At(0).display, 3u);
    EXPECT_EQ(table.At(1).node, &fresh1.node);
    EXPECT_FALSE(table.At(1).open);
    EXPECT_EQ(table.At(1).slot, nullptr);
    EXPECT_EQ(table.PaneKeeping(Id("south").data(), 2), keep ? 2 : -1);
    EXPECT_EQ(table.At(2).node, nullptr);
  }
}

}  // namespace
}  // namespace shell
