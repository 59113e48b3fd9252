/*
 * Exercises the parts of the map that work without a window: scene history, names, alarms, command
 * tables, the alarm time step and the pool of pop-ups. History, alarm list and pool keep state, so
 * their tests are one long sequence in which each expectation depends on the calls before it. The
 * other functions are checked as tables of inputs and results. Time comes from a virtual clock
 * that moves only when a test advances it, so a minute of blinking takes no real time.
 */
#include <gtest/gtest.h>

#include <set>

#include "elec_map/alarms.h"
#include "elec_map/commands.h"
#include "elec_map/history.h"
#include "elec_map/map_settings.h"
#include "elec_map/naming.h"
#include "elec_map/popups.h"

namespace elec_map {
using vx::u32;
namespace {

std::string Id(int n) { return "scene" + std::to_string(n); }

// The position is an index into the list of visited scenes, oldest first, and is -1 while the list
// is empty.
TEST(SceneHistory, KeepsTwentyAndDropsForwardEntriesOnANewScene) {
  SceneHistory h;
  const auto all = [](const SceneId&) { return true; };
  EXPECT_FALSE(h.CanGoBack());
  EXPECT_EQ(h.position(), -1);
  // With 25 scenes and room for 20, the five oldest fall off the front: scene6 comes first and
  // scene25 sits at index 19.
  for (int i = 1; i <= 25; ++i) h.Record(Id(i));
  ASSERT_EQ(h.ids().size(), 20u);
  EXPECT_EQ(h.ids().front(), Id(6));
  EXPECT_EQ(h.position(), 19);
  h.Record(Id(25));  // the last one again: nothing added
  EXPECT_EQ(h.ids().size(), 20u);

  // Three steps back lead from index 19 to 16, which is scene22. That leaves 15 as the nearest
  // position behind and 17 to 19 ahead.
  EXPECT_EQ(h.Back(all), Id(24));
  EXPECT_EQ(h.Back(all), Id(23));
  EXPECT_EQ(h.Back(all), Id(22));
  EXPECT_TRUE(h.CanGoForward());
  EXPECT_EQ(h.BackPositions().front(), 15);  // nearest first
  EXPECT_EQ(h.ForwardPositions(), (std::vector<int>{17, 18, 19}));
  // A new scene replaces what lay ahead: indexes 0 to 16 stay, 17 to 19 go and scene99 becomes
  // index 17, so 18 entries remain.
  h.Record(Id(99));
  EXPECT_EQ(h.ids().size(), 18u);
  EXPECT_EQ(h.ids().back(), Id(99));
  EXPECT_FALSE(h.CanGoForward());

  // Choose jumps straight to an index. At index 0 there is nothing further back, and both a step
  // past the start and an index outside the list give an empty id.
  EXPECT_EQ(h.Choose(0, all), Id(6));
  EXPECT_FALSE(h.CanGoBack());
  EXPECT_EQ(h.Back(all), "");
  EXPECT_EQ(h.Choose(40, all), "");
}

TEST(SceneHistory, SkipsScenesThatVanished) {
  SceneHistory h;
  for (int i : {1, 2, 3, 2, 4}) h.Record(Id(i));
  std::set<SceneId> gone = {Id(3)};
  const auto exists = [&](const SceneId& id) { return !gone.count(id); };
  // 1 2 3 2 [4]: without 3 the two 2s meet and count once.
  EXPECT_EQ(h.Back(exists), Id(2));
  EXPECT_EQ(h.ids(), (std::vector<SceneId>{Id(1), Id(2), Id(4)}));
  EXPECT_EQ(h.position(), 1);
  // The exists lambda refers to this set, so it sees the new contents at once. With no scene left,
  // Forward empties the history and the position returns to -1.
  gone = {Id(1), Id(2), Id(4)};  // a reload that left nothing
  EXPECT_EQ(h.Forward(exists), "");
  EXPECT_EQ(h.position(), -1);
  EXPECT_FALSE(h.CanGoBack());
}

TEST(Naming, SceneNamesTakeTheSmallestFreeNumber) {
  EXPECT_EQ(NextSceneName(u"Scene", {}), u"Scene001");
  EXPECT_EQ(NextSceneName(u"Scene", {u"Scene001"}), u"Scene002");
  // Scene001 renamed: its number is free again; comparison is exact.
  EXPECT_EQ(NextSceneName(u"Scene", {u"Lobby", u"Scene002", u"scene001"}), u"Scene001");
}

// A name field has 18 units, one of them for the terminator, so 17 remain. In the last case 16
// digits and a pair make 18 units; a cut at 17 would keep half of the pair, so the whole pair is
// dropped and 16 units are left.
TEST(Naming, NamesAreCutAtSeventeenOnACharacterBoundary) {
  const std::u16string pair = u"\U0001F600";  // two UTF-16 units
  const struct {
    std::u16string in, out;
  } cases[] = {
      {u"short", u"short"},
      {u"12345678901234567", u"12345678901234567"},
      {u"123456789012345678901234567890XY", u"12345678901234567"},
      {u"1234567890123456" + pair, u"1234567890123456"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutName(c.in), c.out);
    char16_t field[18];
    // Filling the field with x first proves that the terminator in the last unit was written by
    // StoreName and was not there by chance.
    std::fill(std::begin(field), std::end(field), u'x');
    StoreName(field, c.in);
    EXPECT_EQ(FieldText(field, 18), c.out);
    EXPECT_EQ(field[17], u'\0');
  }
}

// A picture name is EMap, five digits and one of the extensions jpg, jpeg or bmp. Case is ignored
// in the extension but not in the prefix, so emap00001.jpg is refused. PicturePath returns an
// empty path for a refused name instead of joining it to the folder.
TEST(Naming, OnlyPlainPictureNamesArePictures) {
  for (const char16_t* good : {u"EMap00001.jpg", u"EMap00001.BMP", u"EMap12345.Jpeg"})
    EXPECT_TRUE(IsPictureName(good));
  for (const char16_t* bad : {u"../x.jpg", u"/etc/passwd", u"a\\b.jpg", u"C:x.jpg", u"EMap0001.jpg",
                              u"EMap00001.gif", u"EMap00001.jpg/..", u"EMap00001", u"emap00001.jpg",
                              u"EMap0000a.jpg", u"EMap00001..jpg", u""})
    EXPECT_FALSE(IsPictureName(bad));
  EXPECT_EQ(PicturePath("/m/", u"../x.jpg"), "");
  EXPECT_EQ(PicturePath("/m/", u"EMap00002.bmp"), "/m/EMap00002.bmp");
}

TEST(MapAlarms, BlinkUntilAlarmTimeAfterTheLastAlarm) {
  vx::VirtualClock clock(5000);
  MapAlarmList list(clock);
  ASSERT_NE(list.Add(10, u"server", 3), nullptr);
  clock.Advance(10'000);
  // The same camera alarms again, so Add returns the existing entry and restarts its time. Channel
  // 3 is counted from 1 in the call and stored as index 2.
  MapAlarmEntry* e = list.Add(12, u"server", 3);
  ASSERT_EQ(list.entries().size(), 1u);
  EXPECT_EQ(e->event, 10u);  // the first alarm's code stays
  EXPECT_EQ(e->index, 2u);
  // Ticks every 500 ms from the second alarm; phase 1 falls on its odd half seconds. The tick
  // 60 s after it is a phase-0 one, so the entry goes at the tick after: it blinked to 70 s.
  u32 last_seen = 0;
  // The bound of 200 ticks, 100 seconds, ends the loop even if the entry is not removed.
  for (int i = 0; i < 200 && !list.entries().empty(); ++i) {
    clock.Advance(kBlinkPeriodMs);
    list.Tick(60);
    // The time counts from the first alarm at 5000 ms. The entry is last seen at 70 000: 10
    // seconds up to the second alarm and 60 after it.
    if (!list.entries().empty()) last_seen = clock.Now() - 5000;
  }
  EXPECT_EQ(last_seen, 70'000u);
  EXPECT_TRUE(list.entries().empty());

  EXPECT_EQ(list.Add(11, u"server", 1)->kind, 3u);
  EXPECT_EQ(list.Add(10, u"server", 1)->kind, 2u);  // a camera and an input: two entries
  EXPECT_EQ(list.Add(10, u"other", 1)->kind, 2u);
  EXPECT_EQ(list.entries().size(), 3u);
  // An event that is not a map alarm and a channel of 0, which has no index, both give null and
  // leave the list as it was.
  EXPECT_EQ(list.Add(1, u"server", 1), nullptr);
  EXPECT_EQ(list.Add(10, u"server", 0), nullptr);
  EXPECT_EQ(list.entries().size(), 3u);
}

// The selected scene is shown again only when the pop-up setting is on and switching is off, as
// for event 12. Switching without the pop-up setting shows nothing for event 13. Event 7 has kind
// 0, and no setting gives it a reaction.
TEST(MapAlarms, ReactionsByEventAndSettings) {
  const struct {
    int event;
    bool popup_map, switch_map, alarm_video;
    u32 kind;
    bool show, select_found, reshow, video;
  } cases[] = {
      {11, true, true, true, 3, true, true, false, false},    // input: selected, never a pop-up
      {14, true, true, false, 2, true, true, false, false},   // interrupt: switches, no pop-up
      {14, true, true, true, 2, true, true, false, false},
      {10, false, false, true, 2, false, false, false, true},  // video without the map
      {12, true, false, true, 2, true, false, true, true},    // map on the selected scene
      {13, false, true, false, 2, false, false, false, false},
      {6, true, true, true, 2, true, true, false, false},
      {7, true, true, true, 0, false, false, false, false},
  };
  for (const auto& c : cases) {
    const AlarmReaction r = ReactTo(c.event, c.popup_map, c.switch_map, c.alarm_video);
    EXPECT_EQ(r.kind, c.kind) << c.event;
    EXPECT_EQ(r.show_map, c.show) << c.event;
    EXPECT_EQ(r.select_found, c.select_found) << c.event;
    EXPECT_EQ(r.reshow_selected, c.reshow) << c.event;
    EXPECT_EQ(r.open_video, c.video) << c.event;
  }
}

TEST(Commands, EnablingTables) {
  const CommandSet view_scene = {kCmdSelectMode, kCmdZoomInMode, kCmdZoomOutMode, kCmdZoomBox,
                                 kCmdMapSettings};
  CommandSet edit_scene = view_scene;
  edit_scene.insert({kCmdAddSubScene, kCmdDeleteScene, kCmdChangePicture, kCmdAddCameras,
                     kCmdAddProbes, kCmdAddAnnunciators});
  // The device set starts as a copy of the scene set and loses only the sub-scene command, so
  // deleting the scene stays enabled while a device is selected.
  CommandSet edit_device = edit_scene;
  edit_device.erase(kCmdAddSubScene);
  edit_device.insert(kCmdDeleteDevice);
  const struct {
    int kind;
    bool edit;
    CommandSet on;
  } cases[] = {
      {kKindNone, false, {kCmdMapSettings}},
      {kKindNone, true, {kCmdMapSettings, kCmdAddSubScene}},
      {kKindScene, false, view_scene},
      {kKindCamera, false, view_scene},
      {kKindScene, true, edit_scene},
      {kKindAlarmOutput, true, edit_device},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToolBarEnabled(c.kind, c.edit), c.on) << c.kind << c.edit;
    // The settings command is on in every row, so it alone may be absent from the switched
    // commands.
    for (int id : c.on) EXPECT_TRUE(id == kCmdMapSettings || ToolBarSwitched().count(id));
  }
  EXPECT_EQ(TreeMenuEnabled(kKindCamera), (CommandSet{kCmdAddSubScene, kCmdDeleteDevice}));
  EXPECT_EQ(TreeMenuEnabled(kKindNone), (CommandSet{kCmdAddSubScene}));
  EXPECT_EQ(TreeMenuEnabled(kKindScene).size(), 8u);
  EXPECT_EQ(IconMenuEnabled(kKindScene), (CommandSet{kCmdDeleteScene, kCmdEditName}));
  EXPECT_EQ(IconMenuEnabled(kKindAlarmInput), (CommandSet{kCmdDeleteDevice, kCmdEditName}));
  EXPECT_EQ(CanvasMenuEnabled(false), (CommandSet{kCmdAddSubScene}));
  EXPECT_FALSE(CanvasMenuEnabled(true).count(kCmdDeleteDevice));
  // A camera's label cannot be edited even in edit mode, in line with SceneTree::Rename, which
  // ignores a new name for a camera. A scene's label needs edit mode.
  EXPECT_FALSE(CanEditLabel(kKindCamera, true));
  EXPECT_TRUE(CanEditLabel(kKindAlarmInput, true));
  EXPECT_FALSE(CanEditLabel(kKindScene, false));
}

// The sign is reversed: a delta of -1 raises the value, so 60 becomes 61. At a limit or beyond it
// the value stays as it is.
TEST(MapSettings, ArrowsStopAtTheLimits) {
  const struct {
    int value, delta, out;
  } cases[] = {{3600, -1, 3600}, {1, 1, 1}, {60, 1, 59}, {60, -1, 61}, {0, 1, 0}, {5000, -1, 5000}};
  for (const auto& c : cases) EXPECT_EQ(StepAlarmTime(c.value, c.delta), c.out) << c.value;
}

// One camera has at most one open pop-up; a closed one waits at the end of the free list and is
// the next one taken; a slot whose channel was not found goes back as well.
TEST(PopupPool, OneWindowPerCameraAndClosedOnesAreReused) {
  PopupPool pool;
  // A camera is identified by its server's 32-character id together with its channel, so a and a2
  // are different cameras on one server.
  const PopupCamera a{std::string(32, 'a'), 1}, a2{std::string(32, 'a'), 2}, b{std::string(32, 'b'), 1};
  const auto first = pool.Take(a);
  EXPECT_EQ(first.slot, 0);
  EXPECT_FALSE(first.already_open);
  const auto again = pool.Take(a);  // double-clicked twice
  EXPECT_EQ(again.slot, 0);
  EXPECT_TRUE(again.already_open);
  EXPECT_EQ(pool.Take(a2).slot, 1);  // same server, another channel
  EXPECT_EQ(pool.Take(b).slot, 2);
  EXPECT_EQ(pool.made(), 3);

  // The order of closing decides the order of reuse: slot 2 is freed first and waits ahead of slot
  // 0. A second release of slot 0 must not queue it twice, or two cameras could be given the same
  // window.
  pool.Release(2);
  pool.Release(0);
  pool.Release(0);  // twice: nothing more
  EXPECT_EQ(pool.free(), (std::deque<int>{2, 0}));
  EXPECT_FALSE(pool.CameraIn(0));
  EXPECT_EQ(*pool.CameraIn(1), a2);
  EXPECT_FALSE(pool.CameraIn(7));

  // Camera a was in slot 0 before but now gets slot 2, because the front of the free list counts
  // and not the earlier owner.
  const auto reused = pool.Take(a);  // the first closed one
  EXPECT_EQ(reused.slot, 2);
  EXPECT_FALSE(reused.already_open);
  // Camera b takes slot 0 and returns it at once. Slots 1 and 2 stay open, and with a free slot at
  // hand no fourth window is made.
  pool.Release(pool.Take(b).slot);  // its channel is gone: back at once
  EXPECT_EQ(pool.free(), (std::deque<int>{0}));
  EXPECT_EQ(pool.open(), (std::vector<int>{1, 2}));
  EXPECT_EQ(pool.made(), 3);
}

// The result depends on the sign of lparam: -1, a positive value or 0. Outside the login, 0 gives
// no string.
TEST(PopupPool, StateTextsOfTheConnectThreadsMessages) {
  const struct {
    bool login;
    long long lparam;
    int string;
  } cases[] = {{true, -1, 140},  {true, 5, 141},  {true, 0, 142},
               {false, -1, 143}, {false, 2, 144}, {false, 0, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(PopupStateString(c.login, c.lparam), c.string) << c.login << " " << c.lparam;
}

}  // namespace
}  // namespace elec_map
