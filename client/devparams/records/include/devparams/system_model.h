// The system page's records as values and flags, without the window toolkit: the device block,
// the device clock, NTP and zone, the video standard; and the writes the time group's Apply sends.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devparams/fields.h"
#include "devparams/records.h"

namespace devparams {

// A remark for the page's status line: a language string id (900 and up) and the device's value.
struct Note {
  int string_id;
  std::u16string value;
  bool operator==(const Note&) const = default;
};
// Status texts of the device sheet.
enum NoteId {
  kNoteReadFailed = 900,   // "The device did not send %s (%s, %d); they cannot be applied."
  kNoteShortRead = 901,    // "The device did not answer %s; they cannot be applied."
  kNoteOutOfRange = 902,   // "The device's value is out of range: %s"
  kNoteBadText = 903,      // "Not a text of its code page, kept as read: %s"
  kNoteUnterminated = 904, // "A text fills its field without an end, kept as read: %s"
  kNoteWholeHours = 905,   // "The device keeps whole hours east of UTC (-12 to +12): %s"
  kNoteWriteFailed = 906,  // "%s: not written (%s, %d)."
  kNoteSaveFailed = 907,   // "Not saved (%s, %d)."
  kNoteBackupFailed = 908,  // "The settings could not be backed up (%s, %d)."
  kNoteRestoreFailed = 909, // "The settings file was not restored (%s, %d)."
};

class DeviceBlockModel {
 public:
  // The block as read and how many of its bytes the device filled.
  void Load(const DeviceBlock& block, int copied);
  bool Has(std::size_t offset, std::size_t width) const { return offset + width <= std::size_t(copied_); }
  bool Settable() const { return copied_ == int(sizeof(DeviceBlock)); }
  const DeviceBlock& Block() const { return block_; }

  FieldText name, serial;
  std::optional<u32> language, channel_count;
  std::u16string version, build_date;  // empty when not sent
  std::vector<Note> notes;

  // The block to send: as read, with the edited name (CP936, 31 bytes at most) and the language.
  DeviceBlock Store(std::u16string_view edited_name, std::optional<u32> new_language) const;

 private:
  DeviceBlock block_{};
  int copied_ = 0;
};

// A calendar date and time of day; valid when it names a real moment.
struct DateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int weekday = 0;  // 1 Sunday .. 7 Saturday
  bool Valid() const;
};
// The day of the week (1 Sunday .. 7 Saturday) of a valid date.
int WeekdayOf(int year, int month, int day);

// The clock record as the pickers show it; a value out of range is left off with a note.
struct DeviceTimeView {
  std::optional<DateTime> time;
  std::vector<Note> notes;
};
DeviceTimeView LoadDeviceTime(const DeviceTimeRecord& record, int copied);
DeviceTimeRecord StoreDeviceTime(const DateTime& time);

// What the zone list offers: entry i has the code codes[i] (whole hours + 13).
struct NtpView {
  bool ntp_on = false;
  FieldText server;
  int zone_selection = -1;  // -1: no entry has the device's code
  std::vector<Note> notes;
};
NtpView LoadNtp(const NtpRecord& record, int copied, const std::vector<int>& codes);

enum class TimeChoice { kKeep, kComputer, kManual, kNtp };
struct ParamWrite {
  u32 code;
  std::vector<u8> data;
  bool modifies;  // calls the sheet's SetModified
};
// The writes of the time group's Apply, in order. ntp: the record as last read, null when it was
// not read whole (then no NTP record is sent); time: the computer's or the manual clock.
std::vector<ParamWrite> PlanTimeApply(const NtpRecord* ntp, TimeChoice choice, int zone_index,
                                      int zone_code, const FieldText& shown_server,
                                      std::u16string_view server, const DateTime& time);

// The version and build-date texts of the block's words.
std::u16string VersionText(u32 first, u32 second);
std::u16string BuildDateText(u32 word);

template <typename T>
std::vector<u8> Bytes(const T& record) {
  const auto* p = reinterpret_cast<const u8*>(&record);
  return std::vector<u8>(p, p + sizeof(T));
}

}  // namespace devparams
