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

// ---- the wall as the tree's drop target -----------------------------------------------------

CWnd* CVexaImageClientDlg::WallWindow() { return this; }

bool CVexaImageClientDlg::IsCameraNode(LPARAM data) {
  const Node* node = tree_ ? tree_->NodeOfData(data) : nullptr;
  return node && node->record.kind == devices::kKindChannel;
}

// Selects the pane under the pointer, moves the channel there and then starts it. A drop outside
// the panes, or of a node that is not a channel, does nothing.
void CVexaImageClientDlg::DropNodeOnPane(CPoint point, LPARAM data) {
  if (closing_ || !tree_ || !HasRight(rights_, Right::kAssignWindows)) return;
  Node* node = tree_->NodeOfData(data);
  if (!node || node->record.kind != devices::kKindChannel) return;
  const int i = wall_.PaneAt(point);
  if (i < 0) return;
  SendMessage(kPaneClick, reinterpret_cast<WPARAM>(&wall_.Pane(i)), 1);
  MovePaneAssignment(node, i);
  // Tested after the move, because a channel that came from another pane may have brought its open
  // stream along and must not be connected again.
  if (settings_.general.show_snapshot) live_->RequestSnapshot(i);
  else if (!wall_.Table().At(i).open && HasRight(rights_, Right::kConnectVideo)) live_->Connect(i);
}

// ---- painting -------------------------------------------------------------------------------

BOOL CVexaImageClientDlg::OnEraseBkgnd(CDC&) { return TRUE; }

// Paints from back to front: the skin, the title, the black wall area, then the frames, which the
// black fill would cover if it came later. OnEraseBkgnd reports the erasing as done, so the
// background is drawn only here.
void CVexaImageClientDlg::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  background_.Draw(&dc, FALSE, 0, 0);
  background_.DrawTitle(&dc);
  QPainter* p = dc.painter();
  if (!p) return;
  p->fillRect(ToQRect(wall_.Rect()), Qt::black);
  wall_.PaintFrames(*p);
}

// ---- the wall -------------------------------------------------------------------------------

void CVexaImageClientDlg::SetLayout(int count, bool store) {
  if (store) {
    settings_.display.image_count = count;
    settings_file_->SaveDisplaySet(settings_);
  }
  wall_.SetCount(count);
}

void CVexaImageClientDlg::SelectPane(int index) {
  if (!PaneTable::Valid(index)) return;
  // Only the selected pane plays sound.
  if (!sound_off_) {
    // Must come before Select, as wall_.Selected() still names the old pane here. The new pane
    // stays silent if it is not open, since SetPaneSound refuses to switch it on.
    SetPaneSound(wall_.Selected(), false);
    SetPaneSound(index, true);
  }
  if (wall_.Table().Select(index)) {
    wall_.RedrawFrames();
    UpdateButtonsForPane(index);
  }
}

void CVexaImageClientDlg::UpdateButtonsForPane(int index) {
  // Before the login nothing is touched, so the buttons keep the state they had.
  if (index < 0 || index >= kPanes || !logged_in_) return;
  if (index == wall_.Selected()) control_->Refresh();
  const PaneEntry& e = wall_.Table().At(index);
  auto set = [&](int id, bool on) {
    // A pane's state can only narrow what ButtonAvailable allows; it never enables a button that
    // is unavailable for another reason.
    if (CRTBitmapButton* b = Button(id)) b->EnableWindow(on && ButtonAvailable(id));
  };
  if (!e.node) {
    // An empty pane switches everything off without asking for rights. Further down, a button
    // whose right is missing is skipped and stays as it was.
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
    // Connecting is offered only while the pane is closed and no connect thread runs, so a second
    // click cannot start another attempt beside the first.
    if (HasRight(rights_, Right::kConnectVideo)) set(904, !e.open && !device->ConnectThreadRunning());
    if (HasRight(rights_, Right::kDeviceSettings)) set(903, device->LoggedIn());
    // Log in and log out exclude each other: a logged-in device enables 902 and disables 901.
    // While a login is in progress, 901 turns into its cancel button.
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
    // There is no device object yet, so nothing can be logged in: connecting and logging in are
    // offered, and what needs a login is off.
    if (HasRight(rights_, Right::kConnectVideo)) set(904, !e.open);
    ShowLoginButton(false);
    if (HasRight(rights_, Right::kLogInToDevices)) set(901, true);
    set(902, false);
    set(903, false);
  }
}

void CVexaImageClientDlg::ShowLoginButton(bool cancel) {
  CRTBitmapButton* b = Button(901);
  // While a cycle runs, the face and tip of this button are left alone.
  if (!b || cycles_->Cycling()) return;
  b->SetBitmap(cancel ? 403 : 191);
  if (tips_ && tips_->IsCreated()) tips_->AddTool(b, GetLangText(cancel ? 374 : 159));
}

