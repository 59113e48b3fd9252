// VexaImageClient: the monitoring client.
//   VexaImageClient [--trace FILE]
// The program folder is the executable's, or $VEXA_HOME. SIGINT and SIGTERM close the program
// as "Close" does.
#include <QApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "main_dlg.h"
#include "app_language/language.h"
#include "shell_trace.h"
#include "client_base/lang_file.h"
#include "devparams/device_sheet.h"
#include "elec_map/register.h"
#include "local_files/remote_files_window.h"
#include "local_groups/group_setup_window.h"
#include "local_logs/log_view.h"
#include "local_settings/local_set.h"
#include "recording/record_folders.h"
#include "client_base/skin_files.h"
#include "ui_resources/client_resources.h"
#include "vx/file.h"
#include "vx/memory.h"
#include "vx/program_folder.h"
#include "vx/resource.h"
#include "vx/code_page.h"
#include "vx/ui/file_dialog.h"
#include "vx/ui/system.h"

namespace {

constexpr const char* kInstanceLockFile = "VexaImageClient.lock";

int signal_pipe[2] = {-1, -1};
std::atomic<int> signals_seen{0};  // lock-free: safe in a signal handler

void OnSignal(int) {
  if (++signals_seen > 1) std::_Exit(130);
  const char c = 1;
  [[maybe_unused]] auto n = ::write(signal_pipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string trace;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--trace") && i + 1 < argc) trace = argv[++i];
    else {
      std::fprintf(stderr, "usage: VexaImageClient [--trace FILE]\n");
      return 2;
    }
  }
  if (!shell::ShellTrace::Instance().Open(trace)) {
    std::fprintf(stderr, "VexaImageClient: cannot write %s\n", trace.c_str());
    return 2;
  }
  vx::MapLargeBlocksAlone();  // a logout and a new login build the wall again
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  vx::ui::InstallFontSubstitutions();
  vx::RegisterResources(vx::ui::ClientResources());
  shell::Trace("app.start");
  const std::string folder = vx::ProgramFolder();
  // One client per program folder: a second one would write the same stores, settings and
  // recordings. The lock goes with the process, however it ends.
  vx::FileLock instance;
  if (const vx::FileError e = instance.Acquire(folder + kInstanceLockFile, false);
      e != vx::FileError::Ok) {
    if (e == vx::FileError::Sharing)
      std::fprintf(stderr, "VexaImageClient: another client runs on %s\n", folder.c_str());
    else
      std::fprintf(stderr, "VexaImageClient: cannot make %s%s\n", folder.c_str(), kInstanceLockFile);
    return 1;
  }
  app_language::SelectLanguage(folder);
  shell::Trace("app.language");
  shell::Trace("app.comctl");
  vx::ui::LoadSkinSettings();
  shell::RegisterShellTemplates();
  devparams::RegisterSettingsSheets();
  local_logs::RegisterLogView();
  local_files::RegisterRemoteFiles();
  local_groups::RegisterGroupSetup();
  local_settings::RegisterLocalSettings();
  elec_map::RegisterElecMap();
  // A file dialog that names no folder starts in the record tree (asked each time: the tree may
  // appear while the client runs).
  vx::ui::SetFileDialogStartFolder([] { return vx::Utf8ToWide(recording::RecordTreeFolder()); });

  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);

  shell::ShellOptions options;
  options.program_folder = folder;
  // Beside the program when installed, else where the build put it.
  auto library = [](const char* name, const char* built) {
    std::string path = vx::ExecutableFolder() + name;
    return ::access(path.c_str(), R_OK) == 0 ? path : std::string(built);
  };
  options.net_library = library("libVexaNetClient.so", VX_NET_LIBRARY);
  options.relay_library = library("libRelayHubSDK.so", VX_RELAY_LIBRARY);
  options.camera_library = library("libLumoNetClientSDK.so", VX_CAMERA_LIBRARY);
  options.record_library = library("libVaultClientSDK.so", VX_RECORD_LIBRARY);
  int result = 0;
  {
    shell::CVexaImageClientDlg dlg(options);
    QSocketNotifier notifier(signal_pipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
      char c;
      while (::read(signal_pipe[0], &c, 1) > 0) {}
      shell::Trace("app.signal");
      dlg.RequestClose();
    });
    result = int(dlg.DoModal());
    shell::Trace("main.ended");
  }
  if (vx::ui::GlobalLangFile().IsChanged()) vx::ui::GlobalLangFile().Save();
  shell::Trace("app.end");
  shell::ShellTrace::Instance().Close();
  // A window that could not be made (-1) or any other end is a failure.
  return result == vx::ui::IDCANCEL || result == vx::ui::IDOK ? 0 : 1;
}
