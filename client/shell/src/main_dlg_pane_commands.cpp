// The main window's pane commands on the selected pane's channel: snapshot files, manual
// recording, sound and volume, talk; and the commands over every pane (connect, disconnect,
// snapshots, the player buffer count).
#include <algorithm>
#include <cstdio>

#include "main_dlg.h"
#include "main_dlg_parts.h"
#include "sliders.h"
#include "vx/ui/dialog.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

namespace {

// What a snapshot of a picture of w x h needs at most: a 24-bit BMP (rows padded to 4 bytes) and
// its 54-byte header, never less than the 32-bit layout's fixed room (a JPEG is smaller).
constexpr u32 kMinCaptureBytes = 1244224;
// Rounds each row up to 4 bytes: a width of 5 gives 15 bytes, stored as 16. 1920 x 1080 gives 5760
// * 1080 + 54 = 6220854 bytes, while 704 x 576 comes to 1216566 and is raised to the minimum. The
// sums run in 64 bits, so a huge announced size ends at the 64 MB ceiling instead of wrapping
// round; a negative side counts as 0.
u32 CaptureBytes(int width, int height) {
  const vx::u64 row = (vx::u64(std::max(width, 0)) * 3 + 3) / 4 * 4;
  const vx::u64 bmp = row * vx::u64(std::max(height, 0)) + 54;
  return u32(std::clamp<vx::u64>(bmp, kMinCaptureBytes, 64u << 20));
}

}  // namespace


// ---- snapshot files -------------------------------------------------------------------------

int CVexaImageClientDlg::CaptureSnapshot(int index) {
  // Returns 0 once the file is completely written and -1 for everything else. Only a missing file
  // path is told to the operator; the other refusals are silent, so a caller that wants a message
  // has to look at the result.
  if (closing_ || index < 0 || index >= kPanes || !HasRight(rights_, Right::kSnapshot)) return -1;
  const PaneEntry& e = wall_.Table().At(index);
  auto device = live_->PaneDevice(index);
  if (!e.open || !device || e.channel < 0 || e.channel >= devices::kMaxChannels) return -1;
  const bool jpeg = settings_.general.snapshot_type == 1;
  const std::string path = disks_ ? disks_->GetSnapshotFilePath(device->Name(), e.channel, jpeg) : std::string();
  if (path.empty()) {
    CDialog::ShowMessageBox(this, GetLangText(330), u"", MB_OK);
    return -1;
  }
  auto& ch = device->Channel(e.channel);
  // Zeroed first because the result of GetAVInfoEx is not looked at: if nothing is filled in, the
  // announced size counts as 0 x 0 and yields just the minimum room.
  VEXA_AVFORMAT format{};
  device->GetAVInfoEx(e.channel, &format);
  // The room of the larger of the announced format and the picture the player decodes.
  std::vector<vx::u8> picture(std::max(CaptureBytes(int(format.width), int(format.height)),
                                       CaptureBytes(int(ch.picture_width.load()), int(ch.picture_height.load()))));
  // Goes in as the room of the buffer and comes back as the length of the picture, which is what
  // gets written to the file.
  u32 size = u32(picture.size());
  int result = -1;
  {
    // The player is released under the display lock: it stays while the capture runs.
    vx::MutexGuard guard(ch.display_lock);
    // Without a player result stays -1 and no file is created. The file work below runs after the
    // lock is released, so a slow disk does not hold up the display.
    if (VEXAPLAYER_HANDLE player = ch.player.load())
      result = VEXAPLAYER_CaptureImage(player, jpeg ? 1 : 0, settings_.general.snapshot_quality, picture.data(), &size);
  }
  // A reported length beyond the buffer is refused, as fwrite would otherwise read past the end of
  // picture.
  if (result != 0 || size > picture.size()) return -1;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return -1;
  const bool written = std::fwrite(picture.data(), 1, size, f) == size;
  // fclose stands on the left of && so that it runs after a failed write too. Its own result
  // counts because buffered bytes may reach the disk only here.
  return std::fclose(f) == 0 && written ? 0 : -1;
}

// ---- manual recording -----------------------------------------------------------------------

void CVexaImageClientDlg::RedrawNodePane(Node* node) {
  if (const int i = wall_.Table().PaneOfNode(node); i >= 0) wall_.RefreshBar(i);
}

// Marks the manual reason on the channel and then takes one of two ways: a channel already
// recording just gains the reason, any other gets it as pending and is connected through the tree.
void CVexaImageClientDlg::StartManualRecord(Node* node) {
  if (closing_ || !node || node->record.kind != devices::kKindChannel || !HasRight(rights_, Right::kStartRecording)) return;
  auto device = tree_->GetNodeDevice(node);
  const int channel = int(node->record.channel);
  if (!device || channel < 0 || channel >= devices::kMaxChannels) return;
  auto& ch = device->Channel(channel);
  bool recording;
  {
    // The test and the mark share one hold of the lock. Apart, the recording could start or end in
    // between and the reason would land in the set that no longer applies.
    vx::MutexGuard guard(ch.display_lock);
    recording = ch.recording;
    if (recording) ch.current.manual = true;
    else ch.pending.manual = true;
  }
  if (recording) RedrawNodePane(node);
  else tree_->StartDeviceConnect(node);  // the connect worker opens the channel for recording
}

