// The log review's order of operation-log records, for the list view's sort keys.
#pragma once

#include "app_log/log_record.h"

namespace app_logview {

// Key: the column for ascending order, the column + 100 for descending order; -1, 0 or 1, and
// 0 for any other key. Column 0 time of day, 1 text, 2 channel, 3 user name, 4 event code.
int CompareLogRecords(const app_log::LogRecord& a, const app_log::LogRecord& b, int key);

}  // namespace app_logview
