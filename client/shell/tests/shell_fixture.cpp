/*
 * Runs the client's main window inside a test, with a hook standing in for the operator at each
 * modal dialog. SetUp makes a fresh program folder and opens the trace there; MakeHome can then
 * fill that folder before RunClient starts the window. Within RunClient the scenario runs inside
 * the main window's hook call, so a login or other dialog it opens enters the same hook again.
 * Answers come from the fixture's scripted members, and what each dialog showed is recorded in
 * others for the test to check afterwards.
 */
#include "shell_fixture.h"

#include <QFontMetrics>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "grab_window.h"
#include "app_language/language.h"
#include "client_base/skin_files.h"
#include "ui_resources/client_resources.h"
#include "vx/resource.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/dialog.h"

namespace shell::testing {

using namespace vx::ui;

std::string NetLibrary() { return VX_NET_LIBRARY; }

// A successful probe is a real connection, which the listener sees open and close at once.
bool Listening(vx::u16 port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

QImage GrabWindow(QWidget* w, const std::string& name) { return vx::ui::testing::GrabWindow(w, name); }

// The match is pixel for pixel, so anything drawn over the widget in shot makes it false. QImage
// equality compares formats too, hence the conversion to shot's RGB32.
bool ShowsWidget(const QImage& shot, QWidget* root, QWidget* widget) {
  const QImage own = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QPoint at = widget->mapTo(root, QPoint(0, 0));
  return !own.isNull() && shot.copy(QRect(at, own.size())) == own;
}

void ShellFixture::SetUp() {
  static int n = 0;
  // Process id and counter keep parallel runs and successive tests apart: the second test of
  // process 4711 gets shell_4711_2/. The closing slash lets file names be appended directly.
  folder_ = ::testing::TempDir() + "shell_" + std::to_string(::getpid()) + "_" + std::to_string(++n) + "/";
  std::filesystem::remove_all(folder_);
  std::filesystem::create_directories(folder_);
  ::setenv("VEXA_HOME", folder_.c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  static bool once = false;
  if (!once) {
    once = true;
    vx::RegisterResources(ClientResources());
    RegisterShellTemplates();
  }
  LoadSkinSettings();
  app_language::SelectLanguage(folder_);
  trace_path_ = folder_ + "trace.txt";
  ShellTrace::Instance().Open(trace_path_);
}

void ShellFixture::TearDown() {
  CDialog::SetModalHook(nullptr);
  ShellTrace::Instance().Close();
}

void ShellFixture::MakeHome(TestHome home) {
  home.folder = folder_;
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_TRUE(WriteTestHome(home));
}

void ShellFixture::RunClient(const std::function<void(CVexaImageClientDlg&)>& scenario) {
  CDialog::SetModalHook([this, &scenario](CDialog& d) -> intptr_t {
    if (auto* main = dynamic_cast<CVexaImageClientDlg*>(&d)) {
      client_ = main;
      scenario(*main);
      client_ = nullptr;
      return IDCANCEL;
    }
    if (auto* login = dynamic_cast<CLoginDlg*>(&d)) {
      ++login_dialogs_;
      first_start_seen_.push_back(login->FirstStart());
      login_notices_.push_back(login->GetDlgItem(1406)->GetWindowText());
      {
        QWidget* label = login->GetDlgItem(1406)->GetWidget();
        QWidget* ok = login->GetDlgItem(IDOK)->GetWidget();
        // Measures the text wrapped at the label's width, in a rectangle too tall to clip it. A
        // hidden label is measured as empty.
        const int needed = QFontMetrics(label->font())
                               .boundingRect(QRect(0, 0, label->width(), 1 << 20), Qt::TextWordWrap,
                                             label->isVisible() ? QString::fromStdU16String(login_notices_.back()) : QString())
                               .height();
        const QWidget* body = login->GetWidget();
        // A label at y 40 with height 48 needs OK at y 88 or lower.
        login_notice_whole_.push_back(label->height() >= needed && ok->y() >= label->y() + label->height() &&
                                      ok->y() + ok->height() <= body->height());
        if (!login_grab_name_.empty() && login_dialogs_ == 1) GrabWindow(login->FrameWidget(), login_grab_name_);
      }
      if (auto* edit = dynamic_cast<CEdit*>(login->GetDlgItem(1002))) user_limits_.push_back(edit->maxLength());
      if (auto* list = dynamic_cast<CComboBox*>(login->GetDlgItem(1373))) login_actions_shown_.push_back(list->GetCurSel());
      // One pass per try: a refusal leaves the dialog open and the next try is typed into it. With
      // two refusals and then a success, login_errors_ gets two entries while login_dialogs_ rises
      // by one.
      while (true) {
        if (login_tries_.empty()) return IDCANCEL;
        LoginTry t = login_tries_.front();
        login_tries_.erase(login_tries_.begin());
        // This blocks the thread, so no Qt events are handled here during the wait.
        if (t.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(t.delay_ms));
        if (t.cancel) return IDCANCEL;
        login->SetDlgItemText(1002, t.user);
        login->SetDlgItemText(1003, t.password);
        login->SetDlgItemText(1407, t.confirm);
        if (t.auto_login >= 0) login->CheckDlgButton(1215, t.auto_login ? BST_CHECKED : BST_UNCHECKED);
        if (t.action >= 0)
          if (auto* list = dynamic_cast<CComboBox*>(login->GetDlgItem(1373))) list->SetCurSel(t.action);
        login->OnOK();
        // A dialog still visible and created after OnOK counts as a refusal.
        if (!login->IsWindowVisible() || !login->IsCreated()) return IDOK;
        login_errors_.push_back(login->GetDlgItem(1406)->GetWindowText());
        error_colour_ = login->ErrorLabel().GetTextColor();
      }
    }
    if (auto* other = dynamic_cast<CRTDialog*>(&d)) {
      other_dialogs_.push_back(other->GetTemplateName());
      if (play_other_) return play_other_(*other);
    }
    return IDCANCEL;
  });
  ShellOptions options;
  options.program_folder = folder_;
  options.net_library = NetLibrary();
  options.relay_library = VX_RELAY_LIBRARY;
  options.camera_library = VX_CAMERA_LIBRARY;
  // Comes last so that a test can override any option set above.
  if (adjust_options) adjust_options(options);
  {
    // The inner scope destroys the window before the leftover events are pumped.
    CVexaImageClientDlg dlg(options);
    dlg.DoModal();
  }
  // What was posted to the windows before they went is delivered or dropped now, not at exit.
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, 0);
    QApplication::processEvents();
  }
  // The hook holds a reference to the caller's scenario, so it must not outlive this call.
  CDialog::SetModalHook(nullptr);
  ShellTrace::Instance().Close();
}

void ShellFixture::Close(CVexaImageClientDlg& dlg) {
  // SendMessage returns only after the close is handled, so a scenario can check the outcome on
  // its next line.
  dlg.SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

std::vector<std::string> ShellFixture::TraceLines() const {
  std::vector<std::string> lines;
  std::ifstream in(trace_path_);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A missing file reads as an empty string, just like an empty one.
std::string ShellFixture::ReadFile(const std::string& name) const {
  std::ifstream in(folder_ + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace shell::testing

// Qt is built without frame pointers: with the fast unwinder a leak's stack ends at the first Qt
// frame, so a leak of ours made under Qt's event loop looks like Qt's, and suppressing Qt's
// library hid them all. These tests unwind whole stacks instead, and leave no leak out.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
