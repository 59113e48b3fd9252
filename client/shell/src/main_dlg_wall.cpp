// The main window's wall: its panes and layouts, the selected pane and its buttons, the
// tree's drops, the pane states and captions, painting and the stored window setting.
#include "main_dlg.h"

#include <QPainter>

#include "main_dlg_parts.h"
#include "settings/window_setting.h"
#include "sliders.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

void CVexaImageClientDlg::CreatePanes() {
  for (int i = 0; i < kPanes; ++i) {
    panes_[std::size_t(i)] = std::make_unique<CVideoPaneDlg>(i, this, this);
    panes_[std::size_t(i)]->Create(this);
    bars_[std::size_t(i)] = std::make_unique<CPaneBarDlg>();
    bars_[std::size_t(i)]->Create(panes_[std::size_t(i)].get());
    panes_[std::size_t(i)]->SetPaneBar(bars_[std::size_t(i)].get());
  }
  selected_ = 0;
  LayoutVideoWall();
}

// ---- the wall as the tree's drop target -----------------------------------------------------

CWnd* CVexaImageClientDlg::WallWindow() { return this; }

bool CVexaImageClientDlg::IsCameraNode(LPARAM data) {
  const Node* node = tree_ ? tree_->NodeOfData(data) : nullptr;
  return node && node->record.kind == devices::kKindChannel;
}

void CVexaImageClientDlg::DropNodeOnPane(CPoint point, LPARAM data) {
  if (closing_ || !tree_ || !HasRight(rights_, Right::kAssignWindows)) return;
  Node* node = tree_->NodeOfData(data);
  if (!node || node->record.kind != devices::kKindChannel) return;
  for (int i = 0; i < kPanes; ++i) {
    CVideoPaneDlg* pane = panes_[std::size_t(i)].get();
    if (!pane || !pane->IsWindowVisible()) continue;
    CRect rect;
    pane->GetWindowRect(&rect);
    ScreenToClient(&rect);
    if (!rect.PtInRect(point)) continue;
    SendMessage(kPaneClick, reinterpret_cast<WPARAM>(pane), 1);
    MovePaneAssignment(node, i);
    if (settings_.general.show_snapshot) RequestPaneSnapshot(i);
    else if (!entries_[std::size_t(i)].open && HasRight(rights_, Right::kConnectVideo)) ConnectPane(i);
    return;
  }
}

CRect CVexaImageClientDlg::WallRect() const {
  CRect wall;
  background_.GetScaledRect(&wall, full_screen_);
  return wall;
}

// ---- painting -------------------------------------------------------------------------------

BOOL CVexaImageClientDlg::OnEraseBkgnd(CDC&) { return TRUE; }

void CVexaImageClientDlg::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  background_.Draw(&dc, FALSE, 0, 0);
  background_.DrawTitle(&dc);
  QPainter* p = dc.painter();
  if (!p) return;
  const CRect wall = WallRect();
  p->fillRect(ToQRect(wall), Qt::black);
  auto outline = [&](CVideoPaneDlg& pane, QColor colour) {
    const QRect r = pane.GetWidget()->geometry().adjusted(-1, -1, 1, 1);
    p->setPen(QPen(colour, 2));
    p->setBrush(Qt::NoBrush);
    p->drawRect(r.adjusted(0, 0, -1, -1));
  };
  for (auto& pane : panes_)
    if (pane && pane->IsWindowVisible()) outline(*pane, QColor(128, 128, 255));
  if (panes_[std::size_t(selected_)] && panes_[std::size_t(selected_)]->IsWindowVisible())
    outline(*panes_[std::size_t(selected_)], QColor(255, 0, 0));
}

// ---- the wall -------------------------------------------------------------------------------

void CVexaImageClientDlg::SetLayout(int count, bool store) {
  pane_count_ = count;
  if (store) {
    settings_.display.image_count = count;
    settings_file_->SaveDisplaySet(settings_);
  }
  single_pane_ = false;
  LayoutVideoWall();
}

void CVexaImageClientDlg::SetFullScreen(bool on) {
  full_screen_ = on;
  LayoutVideoWall();
}

