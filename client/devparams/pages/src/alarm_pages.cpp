/*
 * Ties the alarm and schedule dialog template ids to their page classes, and builds those
 * templates from bases the caller supplies.
 */
#include "alarm_pages.h"

#include "link_pages.h"
#include "probe_pages.h"
#include "schedule_pages.h"

namespace devparams {

std::unique_ptr<CDevParamPage> MakeAlarmPage(int template_id, CVexaSetDlg& sheet) {
  // The ids must match those in RegisterAlarmTemplates; an id outside the list gives a null
  // pointer.
  switch (template_id) {
    case 155: return std::make_unique<CVexaSetMotionDlg>(sheet);
    case 156: return std::make_unique<CVexaSetVLostDlg>(sheet);
    case 157: return std::make_unique<CVexaSetProbeDlg>(sheet);
    case 158: return std::make_unique<CVexaSetProbeOutDlg>(sheet);
    case 415: return std::make_unique<CVexaSetRecordDlg>(sheet);
    case 414: return std::make_unique<CVexaSetScheRecDlg>(sheet);
    case 438: return std::make_unique<CVexaSetScheSnapDlg>(sheet);
    default: return nullptr;
  }
}

void RegisterAlarmTemplates(const std::function<vx::ui::DialogTemplate(int template_id)>& base) {
  // Base templates go by position, so their order matters: the schedule call takes 438, 415, 414.
  RegisterLinkTemplates(base(155), base(156));
  RegisterProbeTemplates(base(157), base(158));
  RegisterScheduleTemplates(base(438), base(415), base(414));
}

}  // namespace devparams
