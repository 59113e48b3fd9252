/*
 * Maps four template ids to their pages and registers the matching templates; an id outside the
 * four yields null.
 */
#include "media_pages.h"

#include "disk_page.h"
#include "overlay_page.h"
#include "terminal_page.h"
#include "video_page.h"

namespace devparams {

std::unique_ptr<CDevParamPage> MakeMediaPage(int template_id, CVexaSetDlg& sheet) {
  switch (template_id) {
    case 154: return std::make_unique<CVexaSetVideoDlg>(sheet);
    case 160: return std::make_unique<CVexaSetDiskDlg>(sheet);
    case 432: return std::make_unique<CVexaSetVProcDlg>(sheet);
    case 159: return std::make_unique<CVexaSetTerminalDlg>(sheet);
    default: return nullptr;
  }
}

// Uses the same ids as the switch above, so a page added there needs its template registered here.
void RegisterMediaTemplates(const std::function<vx::ui::DialogTemplate(int template_id)>& base) {
  RegisterVideoTemplates(base(154));
  RegisterDiskTemplate(base(160));
  RegisterOverlayTemplate(base(432));
  RegisterTerminalTemplate(base(159));
}

}  // namespace devparams
