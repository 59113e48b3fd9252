/*
 * Turns the raw bytes of an operation log into filtered records, table texts and pages. A
 * RecordSource hands over bytes from memory or from a file descriptor, LoadRecords cuts them into
 * whole records and keeps those inside a LogFilter, LogPages takes over the result and deals it
 * out page by page, and FormatRow makes the texts of one row. Loading relies on the records lying
 * in date order, because it stops at the first day past the range. LogPages holds pointers into
 * its own records, so rows taken from it last until the next SetRecords.
 */
#include "local_logs/log_review.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vx/code_page.h"

namespace local_logs {

using app_log::DayKey;

namespace {

constexpr std::size_t kRecordSize = sizeof(LogRecord);
// Records per read: the file is read in order, a buffer of whole records at a time.
constexpr std::size_t kRecordsPerRead = 256;
constexpr int kGbk = 936;

class BytesSource final : public RecordSource {
 public:
  explicit BytesSource(std::string_view bytes) : bytes_(bytes) {}
  std::size_t Read(void* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size());
    std::memcpy(buffer, bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view bytes_;
};

class FileSource final : public RecordSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  // Fills the buffer unless the file ends, since read may deliver fewer bytes than asked and
  // LoadRecords takes a short count as the end of the log. An interrupted call is repeated.
  std::size_t Read(void* buffer, std::size_t size) override {
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd_, static_cast<char*>(buffer) + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += std::size_t(n);
    }
    return got;
  }

 private:
  int fd_;
};

std::u16string Ascii(const char* text) { return std::u16string(text, text + std::strlen(text)); }

// The field bounds the scan, so a text that fills it without a terminator is still cut at N
// characters.
template <std::size_t N>
std::u16string WideField(const char16_t (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n]) ++n;
  return std::u16string(field, n);
}

// An older record's narrow text: the bytes before the first zero, within max_bytes.
std::u16string GbkField(const void* field, std::size_t max_bytes) {
  const char* bytes = static_cast<const char*>(field);
  std::size_t n = 0;
  while (n < max_bytes && bytes[n]) ++n;
  return vx::DecodeText(std::string_view(bytes, n), kGbk).value_or(std::u16string());
}

}  // namespace

LogFilter LogFilter::Day(const LogDate& day, int kind) {
  const int key = DayKey(day.year, day.month, day.day);
  return {key, key, kind};
}

LogFilter LogFilter::Range(const LogDate& start, const LogDate& end, int kind) {
  return {DayKey(start.year, start.month, start.day), DayKey(end.year, end.month, end.day), kind};
}

std::vector<LogRecord> LoadRecords(RecordSource& source, const LogFilter& filter) {
  std::vector<LogRecord> kept;
  if (filter.first_key > filter.last_key) return kept;  // nothing lies inside
  std::vector<LogRecord> buffer(kRecordsPerRead);
  // Set by the first record in the range, whatever its kind, so that the next one outside ends the
  // load, while those before the range are only skipped.
  bool inside_seen = false;
  for (;;) {
    const std::size_t got = source.Read(buffer.data(), buffer.size() * kRecordSize);
    // A record cut off at the end is dropped: bytes for two and a half records give 2.
    const std::size_t whole = got / kRecordSize;
    for (std::size_t n = 0; n < whole; ++n) {
      const LogRecord& r = buffer[n];
      const int key = DayKey(r.time);
      if (key < filter.first_key || key > filter.last_key) {
        if (inside_seen) return kept;
        continue;
      }
      inside_seen = true;
      if (filter.kind == -1 || filter.kind == r.type) kept.push_back(r);
    }
    if (got < buffer.size() * kRecordSize) return kept;  // a short read ends the file
  }
}

std::vector<LogRecord> LoadRecords(std::string_view bytes, const LogFilter& filter) {
  BytesSource source(bytes);
  return LoadRecords(source, filter);
}

std::optional<std::vector<LogRecord>> LoadLogFile(const std::string& path, const LogFilter& filter) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  FileSource source(fd);
  return LoadRecords(source, filter);
}

LogRow FormatRow(const LogRecord& r, const std::function<std::u16string(int)>& event_text) {
  LogRow row;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", r.time.wYear, r.time.wMonth,
                r.time.wDay, r.time.wHour, r.time.wMinute, r.time.wSecond);
  row.time = Ascii(text);
  if (r.flag == 0) {
    row.name = GbkField(r.text, sizeof r.text);
    // One byte is held back: the 36-byte field yields at most 35 bytes.
    row.user = GbkField(r.user, sizeof r.user - 1);
  } else {
    row.name = WideField(r.text);
    row.user = WideField(r.user);
  }
  if (r.channel > 0) {
    std::snprintf(text, sizeof text, "%d", r.channel);
    row.channel = Ascii(text);
  }
  if (event_text) row.event = event_text(r.event);
  return row;
}

void LogPages::SetRecords(std::vector<LogRecord> records) {
  records_ = std::move(records);
  // The old pointers refer to records just replaced, so the order is rebuilt from the new ones, in
  // the order they were loaded.
  order_.clear();
  order_.reserve(records_.size());
  for (const LogRecord& r : records_) order_.push_back(&r);
  page_ = 0;
  CountPages();
}

void LogPages::CountPages() {
  // Rounds up: with 30 rows a page, 31 records give (31 + 29) / 30 = 2 pages, and no records give
  // 0.
  page_count_ = int((order_.size() + std::size_t(rows_per_page_) - 1) / std::size_t(rows_per_page_));
}

bool LogPages::SetRowsPerPage(int rows) {
  if (rows <= 0 || rows == rows_per_page_) return false;
  // On page 2 of 30 rows, with 25 as the new count, first is 60 and the page becomes (60 + 24) /
  // 25 = 3.
  const long first = long(page_) * rows_per_page_;
  rows_per_page_ = rows;
  CountPages();
  // The old page's first row rounded up, as laid out; never past the last page.
  page_ = int((first + rows - 1) / rows);
  page_ = std::clamp(page_, 0, std::max(page_count_ - 1, 0));
  return true;
}

void LogPages::Previous() {
  if (page_ > 0) --page_;
}

void LogPages::Next() {
  if (page_ < page_count_ - 1) ++page_;
}

void LogPages::Last() { page_ = std::max(page_count_ - 1, 0); }

// Takes the page counted from 1, while page_ counts from 0; a refused number leaves the page as it
// was.
bool LogPages::TurnTo(int page) {
  if (page < 1 || page > page_count_) return false;
  page_ = page - 1;
  return true;
}

void LogPages::SetPage(int page) { page_ = std::clamp(page, 0, std::max(page_count_ - 1, 0)); }

std::vector<const LogRecord*> LogPages::PageRecords() const {
  const std::size_t start = std::size_t(page_) * std::size_t(rows_per_page_);
  if (start >= order_.size()) return {};
  const std::size_t end = std::min(order_.size(), start + std::size_t(rows_per_page_));
  return std::vector<const LogRecord*>(order_.begin() + long(start), order_.begin() + long(end));
}

}  // namespace local_logs
