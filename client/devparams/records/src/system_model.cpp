/*
 * Turns the device's identity block, clock and NTP records into values for display, and edited
 * values back into records. Loading takes the number of bytes received and leaves out what did not
 * arrive, while odd values become notes beside the view. Storing starts from the record that was
 * read where there is one, so fields nobody edited keep their bytes. PlanTimeApply joins the NTP
 * and clock parts into an ordered list of writes.
 */
#include "devparams/system_model.h"

#include <cstdio>
#include <cstring>

#include "vx/code_page.h"

namespace devparams {

namespace {

std::u16string Ascii(const char* text) { return vx::Utf8ToWide(text); }

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

// One field can add two notes, since bad text and a lacking terminator are tested separately.
void NoteText(std::vector<Note>& notes, const FieldText& f, const char* what) {
  if (!f.clean) notes.push_back({kNoteBadText, Ascii(what)});
  if (!f.terminated) notes.push_back({kNoteUnterminated, Ascii(what)});
}

}  // namespace

std::u16string VersionText(u32 first, u32 second) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d.%02d", int(first >> 16), int(first & 0xFFFF),
                int(second >> 16), int(second & 0xFFFF));
  return Ascii(text);
}

// The year is the high half, then one byte each for month and day: 0x07DC0A1F gives "2012/10/31".
std::u16string BuildDateText(u32 word) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d", int(word >> 16), int((word >> 8) & 0xFF),
                int(word & 0xFF));
  return Ascii(text);
}

// The month is tested before DaysIn runs, because DaysIn uses it as an array index. The weekday is
// not tested.
bool DateTime::Valid() const {
  return year >= 1601 && year <= 30827 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysIn(year, month) && hour >= 0 && hour < 24 && minute >= 0 && minute < 60 &&
         second >= 0 && second < 60;
}

// Returns 1 for Sunday to 7 for Saturday. January and February count as part of the year before,
// so the leap day falls at its end. For 29 February 2024 the sum is 2023 + 505 - 20 + 5 + 3 + 29 =
// 2545, the remainder by 7 is 4, and the result 5 is Thursday. The month must be 1 to 12.
int WeekdayOf(int year, int month, int day) {
  // Sakamoto's method: 0 Sunday.
  static const int t[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 3) year -= 1;
  return (year + year / 4 - year / 100 + year / 400 + t[month - 1] + day) % 7 + 1;
}

void DeviceBlockModel::Load(const DeviceBlock& block, int copied) {
  block_ = block;
  copied_ = copied < 0 ? 0 : copied > int(sizeof block) ? int(sizeof block) : copied;
  // Clears the results of an earlier load, which a shorter block would otherwise leave on view.
  name = serial = {};
  language.reset();
  channel_count.reset();
  version.clear();
  build_date.clear();
  notes.clear();
  if (Has(offsetof(DeviceBlock, name), sizeof block.name)) {
    name = ReadField(block.name, sizeof block.name, kCp936);
    NoteText(notes, name, "name");
  }
  if (Has(offsetof(DeviceBlock, serial), sizeof block.serial)) {
    serial = ReadField(block.serial, sizeof block.serial, kCp936);
    NoteText(notes, serial, "ID");
  }
  if (Has(offsetof(DeviceBlock, language), 4)) language = block.language;
  // Eight bytes cover both version words, as the text needs the two together.
  if (Has(offsetof(DeviceBlock, version1), 8)) version = VersionText(block.version1, block.version2);
  if (Has(offsetof(DeviceBlock, build_date), 4)) {
    build_date = BuildDateText(block.build_date);
    const int y = int(block.build_date >> 16), m = int((block.build_date >> 8) & 0xFF),
              d = int(block.build_date & 0xFF);
    if (!DateTime{y, m, d}.Valid()) notes.push_back({kNoteOutOfRange, u"build date " + build_date});
  }
  if (Has(offsetof(DeviceBlock, channel_count), 4)) channel_count = block.channel_count;
}

