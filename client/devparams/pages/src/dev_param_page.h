// A page of a settings sheet: it holds its device weakly, reads its records when shown and writes
// them on its own Apply; each handler takes its own share of the device.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "devices/device.h"
#include "devparams/fields.h"
#include "devparams/system_model.h"
#include "rt_dialog.h"
#include "vx/clock.h"

namespace devparams {

using vx::ui::BOOL;
using vx::ui::COLORREF;
using vx::ui::LPARAM;
using vx::ui::LRESULT;
using vx::ui::UINT;
using vx::ui::WPARAM;

class CParamSheet;
class CVexaSetDlg;

// The status line every page of the sheet has at its bottom.
inline constexpr int kStatusLine = 950;

class CSheetPage : public vx::ui::CParamPageDlg {
 public:
  CSheetPage(int template_id, int title_string, CParamSheet& owner);
  std::string GetTemplateName() const override;
  int TitleString() const { return title_string_; }

  virtual void SetDevice(std::weak_ptr<devices::CDevice> device) { device_ = std::move(device); }
  // Reads the page's records (on show); nothing without a device.
  virtual void Load() {}
  // Ends what runs on the page when the sheet closes.
  virtual void EndWork() {}

  void OnShowWindow(BOOL show, UINT status) override;
  // The status line's text (also what tests read).
  std::u16string StatusText() const { return status_; }

 protected:
  std::shared_ptr<devices::CDevice> Device() const { return device_.lock(); }
  // A read with the length the device filled; a failure is noted in the status.
  ReadOutcome ReadRecord(devices::CDevice& device, vx::u32 code, int channel, void* buffer, int size);
  // A write; a failure shows one message (page title, the library's text and code) and keeps
  // the edits. modifies: a success sets the sheet's unsaved notice.
  bool WriteRecord(devices::CDevice& device, vx::u32 code, int channel, const void* data, int size,
                   bool modifies = true);
  // The status line: the notes of the last load, one a line.
  void ClearStatus();
  void AddStatus(const std::u16string& line);
  void AddNotes(const std::vector<Note>& notes);
  // The outcome of a read as a status line in the operator's words: failed, short; nothing when
  // whole. what: the record's name, which goes with the byte counts to the trace.
  void NoteRead(const ReadOutcome& read, int size, const char* what);
  void ShowItem(int id, bool show);
  void EnableItem(int id, bool enable);

  CParamSheet& owner_;

 private:
  int title_string_;
  std::weak_ptr<devices::CDevice> device_;
  std::u16string status_;
};

// The clock that paces the sends of a dragged slider: the system's; tests set theirs before
// the pages are made.
vx::Clock& SliderClock();
void SetSliderClock(vx::Clock* clock);

// A file-open dialog over existing files; filter: pairs of texts separated by '|'. False when
// none was chosen.
bool BrowseForFile(vx::ui::CWnd* owner, std::u16string filter, std::u16string& path);
// A file-save dialog proposing path's name; an existing file is taken only once confirmed.
bool BrowseForNewFile(vx::ui::CWnd* owner, std::u16string filter, std::u16string& path);

// A page of the device family's sheet, which reads the sheet's binding.
class CDevParamPage : public CSheetPage {
 public:
  CDevParamPage(int template_id, int title_string, CVexaSetDlg& sheet);

 protected:
  CVexaSetDlg& sheet_;
};

// The one message of a failed write: the page's title, the library's text and its code.
void TellWriteFailed(vx::ui::CWnd* owner, int title_string, int code);

// A text of the language file with %s and %d filled in order.
std::u16string FormatText(std::u16string format, const std::vector<std::u16string>& args);
std::u16string Number(long long value);

}  // namespace devparams
