// The menu model as a Qt menu, and the chosen command reaching its owner.
#include <gtest/gtest.h>

#include "popup_menu.h"
#include "recording_parent.h"

namespace vx::ui {
namespace {

// Four entries at the top level, with the PTZ submenu at index 2 and Snapshot at index 3; Preset
// is one level down.
MenuItem ChannelMenu() {
  return MenuItem::Popup(u"Channel", {MenuItem::Command(32771, u"&Connect"), MenuItem::Separator(),
                                      MenuItem::Popup(u"PTZ", {MenuItem::Command(32780, u"Preset")}),
                                      MenuItem::Command(32772, u"Snapshot")});
}

// Searches depth first and returns the first action with exactly this text, mnemonic '&' included,
// or null.
QAction* Find(QMenu& menu, const QString& text) {
  for (QAction* a : menu.actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* inner = Find(*a->menu(), text)) return inner;
  }
  return nullptr;
}

TEST(PopupMenu, ModelBecomesAQtMenu) {
  auto menu = BuildQMenu(ChannelMenu().items);
  const QList<QAction*> actions = menu->actions();
  ASSERT_EQ(4, actions.size());
  EXPECT_EQ("&Connect", actions[0]->text());
  EXPECT_EQ(32771u, actions[0]->data().toUInt());
  EXPECT_TRUE(actions[1]->isSeparator());
  ASSERT_NE(nullptr, actions[2]->menu());
  EXPECT_EQ("PTZ", actions[2]->text());
  EXPECT_EQ(32780u, actions[2]->menu()->actions()[0]->data().toUInt());
  EXPECT_EQ(nullptr, menu->defaultAction());
  // ChannelMenu returns a fresh model on each call, so the mark set here does not touch the menu
  // built above.
  MenuItem with_default = ChannelMenu();
  with_default.items[3].is_default = true;
  auto bold = BuildQMenu(with_default.items);
  ASSERT_NE(nullptr, bold->defaultAction());
  EXPECT_EQ(32772u, bold->defaultAction()->data().toUInt());
}

TEST(PopupMenu, ChosenCommandGoesToTheOwnerOrComesBack) {
  testing::RecordingParent owner;
  // Preset lies in the submenu, so this also covers an id that comes from a nested menu.
  SetPopupMenuHook([](QMenu& menu) { return Find(menu, "Preset")->data().toUInt(); });
  EXPECT_EQ(32780, TrackPopupMenu(ChannelMenu(), TPM_RETURNCMD, 10, 10, &owner));
  // Clears whatever was recorded so far, so that front() below is the first message of the next
  // call.
  owner.messages.clear();
  EXPECT_EQ(TRUE, TrackPopupMenu(ChannelMenu(), TPM_LEFTALIGN, 10, 10, &owner));
  ASSERT_FALSE(owner.messages.empty());
  EXPECT_EQ((testing::LoggedMessage{WM_COMMAND, 32780, 0}), owner.messages.front());
  // Nothing chosen: nothing sent.
  SetPopupMenuHook([](QMenu&) { return 0u; });
  owner.messages.clear();
  EXPECT_EQ(FALSE, TrackPopupMenu(ChannelMenu(), TPM_LEFTALIGN, 10, 10, &owner));
  EXPECT_TRUE(owner.messages.empty());
  // An empty hook brings back the real menu for whatever runs afterwards.
  SetPopupMenuHook(nullptr);
}

}  // namespace
}  // namespace vx::ui