DeviceBlock DeviceBlockModel::Store(std::u16string_view edited_name, std::optional<u32> new_language) const {
  // Starts from the loaded block, so the fields that are not edited go back as they were read.
  DeviceBlock out = block_;
  StoreField(out.name, sizeof out.name, name, edited_name, kCp936);
  if (new_language) out.language = *new_language;
  return out;
}

// A short record gives an untouched view without a note. An impossible time gives a note with the
// numbers as read.
DeviceTimeView LoadDeviceTime(const DeviceTimeRecord& r, int copied) {
  DeviceTimeView view;
  if (copied < int(sizeof r)) return view;
  DateTime t{int(r.year), int(r.month), int(r.day), int(r.hour), int(r.minute), int(r.second),
             int(r.weekday)};
  // Fields above 2^31 read as negative and are out of range like any other.
  if (t.Valid()) {
    view.time = t;
  } else {
    char text[96];
    std::snprintf(text, sizeof text, "time %u/%u/%u %u:%02u:%02u", r.year, r.month, r.day, r.hour,
                  r.minute, r.second);
    view.notes.push_back({kNoteOutOfRange, Ascii(text)});
  }
  return view;
}

DeviceTimeRecord StoreDeviceTime(const DateTime& t) {
  DeviceTimeRecord r{};
  r.year = u32(t.year);
  r.month = u32(t.month);
  // A weekday of 0 means it was not set and is worked out from the date, so the date has to be
  // valid.
  r.weekday = u32(t.weekday != 0 ? t.weekday : WeekdayOf(t.year, t.month, t.day));
  r.day = u32(t.day);
  r.hour = u32(t.hour);
  r.minute = u32(t.minute);
  r.second = u32(t.second);
  return r;
}

NtpView LoadNtp(const NtpRecord& r, int copied, const std::vector<int>& codes) {
  NtpView view;
  if (copied < int(sizeof r)) return view;
  view.ntp_on = r.ntp_on != 0;
  view.server = ReadField(r.server, sizeof r.server, vx::NarrowCodePage());
  NoteText(view.notes, view.server, "NTP server");
  // The index is believed only if its code agrees, which tells apart zones that share a code. With
  // codes {5, 8, 8}, index 2 and code 8 select 2, while index 0 and code 8 fall back to the first
  // match, 1.
  if (r.zone_index >= 0 && std::size_t(r.zone_index) < codes.size() &&
      codes[std::size_t(r.zone_index)] == r.zone_code) {
    view.zone_selection = r.zone_index;
  } else {
    for (std::size_t i = 0; i < codes.size(); ++i)
      if (codes[i] == r.zone_code) {
        view.zone_selection = int(i);
        break;
      }
  }
  if (r.zone_code < 1 || r.zone_code > 25) {
    char text[48];
    std::snprintf(text, sizeof text, "time zone code %d", r.zone_code);
    view.notes.push_back({kNoteOutOfRange, Ascii(text)});
  }
  return view;
}

std::vector<ParamWrite> PlanTimeApply(const NtpRecord* ntp, TimeChoice choice, int zone_index,
                                      int zone_code, const FieldText& shown_server,
                                      std::u16string_view server, const DateTime& time) {
  std::vector<ParamWrite> writes;
  if (ntp != nullptr) {
    NtpRecord out = *ntp;
    StoreField(out.server, sizeof out.server, shown_server, server, vx::NarrowCodePage());
    out.zone_code = zone_code;
    if (choice == TimeChoice::kNtp) {
      out.ntp_on = 1;
      out.zone_index = zone_index;
      writes.push_back({0x100DF, Bytes(out), true});
      return writes;
    }
    // With NTP not chosen, the record is sent only to switch NTP off or to change the zone index.
    // It goes into the list ahead of the clock.
    if (ntp->ntp_on != 0 || ntp->zone_index != zone_index) {
      out.ntp_on = 0;
      out.zone_index = zone_index;
      writes.push_back({0x100DF, Bytes(out), true});
    }
  } else if (choice == TimeChoice::kNtp) {
    return writes;
  }
  if ((choice == TimeChoice::kComputer || choice == TimeChoice::kManual) && time.Valid())
    writes.push_back({0x100DD, Bytes(StoreDeviceTime(time)), false});
  return writes;
}

}  // namespace devparams
