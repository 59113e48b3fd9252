// VexaPlayer: the stand-alone player. The program folder is the executable's, or $VEXA_HOME.
//   VexaPlayer [--screenshot FILE --seconds N [--search YYYY-MM-DD] FILE...]
// The test and screenshot form opens the files in all four windows, plays them for N seconds
// of the clock, saves a picture of the window and ends; with --search the search bar searches
// that day meanwhile, and the picture waits for the search's end (the rows listed are printed).
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "player/app.h"
#include "player/controls.h"
#include "player/main_dlg.h"
#include "player/search_dlg.h"
#include "client_base/text.h"
#include "vx/program_folder.h"
#include "vx/ui/system.h"

int main(int argc, char** argv) {
  std::string screenshot;
  int seconds = 0;
  vx::SystemTime search_day{};
  std::vector<std::u16string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc) screenshot = argv[++i];
    else if (!std::strcmp(argv[i], "--search") && i + 1 < argc) {
      unsigned y = 0, m = 0, d = 0;
      if (std::sscanf(argv[++i], "%u-%u-%u", &y, &m, &d) == 3) search_day = {vx::u16(y), vx::u16(m), 0, vx::u16(d), 12, 0, 0, 0};
    }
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
      player::CSearchFileDlg& bar = dlg.SearchBar();
      if (search_day.wYear) {
        bar.Date().SetTime(search_day);
        bar.StartSearch();
      }
      QTimer::singleShot(seconds * 1000, [&] {
        dlg.OnButton(803);
        // The picture once the search's end has reached the buttons.
        auto* wait = new QTimer(dlg.GetWidget());
        QObject::connect(wait, &QTimer::timeout, [&, wait] {
          if (!bar.Button(player::CSearchFileDlg::kStartButton)->IsWindowEnabled()) return;
          wait->stop();
          if (search_day.wYear) std::printf("listed %d rows\n", bar.List().GetItemCount());
          dlg.GetWidget()->grab().save(QString::fromStdString(screenshot));
          dlg.EndDialog(0);
        });
        wait->start(50);
      });
    });
  }
  dlg.DoModal();
  return 0;
}
