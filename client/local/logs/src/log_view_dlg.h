// "log search": the operation log by day (the day tree) or by a date range and kind, a page at a
// time in a sortable list. The dialog only reads the log.
#pragma once

#include <memory>
#include <string>

#include "local_logs/log_review.h"
#include "local_logs/log_sort.h"
#include "rt_dialog.h"
#include "app_log/operation_log.h"
#include "ui_listview/my_list_view.h"
#include "ui_splitter/rt_splitter.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/date_time.h"
#include "vx/ui/image_list.h"
#include "vx/ui/tree_ctrl.h"

namespace local_logs {

class CLogViewDlg;

// The day tree: the log, its days newest first, and under each day its three kinds.
class CLogTreeView : public vx::ui::CTreeCtrl {
 public:
  explicit CLogTreeView(CLogViewDlg& dialog) : dialog_(dialog) {}
  // A day item's data: the day and the kind (-1 the whole day); 0 for the root.
  static vx::ui::LPARAM ItemData(const LogDate& day, int kind);
  static bool FromItemData(vx::ui::LPARAM data, LogDate* day, int* kind);

 protected:
  vx::ui::BOOL ReflectNotify(vx::ui::NMHDR* header, vx::ui::LRESULT* result) override;

 private:
  CLogViewDlg& dialog_;
};

class CLogViewDlg : public vx::ui::CRTDialog, public vx::ui::SortOwner {
 public:
  enum : int {
    kTemplateId = 248, kSplitterArea = 1375, kByDate = 1445, kByResult = 1446, kStartDate = 1447,
    kEndDate = 1448, kStartLabel = 1027, kEndLabel = 1028, kKindList = 1452, kSearch = 1126,
    kStatus = 1356, kFirst = 1348, kPrevious = 1351, kNext = 1352, kLast = 1353, kPageField = 1376,
    kTurnTo = 1354, kTreePane = 1, kListPane = 2
  };
  static constexpr vx::ui::UINT kMsgSortDone = vx::ui::WM_USER + 3106;
  static constexpr int kTreeWidth = 120, kTopBand = 40, kBottomBand = 50;

  // The log whose files are read and whose day index fills the tree (null: an empty tree).
  CLogViewDlg(app_log::OperationLog* log, vx::ui::CWnd* parent = nullptr);
  ~CLogViewDlg() override;
  std::string GetTemplateName() const override { return "IDD_LOGVIEW_DLG"; }
  void BindControls() override;
  vx::ui::BOOL OnInitDialog() override;
  void OnSize(vx::ui::UINT type, int cx, int cy) override;
  void OnDestroy() override;
  vx::ui::BOOL OnCommand(vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;
  vx::ui::LRESULT WindowProc(vx::ui::UINT message, vx::ui::WPARAM wparam, vx::ui::LPARAM lparam) override;

  // The list's column clicks and re-sorts.
  void SortRowsAsync(int key) override { SortRecordsAsync(compare_, key); }
  void SortRecordsAsync(LogCompare compare, int key);
  // For tests: another order of the records.
  void SetCompare(LogCompare compare) { compare_ = compare; }

  void OnTreeSelection(vx::ui::HTREEITEM item);
  void RunQuery();
  void SetBrowseByDate(bool by_date);
  void ShowPage();
  void FillTree();

  LogPages& Pages() { return pages_; }
  vx::ui::CMyListView& List() { return list_; }
  CLogTreeView& Tree() { return tree_; }
  vx::ui::CRTSplitterWnd& Splitter() { return splitter_; }
  vx::ui::CDateTimeCtrl& StartDate() { return start_; }
  vx::ui::CDateTimeCtrl& EndDate() { return end_; }
  vx::ui::CComboBox& KindList() { return kinds_; }
  bool Sorting() const { return sorter_.Running() || sort_pending_; }

 private:
  void Layout();
  void Load(const LogFilter& filter);
  void EnableFilters();
  void EnablePaging();
  std::string LogPath() const;

  app_log::OperationLog* log_;
  vx::ui::CRTSplitterWnd splitter_;  // before its panes: they go first
  CLogTreeView tree_{*this};
  vx::ui::CMyListView list_;
  vx::ui::CDateTimeCtrl start_, end_;
  vx::ui::CComboBox kinds_;
  std::unique_ptr<vx::ui::CImageList> images_;
  LogPages pages_;
  LogSorter sorter_;
  LogCompare compare_;
  bool sort_pending_ = false;  // the sort's page not shown yet
  bool by_date_ = true;
  bool initialised_ = false;
};

void RegisterLogViewTemplate();

}  // namespace local_logs
