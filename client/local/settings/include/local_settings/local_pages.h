// The pages that edit LocalSet.ini, without the window toolkit: the entries of the general page's
// lists and their values, the checks their apply steps make, the disk rows
// of the record page and the address list of the service pages.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "settings/local_settings.h"

namespace local_settings {

// A list's entries and the value each stands for; a value not listed selects fallback_entry.
struct EntryTable {
  std::span<const int> values;
  int fallback_entry;
  int EntryOf(int value) const;
  // The value of an entry (the fallback entry's for one out of range).
  int ValueOf(int entry) const;
};
extern const EntryTable kReconnectEntries;   // 0, 25, 50, 75, 100, unlimited (-1)
extern const EntryTable kBufferEntries;      // auto adjust (-1), 0, 5, 10, 15, 25, 50
extern const EntryTable kLogDaysEntries;     // 10, 20, 30, manually delete (-1)

// The log folder as typed: an empty one is the program folder's Log/, one that does not fit its
// 260-byte field (with its end) is refused with string 117; otherwise it ends in '/'.
int CheckLogFolder(std::u16string& folder, const std::string& program_folder);

// The alarm page refuses a mail interval below 10 with string 117.
inline int CheckEmailInterval(int seconds) { return seconds < 10 ? 117 : 0; }

// A row of the record page's disk list.
struct DiskRow {
  char letter = 0;
  std::u16string text;  // "C:\ (/mount)"
  int free_percent = 0, free_mb = 0, total_mb = 0;
  bool ticked = false;
};
// The record drives but A and B, those the query answers for; a drive of 0 blocks is left out.
std::vector<DiskRow> ListDiskRows(const std::string& sel_disks);
// Refreshes the numbers of the rows (none added or removed); a row the query fails keeps them.
void RefreshDiskRows(std::vector<DiskRow>& rows);
// SelDisks from the ticked rows in order; none ticked: the default rule.
std::string SelDisksOf(const std::vector<DiskRow>& rows);

// The service pages' address list: "Any(0.0.0.0)", then this computer's IPv4 addresses but
// loopback.
struct AddressEntry {
  std::u16string text;
  std::string address;  // "0.0.0.0" for the first entry
};
std::vector<AddressEntry> ListAddresses();
int AddressEntryOf(const std::vector<AddressEntry>& list, const std::string& address);

// Whether a relay or record service restart is due after the page's apply.
bool TransChanged(const settings::TransSet& before, const settings::TransSet& after);
bool VaultChanged(const settings::VaultServerSet& before, const settings::VaultServerSet& after);

}  // namespace local_settings
