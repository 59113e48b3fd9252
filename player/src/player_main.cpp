// VexaPlayer: the stand-alone player. The program folder is the executable's, or $VEXA_HOME.
//   VexaPlayer [--screenshot FILE --seconds N FILE...]
// The test and screenshot form opens the files in all four windows, plays them for N seconds
// of the clock, saves a picture of the window and ends.
#include <QApplication>
#include <QTimer>
#include <cstring>
#include <string>
#include <vector>

#include "player/app.h"
#include "player/controls.h"
#include "player/main_dlg.h"
#include "client_base/text.h"
#include "vx/program_folder.h"
#include "vx/ui/system.h"

int main(int argc, char** argv) {
  std::string screenshot;
  int seconds = 0;
  std::vector<std::u16string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = argv[++i];
    else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = std::atoi(argv[++i]);
    else files.push_back(QString::fromLocal8Bit(argv[i]).toStdU16String());
  }
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication app(argc, argv);
  vx::ui::InstallFontSubstitutions();
  player::UsePlayerResources();
  player::InitProgramFolder(vx::ProgramFolder());
  player::SelectPlayerLanguage();
  player::CVexaPlayerDlg dlg;
  if (!screenshot.empty()) {
    QTimer::singleShot(0, [&] {
      dlg.OnButton(853);
      dlg.OpenFiles(files);
      QTimer::singleShot(seconds * 1000, [&] {
        dlg.OnButton(803);
        dlg.GetWidget()->grab().save(QString::fromStdString(screenshot));
        dlg.EndDialog(0);
      });
    });
  }
  dlg.DoModal();
  return 0;
}
