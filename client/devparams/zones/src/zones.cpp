/*
 * Builds the zone list by mapping the system's IANA names to Windows ids and keeping one entry per
 * id. The names come from Qt and from the tz database's text file, and each entry takes its offset
 * at the given instant. ZoneCode turns that offset into the device's code, and a final sort sets
 * the order that ZoneCodes repeats.
 */
#include "devparams/zones.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace devparams {

int ZoneCode(int offset_minutes) {
  const int sign = offset_minutes < 0 ? -1 : 1;
  // Rounds the magnitude and then restores the sign, because integer division truncates toward
  // zero: -210 gives (210 + 30) / 60 = 4, so -4 and code 9.
  int hours = sign * ((sign * offset_minutes + 30) / 60);
  // Clamping before adding 13 keeps codes within 1 to 25; +14:00 becomes 12 and shares code 25
  // with +12:00.
  hours = std::clamp(hours, -12, 12);
  return hours + 13;
}

namespace {

// The system's zone names and, from the database's zone and link lines, every other name: the Windows
// mapping knows some zones only by an older name (Asia/Calcutta, not Asia/Kolkata).
QList<QByteArray> CandidateIds() {
  QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
  const char* dir = std::getenv("TZDIR");
  // A file that cannot be opened yields no lines, which leaves just Qt's names.
  std::ifstream links(std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/tzdata.zi");
  std::string line;
  while (std::getline(links, line)) {
    std::istringstream words(line);
    std::string kind, first, second;
    if (!(words >> kind >> first)) continue;
    if (kind == "Z") ids.append(QByteArray::fromStdString(first));
    // A link line holds the target first and the other name second, so the second word is the one
    // added.
    if (kind == "L" && words >> second) ids.append(QByteArray::fromStdString(second));
  }
  return ids;
}

}  // namespace

std::vector<ZoneEntry> BuildZoneList(std::int64_t at_utc_seconds) {
  const QDateTime at = QDateTime::fromSecsSinceEpoch(at_utc_seconds, QTimeZone::utc());
  std::map<std::string, ZoneEntry> by_windows_id;
  for (const QByteArray& iana : CandidateIds()) {
    const QByteArray windows = QTimeZone::ianaIdToWindowsId(iana);
    if (windows.isEmpty() || by_windows_id.count(windows.toStdString())) continue;
    const QByteArray default_iana = QTimeZone::windowsIdToDefaultIanaId(windows);
    // The id's default zone is preferred, so the offset does not depend on which of its names came
    // first.
    const QTimeZone zone(default_iana.isEmpty() ? iana : default_iana);
    if (!zone.isValid()) continue;
    ZoneEntry e;
    e.windows_id = windows.toStdString();
    e.iana_id = (default_iana.isEmpty() ? iana : default_iana).toStdString();
    e.offset_minutes = zone.standardTimeOffset(at) / 60;
    e.code = ZoneCode(e.offset_minutes);
    // The sign is printed on its own, so hours and minutes come from the magnitude: -210 gives
    // "(UTC-03:30) ".
    const int a = std::abs(e.offset_minutes);
    char head[24];
    std::snprintf(head, sizeof head, "(UTC%c%02d:%02d) ", e.offset_minutes < 0 ? '-' : '+', a / 60,
                  a % 60);
    e.display = QString::fromLatin1(head).append(QString::fromUtf8(windows)).toStdU16String();
    by_windows_id.emplace(e.windows_id, std::move(e));
  }
  std::vector<ZoneEntry> out;
  for (auto& [id, e] : by_windows_id) out.push_back(std::move(e));
  std::stable_sort(out.begin(), out.end(), [](const ZoneEntry& a, const ZoneEntry& b) {
    return a.offset_minutes != b.offset_minutes ? a.offset_minutes < b.offset_minutes
                                                : a.windows_id < b.windows_id;
  });
  return out;
}

std::vector<int> ZoneCodes(const std::vector<ZoneEntry>& zones) {
  std::vector<int> codes;
  codes.reserve(zones.size());
  for (const ZoneEntry& z : zones) codes.push_back(z.code);
  return codes;
}

}  // namespace devparams