void CVexaImageClientDlg::AssignNodeToPane(Node* node) {
  const int i = wall_.Selected();
  // The old channel's stream is closed before the entry is overwritten, while the pane still
  // belongs to it.
  if (wall_.Table().At(i).node) {
    live_->Close(i);
    if (settings_.general.show_snapshot) live_->RequestSnapshot(i);
  }
  if (!tree_->ServerNodeOf(node)) return;
  wall_.Table().Assign(i, node);
  presets_->Stop(i);
  wall_.RefreshBar(i);
}

// ---- moves and removals ---------------------------------------------------------------------

void CVexaImageClientDlg::MovePaneAssignment(Node* node, int target) {
  if (!node || !PaneTable::Valid(target) || !tree_) return;
  // A channel node is known by its server's id and its channel number, any other node by its own
  // id. PaneKeeping searches by this pair and gives a negative index if no pane has the channel.
  const char* id = node->record.kind == devices::kKindChannel ? node->record.parent_id : node->record.id;
  const int source = wall_.Table().PaneKeeping(id, int(node->record.channel));
  if (source == target) return;
  PaneEntry& t = wall_.Table().At(target);
  // The target is emptied before anything is copied into it. With a channel moved from pane 2 to
  // an occupied pane 5, the talk, sound, cycle and stream of pane 5 end first, then the entry of
  // pane 2 takes its place.
  if (t.node) {
    // What the target ran goes with its channel: its talk, sound and preset cycle end.
    if (talk_pane_ == target) EndTalk();
    if (t.sound) SetPaneSound(target, false);
    presets_->Stop(target);
    live_->Close(target);
    if (settings_.general.show_snapshot) live_->RequestSnapshot(target);
  }
  if (source < 0) {
    if (!tree_->ServerNodeOf(node)) return;
    wall_.Table().Assign(target, node);
    wall_.RefreshBar(target);
    return;
  }
  PaneEntry& s = wall_.Table().At(source);
  // A request still in flight was for the source's window: it ends there.
  if (!s.open) live_->Close(source);
  // The whole entry goes over, its open, sound and talk marks included. The node is set separately
  // because the source was found by id and channel, not by this pointer.
  t = s;
  t.node = node;
  live_->MoveStream(source, target);
  // The talk itself goes on; only its pane changes. Without this, EndTalk would later clear the
  // mark on the emptied source and leave the target marked as talking.
  if (talk_pane_ == source) talk_pane_ = target;
  presets_->Move(source, target);
  // Only now may the source be cleared, as s refers to the table's own entry and the copy above
  // needed it intact.
  wall_.Table().Clear(source);
  wall_.SetText(source, u"");
  wall_.ClearPicture(source);
  wall_.RefreshBar(source);
  wall_.RefreshBar(target);
  UpdateButtonsForPane(wall_.Selected());
}

// Talk and sound end before the stream closes and the entry is reset: SetPaneSound finds the
// device through the pane and the channel in the entry, and neither would be left afterwards.
void CVexaImageClientDlg::DeletePreviewWindow(int index) {
  if (index < 0 || index >= kPanes) return;
  PaneEntry& e = wall_.Table().At(index);
  if (e.node) {
    if (talk_pane_ == index) EndTalk();
    if (e.sound) SetPaneSound(index, false);
    live_->Close(index);
  }
  presets_->Stop(index);
  e = PaneEntry{};
  wall_.SetText(index, u"");
  wall_.RefreshBar(index);
  UpdateButtonsForPane(wall_.Selected());
}

void CVexaImageClientDlg::RemoveNodeFromPanes(Node* node) {
  if (const int pane = wall_.Table().PaneOfNode(node); pane >= 0) DeletePreviewWindow(pane);
}

// Stops a running cycle even if no pane has the channel, in which case it returns null. The pane
// returned still belongs to the wall.
CVideoPaneDlg* CVexaImageClientDlg::FindPaneOfChannel(const char* server_id, int channel) {
  if (cycles_->Cycling()) cycles_->Stop();
  const int pane = wall_.Table().PaneOfChannel(server_id, channel);
  return pane >= 0 ? &wall_.Pane(pane) : nullptr;
}


void CVexaImageClientDlg::LoadWindowSetting() {
  // Load returns the panes it touched, and only these are refreshed. One without a server id holds
  // no channel now, so its old caption goes too.
  const auto touched = wall_.Table().Load(
      settings::ReadWindowSetting(options_.program_folder + settings::kWindowSettingFile),
      [this](const char* id, int channel) { return tree_->FindChannelNode(id, channel); }, KeepsUnknownChannels());
  for (int i : touched) {
    presets_->Stop(i);
    if (wall_.Table().At(i).server_id[0] == 0) wall_.SetText(i, u"");
    wall_.RefreshBar(i);
  }
}

