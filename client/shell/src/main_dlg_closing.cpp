// The main window's closing: the quit dialog, the services stopped before the devices, the
// devices deleted off the UI thread with the closing dialog's steps, and the window's end.
#include "main_dlg.h"

#include "alarm_part.h"
#include "left_dlg.h"
#include "main_dlg_parts.h"
#include "services.h"
#include "simple_controls.h"
#include "sliders.h"
#include "vx/memory.h"
#include "vx/ui/wait.h"

namespace shell {

using namespace vx::ui;
using devices::CDevice;
using vx::u32;

void CVexaImageClientDlg::DeleteDevices(std::vector<std::shared_ptr<CDevice>> list, int nodes) {
  CExitDlg* shown = nodes > 0 && exit_dlg_ && exit_dlg_->IsCreated() ? exit_dlg_.get() : nullptr;
  if (list.empty() && !shown) return;
  if (shown) {
    // One step per node of the tree: nodes without a device are done at once.
    shown->SetRange(nodes);
    for (int i = int(list.size()); i < nodes; ++i) shown->Step();
    CRect r, me;
    shown->GetWindowRect(&r);
    GetWindowRect(&me);
    shown->MoveWindow(me.left + (me.Width() - r.Width()) / 2, me.top + (me.Height() - r.Height()) / 2, r.Width(), r.Height());
    shown->ShowWindow(SW_SHOW);
  }
  // Devices join their threads when they go: off the UI thread, which keeps painting and
  // sleeps until a device has gone.
  if (!list.empty()) {
    vx::ui::RunServingEvents(
        [&](const std::function<void()>& deleted) {
          for (auto& d : list) {
            // Its recordings end first, their files closed with their Index entries (no thread
            // left to start one again, no packet left to open another, even if something still
            // holds the device); the recorder outlives every device.
            d->StopThreads();
            d->Retire();
            if (recorder_) {
              for (int i = 0; i < d->ChannelCount(); ++i) {
                bool recording;
                {
                  vx::MutexGuard guard(d->Channel(i).display_lock);
                  recording = d->Channel(i).recording;
                }
                if (recording) recorder_->StopChannelRecord(*d, i);
              }
              recorder_->ForgetDevice(*d);
            }
            d.reset();
            deleted();
          }
        },
        [&] {
          if (shown) shown->Step();
        });
  }
  if (shown) {
    closing_progress = {shown->Position(), shown->Upper()};
    shown->ShowWindow(SW_HIDE);
  }
}

void CVexaImageClientDlg::ReleasePanes() {
  for (int i = 0; i < kPanes; ++i) {
    presets_->Stop(i);
    if (!wall_.Created()) continue;
    wall_.SetText(i, u"");
    wall_.ClearPicture(i);
  }
  talk_device_ = 0;  // its device closes the talk when it goes
  talk_pane_ = -1;
  wall_.Table().ClearAll();
}

void CVexaImageClientDlg::OnClose() {
  // A second close while this one waits (in a dialog or for the devices) is the same close.
  if (destroyed_ || in_close_) return;
  struct Guard {
    bool& flag;
    explicit Guard(bool& f) : flag(f) { flag = true; }
    ~Guard() { flag = false; }
  } guard(in_close_);
  int action = 0;
  if (logged_in_) {
    if (!close_without_asking) {
      Trace("close.quit_dialog");
      if (!RunLoginDialog(true, &action)) {
        Trace("close.cancelled");
        return;
      }
    }
    WriteLog(1, 101, u"", 0, 0);
    Trace("log.101");
    // While a cycle page shows, the file keeps the assignment saved before the pages began.
    if (cycles_->Index() == -1) SaveWindowSetting();
    Trace("wall.save");
    closing_ = true;
    // The cycle ends with its timer; the wall stays as it is until the panes are cleared.
    StopWorkerThreads();
    Trace("threads.stop");
    ReleaseSheets();
    Trace(sheets_ ? "sheets.release" : "sheets.release absent");
  }
  // Before any device goes: a relayed stream or a record session must not reach a deleted one.
  if (services_) services_->Stop();
  Trace("relay.stop");
  Trace("vault.stop");
  ReleasePanes();
  Trace("panes.clear");
  if (logged_in_) {
    const int nodes = int(tree_->NodeCount());
    DeleteDevices(tree_->TakeAllDevices(), nodes);
    vx::ReturnFreeMemory();  // what the wall's players held, before a new login builds it again
    Trace("devices.delete");
  }
  logged_in_ = false;
  login_->Logout();
  login_user_.clear();
  std::memset(rights_, 0, sizeof rights_);
  if (action == 1 && !close_without_asking) {
    Trace("relogin.dialog");
    if (RunLoginDialog(false, nullptr)) {
      StartLoggedIn(false);
      return;
    }
  }
  Trace("close.end");
  EndDialog(IDCANCEL);
}

void CVexaImageClientDlg::RequestClose() {
  close_without_asking = true;
  if (open_login_ && open_login_->IsCreated()) open_login_->EndDialog(IDCANCEL);
  PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CVexaImageClientDlg::OnDestroy() {
  KillTimer(kTimerPurge);
  KillTimer(kTimerCycle);
  KillTimer(kTimerClock);
  CRTDialog::OnDestroy();
}

BOOL CVexaImageClientDlg::DestroyWindow() {
  if (destroyed_) return TRUE;
  destroyed_ = true;
  host_->SetMain(0);
  workers_->Stop();
  alarms_.reset();
  services_.reset();
  // A close that went its whole way has released the sheets and emptied the tree already.
  // A close refused at the quit dialog left the panes on the tree's nodes; the events pumped
  // while the devices go repaint the panes, which must find no node by then.
  closing_ = true;
  ReleasePanes();
  if (tree_ && tree_->NodeCount()) ReleaseSheets();
  if (tree_) DeleteDevices(tree_->TakeAllDevices());
  sheets_.reset();
  elec_map_.reset();
  ReapPlayers();
  host_->SetRecording(nullptr, nullptr);
  recorder_.reset();
  disks_.reset();
  buttons_.clear();
  wall_.Destroy();
  left_.reset();
  exit_dlg_.reset();
  volume_.reset();
  devices::PicturePool::Instance().FreeBuffers();
  vx::ReturnFreeMemory();
  return CRTDialog::DestroyWindow();
}

}  // namespace shell
