// Runs the main window as the program does (modal, offscreen) inside a test: a program folder
// of its own, the trace to a file, and a scenario that the modal hook plays for each dialog.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "login_dlg.h"
#include "main_dlg.h"
#include "net_testing.h"
#include "process_events_until.h"
#include "shell_testing.h"
#include "shell_trace.h"

namespace shell::testing {

// Processes events until done() or ms passed; false on time-out.
inline bool Until(const std::function<bool()>& done, int ms = 120000) {
  return vx::ui::testing::ProcessEventsUntil(done, ms);
}

// One scripted answer of the login dialog: the texts typed, the check box, the action; OK or
// Cancel. Several tries in a row model refusals the dialog survives.
struct LoginTry {
  std::u16string user, password, confirm;
  int auto_login = -1;  // -1: as preset
  int action = -1;      // quit mode's list
  bool cancel = false;
  int delay_ms = 0;  // before typing
};

class ShellFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Writes the folder with the servers given.
  void MakeHome(TestHome home);
  // Runs the main window modally; scenario runs once it is initialised, and must end with the
  // window closed (Close() does).
  void RunClient(const std::function<void(CVexaImageClientDlg&)>& scenario);
  // Posts the close and plays the quit dialog.
  void Close(CVexaImageClientDlg& dlg);
  std::vector<std::string> TraceLines() const;
  std::string ReadFile(const std::string& name) const;

  std::string folder_;
  std::string trace_path_;
  // The login dialog's answers, taken in order; when none is left the dialog is cancelled.
  std::vector<LoginTry> login_tries_;
  int login_dialogs_ = 0;
  std::vector<std::u16string> login_errors_;  // the error label after each refused try
  std::vector<int> login_actions_shown_;      // the action list's selection when it opened
  std::vector<bool> first_start_seen_;
  std::vector<std::u16string> login_notices_;  // the error label as each dialog opened
  std::vector<int> user_limits_;
  // Whether the error label showed its whole text as each dialog opened: every line inside the
  // label, the buttons below it, all inside the dialog.
  std::vector<bool> login_notice_whole_;
  std::string login_grab_name_;  // grabs the first login dialog under this name when set
  vx::ui::COLORREF error_colour_ = 0;  // the user name box's limit when it opened
  CVexaImageClientDlg* client_ = nullptr;
  std::vector<std::string> other_dialogs_;  // the template names of the other modal dialogs run
  // Plays the other modal dialogs when set (its answer ends them); else they are cancelled.
  std::function<intptr_t(vx::ui::CRTDialog&)> play_other_;
  // Changes the main window's options before it is made (a sound output, the workers' clocks).
  std::function<void(ShellOptions&)> adjust_options;
};

std::string NetLibrary();

// The port a test gives the client's services (they listen there later, TCP and UDP).
using vx::testing::ReservedPort;
// Whether something accepts TCP connections on the loopback port.
bool Listening(vx::u16 port);

// Closing: the log record and the saved wall while the devices still run, then the services
// that use the tree (the relay's stop ends its relayed streams), then the panes let go of the
// nodes, and the devices go last.
inline const std::vector<std::string> kClosing = {
    "log.101", "wall.save", "threads.stop", "sheets.release absent", "relay.stop",
    "vault.stop", "panes.clear", "devices.delete"};

// The window as the window system draws it, RGB32; kept as name.png in VX_GRAB_DIR when set (the
// Xvfb check runs the grab tests there under the real window system and offscreen).
QImage GrabWindow(QWidget* w, const std::string& name);
// Whether the part of shot at widget's place within root shows what widget's own grab does.
bool ShowsWidget(const QImage& shot, QWidget* root, QWidget* widget);

}  // namespace shell::testing
