// The log review's loader and row texts over any bytes as VexaLog.dat.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "local_logs/log_review.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace local_logs;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const LogFilter filters[] = {LogFilter::Range({0, 0, 0}, {65535, 255, 255}, -1),
                               LogFilter::Day({2026, 12, 31}, 2)};
  for (const LogFilter& filter : filters)
    for (const LogRecord& r : LoadRecords(bytes, filter)) FormatRow(r, [](int) { return std::u16string(); });
  return 0;
}