void CVexaImageClientDlg::LayoutVideoWall(int follow_up) {
  const CRect wall = WallRect();
  // Full screen: the panes stay the main window's children (which covers the screen already)
  // and rise above the left panel and the buttons; back in the grid they cover neither.
  if (full_screen_ != panes_moved_) {
    panes_moved_ = full_screen_;
    if (full_screen_)
      for (auto& p : panes_) p->GetWidget()->raise();
  }
  if (single_pane_) {
    for (int i = 0; i < kPanes; ++i) {
      if (i == selected_) {
        panes_[std::size_t(i)]->MoveWindow(wall.left + 2, wall.top + 2, wall.Width() - 4, wall.Height() - 4);
        panes_[std::size_t(i)]->ShowWindow(SW_SHOW);
      } else {
        panes_[std::size_t(i)]->ShowWindow(SW_HIDE);
      }
    }
  } else {
    if (selected_ >= pane_count_) selected_ = 0;
    const auto rects = WallPaneRects(wall.left, wall.top, wall.Width(), wall.Height(), pane_count_);
    pane_count_ = int(rects.size());
    for (int i = 0; i < kPanes; ++i) {
      if (i < int(rects.size())) {
        const PaneRect& r = rects[std::size_t(i)];
        panes_[std::size_t(i)]->MoveWindow(r.x, r.y, r.width, r.height);
        panes_[std::size_t(i)]->ShowWindow(SW_SHOW);
      } else {
        panes_[std::size_t(i)]->ShowWindow(SW_HIDE);
      }
    }
    if (follow_up) PostMessage(kPaneWantsPicture, WPARAM(follow_up), 0);
  }
  DrawPaneFrame(selected_);
}

void CVexaImageClientDlg::DrawPaneFrame(int) { InvalidateRect(nullptr, FALSE); }

int CVexaImageClientDlg::PaneIndexOf(WPARAM pane) const {
  for (int i = 0; i < kPanes; ++i)
    if (reinterpret_cast<WPARAM>(panes_[std::size_t(i)].get()) == pane) return i;
  return -1;
}

void CVexaImageClientDlg::SelectPane(int index) {
  if (index < 0 || index >= kPanes) return;
  // Only the selected pane plays sound.
  if (!sound_off_) {
    SetPaneSound(selected_, false);
    SetPaneSound(index, true);
  }
  if (!single_pane_ && index != selected_) {
    selected_ = index;
    DrawPaneFrame(index);
    UpdateButtonsForPane(index);
  }
}

void CVexaImageClientDlg::UpdateButtonsForPane(int index) {
  if (index < 0 || index >= kPanes || !logged_in_) return;
  if (index == selected_) RefreshControlPanel();
  const PaneEntry& e = entries_[std::size_t(index)];
  auto set = [&](int id, bool on) {
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(on && ButtonAvailable(id));
  };
  if (!e.node) {
    for (int id : {903, 904, 905, 901, 902, 906, 907, 908, 909, 910}) set(id, false);
    ShowLoginButton(false);
    if (volume_) volume_->EnableWindow(FALSE);
    return;
  }
  set(905, e.open);
  if (HasRight(rights_, Right::kSnapshot)) set(906, e.open);
  if (HasRight(rights_, Right::kStartRecording)) set(907, e.open);
  set(908, e.open);
  if (volume_) volume_->EnableWindow(e.open ? TRUE : FALSE);
  auto device = tree_->ServerDevice(e.node);
  if (device) {
    if (HasRight(rights_, Right::kConnectVideo)) set(904, !e.open && !device->ConnectThreadRunning());
    if (HasRight(rights_, Right::kDeviceSettings)) set(903, device->LoggedIn());
    if (HasRight(rights_, Right::kLogInToDevices)) {
      set(902, device->LoggedIn());
      set(901, !device->LoggedIn());
      ShowLoginButton(device->LoginInProgress());
    }
    set(909, device->LoggedIn());
    if (HasRight(rights_, Right::kClearAlarms)) set(910, device->LoggedIn());
  } else {
    set(909, false);
    set(910, false);
    if (HasRight(rights_, Right::kConnectVideo)) set(904, !e.open);
    ShowLoginButton(false);
    if (HasRight(rights_, Right::kLogInToDevices)) set(901, true);
    set(902, false);
    set(903, false);
  }
}

void CVexaImageClientDlg::ShowLoginButton(bool cancel) {
  CRTBitmapButton* b = Button(901);
  if (!b || Cycling()) return;
  b->SetBitmap(cancel ? 403 : 191);
  if (tips_ && tips_->IsCreated()) tips_->AddTool(b, GetLangText(cancel ? 374 : 159));
}

void CVexaImageClientDlg::AssignNodeToPane(Node* node) {
  const int i = selected_;
  if (entries_[std::size_t(i)].node) {
    ClosePaneStream(i);
    if (settings_.general.show_snapshot) RequestPaneSnapshot(i);
  }
  if (!tree_->ServerNodeOf(node)) return;
  PaneEntry& e = entries_[std::size_t(i)];
  e = PaneEntry{};
  presets_->Stop(i);
  std::memcpy(e.server_id.data(), node->record.parent_id, 32);
  e.channel = node->record.channel;
  e.node = node;
  panes_[std::size_t(i)]->RefreshPaneBar();
}

