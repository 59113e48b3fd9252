// The player's record search bar: a child panel at the main window's right with the search's
// date, time of day, kind, source, device and channel choices, the list of what the search found
// and the language choice. The walk runs on a thread of its own (player_search); its notices
// reach the panel as posted messages.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "player/controls.h"
#include "player/player_dialog.h"
#include "player_search/record_search.h"
#include "rt_button.h"
#include "simple_controls.h"
#include "skin_background.h"
#include "vx/ui/date_time.h"
#include "vx/ui/list_ctrl.h"

namespace player {

class CSearchFileDlg : public CPlayerDialog {
 public:
  static constexpr int kTemplateId = 202;
  // Posted by the search thread: wParam the generation, lParam the results' count announced.
  static constexpr UINT kResultsFound = vx::ui::WM_USER + 2020;
  // Asks the main window to hide the panel.
  static constexpr UINT kHideBar = vx::ui::WM_USER + 2021;
  // Posted when a walk ends: wParam its generation.
  static constexpr UINT kSearchEnded = vx::ui::WM_USER + 2022;
  static constexpr int kStartButton = 1001, kStopButton = 1002, kPlayButton = 1003, kHideButton = 1102;
  static constexpr int kMaxPlayRows = 1440;

  CSearchFileDlg();
  ~CSearchFileDlg() override;

  std::string GetTemplateName() const override { return "IDD_DIALOG_SEARCHFILE"; }
  void ApplyLanguage() override;

  void StartSearch();
  void StopSearch();
  void ClearResults();
  void PlaySelected();
  void RefreshList();
  void FillLanguageCombo();
  void OnLanguageChanged();

  BOOL OnInitDialog() override;
  void OnDestroy() override;
  void OnPaint(vx::ui::CDC& dc) override;
  BOOL OnEraseBkgnd(vx::ui::CDC& dc) override { return TRUE; }
  BOOL OnCommand(WPARAM wparam, LPARAM lparam) override;
  BOOL PreTranslateMessage(vx::ui::MSG* msg) override;
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

  // The controls and state, for the main window, the tests and the screenshot.
  vx::ui::CListCtrl& List() { return list_; }
  vx::ui::CComboBox& Languages() { return languages_; }
  vx::ui::CComboBox& Sources() { return sources_; }
  vx::ui::CComboBox& Servers() { return servers_; }
  vx::ui::CComboBox& Channels() { return channels_; }
  vx::ui::CDateTimeCtrl& Date() { return date_; }
  vx::ui::CDateTimeCtrl& TimeFrom() { return time_from_; }
  vx::ui::CDateTimeCtrl& TimeTo() { return time_to_; }
  vx::ui::CRTCheckBox& KindBox(int id);
  vx::ui::CRTRadioButton& RecordRadio() { return record_radio_; }
  vx::ui::CRTRadioButton& PictureRadio() { return picture_radio_; }
  vx::ui::CRTBitmapButton* Button(int id) const;
  vx::ui::CRTToolTip* Tips() const { return tips_.get(); }
  RecordSearch& Search() { return search_; }
  // The results announced so far, in walk order (a row's item data is its index here).
  const std::vector<SearchResult>& Results() const { return results_; }

 protected:
  void BindControls() override;

 private:
  void CreateSearchButtons();
  void ReadControls();
  void OnResultFound(std::size_t index);
  void ListResult(std::size_t index);
  bool PassesCurrentFilter(const SearchResult& result) const;
  void SetIdle(bool idle);
  void UpdatePlayButton();
  void FillChannels();
  void FillSources();
  void SetColumns(bool insert);

  std::array<vx::ui::CClearStatic, 8> labels_;
  vx::ui::CDateTimeCtrl date_, time_from_, time_to_;
  vx::ui::CRTCheckBox schedule_box_, manual_box_, alarm_box_;
  vx::ui::CListCtrl list_;
  vx::ui::CRTRadioButton record_radio_, picture_radio_;
  vx::ui::CComboBox languages_, sources_, servers_, channels_;

  vx::SystemTime date_value_{}, from_value_{}, to_value_{};
  int server_sel_ = -1, channel_sel_ = -1, language_sel_ = -1, source_sel_ = -1;
  int alarm_ = 1, manual_ = 1, schedule_ = 1;
  int kind_ = 0;

  RecordSearch search_;
  std::vector<SearchResult> results_;
  std::vector<std::u16string> server_names_;  // the device combo's items after "All Servers"
  vx::ui::CRTSkinBackground background_;
  std::array<std::unique_ptr<vx::ui::CRTBitmapButton>, 20> buttons_;
  std::unique_ptr<vx::ui::CRTBitmapButton> hide_button_;
  std::unique_ptr<vx::ui::CRTToolTip> tips_;
  BOOL initialised_ = FALSE;
};

// Registers template 202 (once).
void RegisterSearchTemplate();

}  // namespace player