// True while the device store has a problem. Load and Rebind then keep panes whose channels cannot
// be found, because a missing node may only mean that the store was not read.
bool CVexaImageClientDlg::KeepsUnknownChannels() const {
  return tree_ && !tree_->StoreProblem().empty();
}

void CVexaImageClientDlg::TellStoreProblem() {
  const std::string& problem = tree_ ? tree_->StoreProblem() : std::string();
  // Each problem is told once, however often this is called; a different text is told again. It is
  // noted before the box opens, so a call made while the box is up stays quiet.
  if (problem.empty() || problem == told_store_problem_) return;
  told_store_problem_ = problem;
  CDialog::ShowMessageBox(this,
                          vx::Utf8ToWide(problem) +
                              u".\n\nThe devices it holds are not shown, and the wall keeps "
                              u"their panes until the file is restored.",
                          u"", MB_OK | MB_ICONWARNING);
}

void CVexaImageClientDlg::SaveWindowSetting() {
  settings::WriteWindowSetting(options_.program_folder + settings::kWindowSettingFile, wall_.Table().ToSetting());
}

// The index picks the state: 1 recording, 2 sound, 3 talk, 4 vertical flip, 5 horizontal mirror.
// Sound and talk come from the pane's entry and need no device; the others give 0 without one. A
// bad pane or index gives -1.
int CVexaImageClientDlg::GetPaneState(int pane, int index) {
  if (closing_) return 0;
  if (pane < 0 || pane >= kPanes || index < 1 || index > 5) return -1;
  const PaneEntry& e = wall_.Table().At(pane);
  if (index == 2) return e.sound ? 1 : 0;
  if (index == 3) return e.talk ? 1 : 0;
  auto device = tree_ ? tree_->ServerDevice(e.node) : nullptr;
  if (!e.node || !device || e.channel < 0 || e.channel >= devices::kMaxChannels) return 0;
  if (index == 1) {
    const auto reasons = device->RecordReasons(e.channel);
    // Several reasons can hold at once, and the first in this order wins: manual and schedule
    // together give 1, alarm and schedule 2.
    return reasons.manual ? 1 : reasons.alarm ? 2 : reasons.schedule ? 3 : 0;
  }
  return index == 4 ? device->GetVerticalFlip(e.channel, e.display)
                    : device->GetHorizontalMirror(e.channel, e.display);
}

// Only the flip and the mirror can be set here, with the same numbers as in GetPaneState; any
// other index gives -1. Closing, or a pane without a device, gives 0.
int CVexaImageClientDlg::SetPaneState(CVideoPaneDlg& pane, int index, int value) {
  if (closing_) return 0;
  const int i = pane.Index();
  if (i < 0 || i >= kPanes || (index != 4 && index != 5)) return -1;
  const PaneEntry& e = wall_.Table().At(i);
  auto device = tree_->ServerDevice(e.node);
  if (!device) return 0;
  return index == 4 ? device->SetVerticalFlip(e.channel, e.display, value)
                    : device->SetHorizontalMirror(e.channel, e.display, value);
}

// Builds captions such as "Gate - Door  (1920*1080)". The size appears only while the device is
// logged in and reports a format; a pane without a node, or whose node has no server, gets text
// 307.
std::u16string CVexaImageClientDlg::GetPaneCaption(int pane) {
  if (closing_) return GetLangText(307);
  if (pane < 0 || pane >= kPanes) return {};
  const PaneEntry& e = wall_.Table().At(pane);
  std::u16string text;
  if (e.node) {
    Node* server = tree_->ServerNodeOf(e.node);
    if (server) text = Field(server->record.name, 18) + u" - " + Field(e.node->record.name, 18);
    auto device = server ? tree_->DeviceOf(server) : nullptr;
    VEXA_AVFORMAT format{};
    if (device && device->LoggedIn() && device->GetAVInfoEx(e.channel, &format) == 0) {
      const std::string size = "  (" + std::to_string(format.width) + "*" + std::to_string(format.height) + ")";
      // Widening char by char is enough here, as the string holds only digits and ASCII signs.
      text += std::u16string(size.begin(), size.end());
    }
  }
  return text.empty() ? GetLangText(307) : text;
}

std::u16string CVexaImageClientDlg::PaneCaption(CVideoPaneDlg& pane) { return GetPaneCaption(pane.Index()); }

}  // namespace shell
