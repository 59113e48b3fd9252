/*
 * Translates between the stored settings and what the pages show: list entries, the log folder,
 * disk rows and IPv4 addresses. The entry tables map values to list positions in both directions
 * with a fallback, so an unlisted value or an empty selection still gives a result. Disk rows are
 * built once from the record drives, refreshed in place, and turned back into a SelDisks string.
 * The two comparison functions tell the apply steps whether a service is affected.
 */
#include "local_settings/local_pages.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>

#include "vx/code_page.h"
#include "vx/profile.h"
#include "vx/record_disks.h"

namespace local_settings {

namespace {

constexpr int kReconnect[] = {0, 25, 50, 75, 100, -1};
constexpr int kBuffer[] = {-1, 0, 5, 10, 15, 25, 50};
constexpr int kLogDays[] = {10, 20, 30, -1};
constexpr std::size_t kPathLimit = 260;  // bytes with the terminating zero

// Rounds down: 1 of 3 gives 33. A whole of 0 gives 0 instead of a division by zero.
int Percent(vx::u64 part, vx::u64 whole) { return whole ? int(part * 100 / whole) : 0; }
// Shifting by 20 drops the part below 1 MB, so 1,048,575 bytes give 0; the cap keeps huge drives
// within int.
int Megabytes(vx::u64 bytes) { return int(std::min<vx::u64>(bytes >> 20, 0x7fffffff)); }

// The numbers of a row; false when the space cannot be read or the drive has no blocks.
bool FillSpace(DiskRow& row) {
  // The row is written after the check, so a failed query leaves its former numbers in place.
  vx::u64 free_bytes = 0, total_bytes = 0;
  if (!vx::RecordDriveSpace(row.letter, &free_bytes, &total_bytes) || total_bytes == 0) return false;
  row.free_percent = Percent(free_bytes, total_bytes);
  row.free_mb = Megabytes(free_bytes);
  row.total_mb = Megabytes(total_bytes);
  return true;
}

}  // namespace

// The second value is a position, not a setting; in these three tables it points at the -1 entry.
const EntryTable kReconnectEntries{kReconnect, 5};
const EntryTable kBufferEntries{kBuffer, 0};
const EntryTable kLogDaysEntries{kLogDays, 3};

// For kBufferEntries 15 gives entry 4, while an unlisted 12 gives the fallback, entry 0.
int EntryTable::EntryOf(int value) const {
  for (std::size_t i = 0; i < values.size(); ++i)
    if (values[i] == value) return int(i);
  return fallback_entry;
}

// Also takes the -1 a list box answers when nothing is selected.
int EntryTable::ValueOf(int entry) const {
  if (entry < 0 || entry >= int(values.size())) entry = fallback_entry;
  return values[std::size_t(entry)];
}

int CheckLogFolder(std::u16string& folder, const std::string& program_folder) {
  if (folder.empty()) {
    folder = vx::Utf8ToWide(program_folder + "Log/");
    return 0;
  }
  // Built in a copy, so a refused folder stays as typed. With its '/' and the terminating zero it
  // must fit 260 bytes, so 259 encoded bytes pass and 260 do not; text the code page cannot encode
  // is refused too.
  std::u16string shown = folder;
  if (shown.back() != u'/') shown += u'/';
  const auto narrow = vx::EncodeText(shown, vx::NarrowCodePage());
  if (!narrow || narrow->size() + 1 > kPathLimit) return 117;
  folder = shown;
  return 0;
}

std::vector<DiskRow> ListDiskRows(const std::string& sel_disks) {
  // One byte more than the 32 offered, zeroed, so the loop below finds an end.
  char letters[33] = {};
  vx::ListRecordDrives(letters, 32, true, std::string());
  const std::string selected = vx::SelectedDriveLetters(sel_disks);
  std::vector<DiskRow> rows;
  for (const char* p = letters; *p; ++p) {
    DiskRow row;
    row.letter = *p;
    if (!FillSpace(row)) continue;
    row.text = vx::Utf8ToWide(std::string(1, *p) + ":\\ (" + vx::RecordDriveRoot(*p) + ")");
    row.ticked = selected.find(*p) != std::string::npos;
    rows.push_back(std::move(row));
  }
  return rows;
}

void RefreshDiskRows(std::vector<DiskRow>& rows) {
  for (DiskRow& row : rows) {
    // The copy carries the letter, text and tick over, so a refresh does not undo the operator's
    // ticks.
    DiskRow fresh = row;
    if (FillSpace(fresh)) row = fresh;
  }
}

// Rows C, D, E with C and E ticked give "CE".
std::string SelDisksOf(const std::vector<DiskRow>& rows) {
  std::string out;
  for (const DiskRow& row : rows)
    if (row.ticked) out += row.letter;
  return out.empty() ? settings::LocalSettingsFile::DefaultSelDisks() : out;
}

std::vector<AddressEntry> ListAddresses() {
  std::vector<AddressEntry> out{{u"Any(0.0.0.0)", "0.0.0.0"}};
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    const in_addr addr = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
    // The address is in network order; after ntohl the top byte is the first number, so this skips
    // 127.x.x.x.
    if ((ntohl(addr.s_addr) >> 24) == 127) continue;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    // Position 0 means "not found" here, so a result above 0 is an address already listed, as when
    // two interfaces share one.
    if (AddressEntryOf(out, text) > 0) continue;
    out.push_back({vx::Utf8ToWide(text), text});
  }
  // getifaddrs allocates the list and the caller has to free it.
  freeifaddrs(list);
  return out;
}

// The search starts at 1 because 0 answers both for "Any" and for an address this computer no
// longer has.
int AddressEntryOf(const std::vector<AddressEntry>& list, const std::string& address) {
  for (std::size_t i = 1; i < list.size(); ++i)
    if (list[i].address == address) return int(i);
  return 0;
}

// The camera rows' permissions are not part of this comparison.
bool TransChanged(const settings::TransSet& a, const settings::TransSet& b) {
  return a.enable_trans != b.enable_trans || a.relay_hub_ip != b.relay_hub_ip ||
         a.relay_hub_port != b.relay_hub_port || a.trans_multi_ip != b.trans_multi_ip ||
         a.trans_multi_port != b.trans_multi_port;
}

bool VaultChanged(const settings::VaultServerSet& a, const settings::VaultServerSet& b) {
  return a.enable_vault_server != b.enable_vault_server || a.vault_server_ip != b.vault_server_ip ||
         a.vault_server_port != b.vault_server_port;
}

}  // namespace local_settings