// ---- moves and removals ---------------------------------------------------------------------

void CVexaImageClientDlg::MovePaneAssignment(Node* node, int target) {
  if (!node || target < 0 || target >= kPanes || !tree_) return;
  const char* id = node->record.kind == devices::kKindChannel ? node->record.parent_id : node->record.id;
  int source = -1;
  for (int i = 0; i < kPanes && source < 0; ++i)
    if (std::memcmp(entries_[std::size_t(i)].server_id.data(), id, 32) == 0 &&
        entries_[std::size_t(i)].channel == int(node->record.channel))
      source = i;
  if (source == target) return;
  PaneEntry& t = entries_[std::size_t(target)];
  if (t.node) {
    // What the target ran goes with its channel: its talk, sound and preset cycle end.
    if (talk_pane_ == target) EndTalk();
    if (t.sound) SetPaneSound(target, false);
    StopPanePresetCycle(target);
    ClosePaneStream(target);
    if (settings_.general.show_snapshot) RequestPaneSnapshot(target);
  }
  if (source < 0) {
    if (!tree_->ServerNodeOf(node)) return;
    t = PaneEntry{};
    std::memcpy(t.server_id.data(), id, 32);
    t.channel = int(node->record.channel);
    t.node = node;
    panes_[std::size_t(target)]->RefreshPaneBar();
    return;
  }
  PaneEntry& s = entries_[std::size_t(source)];
  // A request still in flight was for the source's window: it ends there.
  if (!s.open) ClosePaneStream(source);
  auto device = PaneDevice(source);
  t = s;
  t.node = node;
  t.slot.reset();
  t.slot_device = 0;
  if (s.open && device) {
    // The live stream moves: one more window on the channel's player, then the old one goes.
    devices::DisplayId display = 0;
    if (device->AddChannelDisplay(s.channel, int(node->record.transport), 0, nullptr, nullptr, 0,
                                  panes_[std::size_t(target)]->VideoWindow(), &display) == 0) {
      t.display = display;
    } else {
      t.open = false;
      t.display = 0;
    }
    panes_[std::size_t(target)]->RefreshPaneBar();
    device->RemoveChannelDisplay(s.channel, s.display);
  } else {
    t.open = false;
    t.display = 0;
  }
  if (talk_pane_ == source) talk_pane_ = target;
  presets_->Move(source, target);
  s = PaneEntry{};
  SetPaneText(source, u"");
  panes_[std::size_t(source)]->VideoArea().ClearPicture();
  panes_[std::size_t(source)]->RefreshPaneBar();
  panes_[std::size_t(target)]->RefreshPaneBar();
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::DeletePreviewWindow(int index) {
  if (index < 0 || index >= kPanes) return;
  PaneEntry& e = entries_[std::size_t(index)];
  if (e.node) {
    if (talk_pane_ == index) EndTalk();
    if (e.sound) SetPaneSound(index, false);
    ClosePaneStream(index);
  }
  StopPanePresetCycle(index);
  e = PaneEntry{};
  SetPaneText(index, u"");
  panes_[std::size_t(index)]->RefreshPaneBar();
  UpdateButtonsForPane(selected_);
}

void CVexaImageClientDlg::RemoveNodeFromPanes(Node* node) {
  for (int i = 0; i < kPanes; ++i)
    if (node && entries_[std::size_t(i)].node == node) {
      DeletePreviewWindow(i);
      return;
    }
}

CVideoPaneDlg* CVexaImageClientDlg::FindPaneOfChannel(const char* server_id, int channel) {
  if (Cycling()) StopCycle();
  for (int i = 0; i < kPanes; ++i) {
    const PaneEntry& e = entries_[std::size_t(i)];
    if (e.node && e.channel == channel && std::memcmp(e.server_id.data(), server_id, 32) == 0)
      return panes_[std::size_t(i)].get();
  }
  return nullptr;
}

PaneEntry* CVexaImageClientDlg::FindPaneEntry(const CDevice& device, int channel) {
  for (int i = 0; i < kPanes; ++i) {
    PaneEntry& e = entries_[std::size_t(i)];
    if (e.node && e.channel == channel && PaneDevice(i).get() == &device) return &e;
  }
  return nullptr;
}

void CVexaImageClientDlg::LoadWindowSetting() {
  const settings::WindowSetting s =
      settings::ReadWindowSetting(options_.program_folder + settings::kWindowSettingFile);
  for (std::size_t i = 0; i < s.records_read; ++i) {
    const settings::WindowSettingRecord& r = s.panes[i];
    PaneEntry& e = entries_[i];
    if (settings::IsEmptyPane(r)) continue;
    Node* node = r.channel < 0x10000 ? tree_->FindChannelNode(r.server_id, int(r.channel)) : nullptr;
    if (node || KeepsUnknownChannels()) {
      // A channel a damaged ServerGroup.cfg left out keeps its pane (unassigned, saved as read).
      e = PaneEntry{};
      presets_->Stop(int(i));
      std::memcpy(e.server_id.data(), r.server_id, 32);
      e.channel = int(r.channel);
      e.node = node;
    } else {
      e = PaneEntry{};
      presets_->Stop(int(i));
      SetPaneText(int(i), u"");
    }
    panes_[i]->RefreshPaneBar();
  }
}

bool CVexaImageClientDlg::KeepsUnknownChannels() const {
  return tree_ && !tree_->StoreProblem().empty();
}

void CVexaImageClientDlg::TellStoreProblem() {
  const std::string& problem = tree_ ? tree_->StoreProblem() : std::string();
  if (problem.empty() || problem == told_store_problem_) return;
  told_store_problem_ = problem;
  CDialog::ShowMessageBox(this,
                          vx::Utf8ToWide(problem) +
                              u".\n\nThe devices it holds are not shown, and the wall keeps "
                              u"their panes until the file is restored.",
                          u"", MB_OK | MB_ICONWARNING);
}

void CVexaImageClientDlg::SaveWindowSetting() {
  settings::WindowSetting s;
  for (std::size_t i = 0; i < kPanes; ++i) {
    std::memcpy(s.panes[i].server_id, entries_[i].server_id.data(), 32);
    s.panes[i].channel = u32(entries_[i].channel);
  }
  settings::WriteWindowSetting(options_.program_folder + settings::kWindowSettingFile, s);
}

int CVexaImageClientDlg::GetPaneState(int pane, int index) {
  if (closing_) return 0;
  if (pane < 0 || pane >= kPanes || index < 1 || index > 5) return -1;
  const PaneEntry& e = entries_[std::size_t(pane)];
  if (index == 2) return e.sound ? 1 : 0;
  if (index == 3) return e.talk ? 1 : 0;
  auto device = tree_ ? tree_->ServerDevice(e.node) : nullptr;
  if (!e.node || !device || e.channel < 0 || e.channel >= devices::kMaxChannels) return 0;
  if (index == 1) {
    const auto reasons = device->RecordReasons(e.channel);
    return reasons.manual ? 1 : reasons.alarm ? 2 : reasons.schedule ? 3 : 0;
  }
  return index == 4 ? device->GetVerticalFlip(e.channel, e.display)
                    : device->GetHorizontalMirror(e.channel, e.display);
}

int CVexaImageClientDlg::SetPaneState(CVideoPaneDlg& pane, int index, int value) {
  if (closing_) return 0;
  const int i = pane.Index();
  if (i < 0 || i >= kPanes || (index != 4 && index != 5)) return -1;
  const PaneEntry& e = entries_[std::size_t(i)];
  auto device = tree_->ServerDevice(e.node);
  if (!device) return 0;
  return index == 4 ? device->SetVerticalFlip(e.channel, e.display, value)
                    : device->SetHorizontalMirror(e.channel, e.display, value);
}

std::u16string CVexaImageClientDlg::GetPaneCaption(int pane) {
  if (closing_) return GetLangText(307);
  if (pane < 0 || pane >= kPanes) return {};
  const PaneEntry& e = entries_[std::size_t(pane)];
  std::u16string text;
  if (e.node) {
    Node* server = tree_->ServerNodeOf(e.node);
    if (server) text = Field(server->record.name, 18) + u" - " + Field(e.node->record.name, 18);
    auto device = server ? tree_->DeviceOf(server) : nullptr;
    VEXA_AVFORMAT format{};
    if (device && device->LoggedIn() && device->GetAVInfoEx(e.channel, &format) == 0) {
      const std::string size = "  (" + std::to_string(format.width) + "*" + std::to_string(format.height) + ")";
      text += std::u16string(size.begin(), size.end());
    }
  }
  return text.empty() ? GetLangText(307) : text;
}

std::u16string CVexaImageClientDlg::PaneCaption(CVideoPaneDlg& pane) { return GetPaneCaption(pane.Index()); }

}  // namespace shell
