// The log review's rules without a window: which records of VexaLog.dat a day or a date range
// loads, the texts of a list row, and the pages of the loaded records.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_log/log_record.h"

namespace local_logs {

using app_log::LogRecord;

struct LogDate {
  int year = 0, month = 0, day = 0;
};

// The records a load keeps: their day lies between two days (both included) and their kind is
// the one asked for, or any kind for -1.
struct LogFilter {
  int first_key = 0, last_key = -1;  // day keys
  int kind = -1;
  static LogFilter Day(const LogDate& day, int kind);
  static LogFilter Range(const LogDate& start, const LogDate& end, int kind);
};

// Where the records are read from, sequentially; Read returns the bytes it gave (0 at the end).
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual std::size_t Read(void* buffer, std::size_t size) = 0;
};

// Reads whole records from the start until a short read: the records inside the filter's days
// that match its kind. The file is in time order, so the first record outside after one inside
// ends the reading.
std::vector<LogRecord> LoadRecords(RecordSource& source, const LogFilter& filter);
std::vector<LogRecord> LoadRecords(std::string_view bytes, const LogFilter& filter);
// The log file, opened for reading only while the client may append to it; nullopt when it
// cannot be opened.
std::optional<std::vector<LogRecord>> LoadLogFile(const std::string& path, const LogFilter& filter);

// The five columns of a record's row: time, name, channel, user, description.
struct LogRow {
  std::u16string time, name, channel, user, event;
};
// Texts are read within their fields: wide records (flag other than 0) in UTF-16, older ones
// (flag 0) as narrow GBK text of at most 128 bytes (name) and 35 bytes (user).
LogRow FormatRow(const LogRecord& record, const std::function<std::u16string(int event)>& event_text);

// The loaded records and their pages. The records stay where they were loaded; their order is
// a list of pointers that a sort reorders.
class LogPages {
 public:
  static constexpr int kInitialRowsPerPage = 30;

  void SetRecords(std::vector<LogRecord> records);
  void Clear() { SetRecords({}); }
  int Count() const { return int(order_.size()); }
  int PageCount() const { return page_count_; }
  int Page() const { return page_; }
  int RowsPerPage() const { return rows_per_page_; }

  // The list's fully visible rows after a resize: the rows per page, the page count and a page
  // that keeps the old page's rows in view. False when nothing changed (0 is ignored).
  bool SetRowsPerPage(int rows);

  void First() { page_ = 0; }
  void Previous();
  void Next();
  void Last();
  // A 1-based page; false and unchanged outside 1..page count.
  bool TurnTo(int page);
  void SetPage(int page);

  // The records of the current page, in order.
  std::vector<const LogRecord*> PageRecords() const;
  std::vector<const LogRecord*>& Order() { return order_; }

  // "<<" and "<", ">" and ">>", the page field and "Turn to".
  bool CanGoBack() const { return page_ > 0; }
  bool CanGoForward() const { return page_ < page_count_ - 1; }
  bool CanTurn() const { return page_count_ >= 2; }

 private:
  void CountPages();
  std::vector<LogRecord> records_;
  std::vector<const LogRecord*> order_;
  int rows_per_page_ = kInitialRowsPerPage;
  int page_count_ = 0;
  int page_ = 0;
};

}  // namespace local_logs