// Takes back only the manual reason. A channel that also records by schedule or alarm goes on
// recording, and just its pane's bar is redrawn.
void CVexaImageClientDlg::StopManualRecord(Node* node) {
  if (!node || !recorder_ || !HasRight(rights_, Right::kStartRecording)) return;
  auto device = tree_->ServerDevice(node);
  const int channel = int(node->record.channel);
  if (!device || channel < 0 || channel >= devices::kMaxChannels) return;
  auto& ch = device->Channel(channel);
  bool stop;
  {
    // Both sets are cleared, since the request may still be pending or already be part of the
    // running recording. The decision to stop is taken under the same lock, from the reasons left
    // at that moment.
    vx::MutexGuard guard(ch.display_lock);
    ch.current.manual = false;
    ch.pending.manual = false;
    stop = !ch.current.schedule && !ch.current.alarm;
  }
  if (stop) recorder_->StopChannelRecord(*device, channel);
  RedrawNodePane(node);
}

// Decides by the device's present record reasons, not by a flag of the pane. With a recording that
// runs by schedule alone, manual is false, so the command adds the manual reason instead of
// stopping it.
void CVexaImageClientDlg::ToggleManualRecord(int index) {
  if (index < 0 || index >= kPanes) return;
  Node* node = wall_.Table().At(index).node;
  auto device = live_->PaneDevice(index);
  const int channel = node ? int(node->record.channel) : -1;
  const bool manual = device && device->RecordReasons(channel).manual;
  if (manual) StopManualRecord(node);
  else StartManualRecord(node);
}

// ---- sound and volume -----------------------------------------------------------------------

void CVexaImageClientDlg::SetPaneSound(int index, bool on) {
  if (index < 0 || index >= kPanes) return;
  PaneEntry& e = wall_.Table().At(index);
  auto device = live_->PaneDevice(index);
  if (!device || e.channel < 0 || e.channel >= devices::kMaxChannels) return;
  // Only switching on needs an open pane; switching off goes through on a closed one too, so the
  // sound flag can still be cleared there.
  if (on && !e.open) return;
  auto& ch = device->Channel(e.channel);
  // Stays -1 when there is no player to ask, and the range test further down then leaves the
  // slider where it is.
  int volume = -1;
  if (on) device->StartAudio(e.channel);
  else device->StopAudio(e.channel);
  {
    vx::MutexGuard guard(ch.display_lock);
    if (VEXAPLAYER_HANDLE player = ch.player.load()) {
      if (on) {
        VEXAPLAYER_StartAudio(player);
        VEXAPLAYER_GetVolume(player, &volume);
      } else {
        VEXAPLAYER_StopAudio(player);
      }
    }
  }
  // The player counts volume from 0 to 10000 and the slider from 0 to 100: 7550 puts the slider at
  // 75. ApplyVolume converts the other way.
  if (on && volume >= 0 && volume <= 10000 && volume_) volume_->SetPos(u32(volume / 100));
  e.sound = on;
  wall_.RefreshBar(index);
}

// sound_off_ holds for the whole window, not for one pane: SelectPane reads it to decide whether
// sound follows the selection. It flips even if this pane cannot play, so the choice takes effect
// with the next open pane selected.
void CVexaImageClientDlg::ToggleSound(int index) {
  sound_off_ = !sound_off_;
  if (CRTBitmapButton* b = Button(908)) b->SetCheck(sound_off_ ? TRUE : FALSE);
  SetPaneSound(index, !sound_off_);
}

// Slider position 75 becomes volume 7500. It goes to the selected pane's player alone and is not
// stored here.
void CVexaImageClientDlg::ApplyVolume(u32 position) {
  if (position > 100) return;
  auto device = live_->PaneDevice(wall_.Selected());
  const PaneEntry& e = wall_.Table().At(wall_.Selected());
  if (!device || e.channel < 0 || e.channel >= devices::kMaxChannels) return;
  auto& ch = device->Channel(e.channel);
  vx::MutexGuard guard(ch.display_lock);
  if (VEXAPLAYER_HANDLE player = ch.player.load()) VEXAPLAYER_SetVolume(player, int(position) * 100);
}

// ---- talk -----------------------------------------------------------------------------------

void CVexaImageClientDlg::EndTalk() {
  // The device is looked up by its id, not through the pane, so the talk is closed even if the
  // pane has meanwhile lost its channel. A device that is gone from the tree is passed over, and
  // the pane's mark is cleared all the same.
  if (auto talking = tree_ ? tree_->DeviceById(talk_device_) : nullptr) talking->TalkClose();
  if (talk_pane_ >= 0 && talk_pane_ < kPanes) {
    wall_.Table().At(talk_pane_).talk = false;
    wall_.RefreshBar(talk_pane_);
  }
  talk_device_ = 0;
  talk_pane_ = -1;
}

// On the talking pane this ends the talk; on another pane it moves the talk there. If the new
// device refuses, nobody talks afterwards, because the old talk has already been closed.
void CVexaImageClientDlg::ToggleTalk(int index) {
  if (closing_ || index < 0 || index >= kPanes) return;
  auto device = live_->PaneDevice(index);
  if (!device) return;
  PaneEntry& e = wall_.Table().At(index);
  if (e.talk) {
    EndTalk();
    return;
  }
  // One talk at a time: the running one ends at its device first.
  EndTalk();
  // The mark, the device id and the pane index are set together and only on success. EndTalk
  // relies on the id and the index to undo them.
  if (device->TalkOpen() == 0) {
    e.talk = true;
    talk_device_ = device->Id();
    talk_pane_ = index;
    wall_.RefreshBar(index);
  }
}

// ---- every pane -----------------------------------------------------------------------------




void CVexaImageClientDlg::ApplyBufferCount(int count) {
  // Counts outside -1 to 50 are pulled to the nearest end: 75 becomes 50 and -7 becomes -1. The
  // host and the live panes both get the clamped value, not the one passed in.
  settings_.general.buffer_count = std::clamp(count, -1, 50);
  host_->Refresh(settings_);
  live_->ApplyBufferCount(settings_.general.buffer_count);
}

}  // namespace shell
