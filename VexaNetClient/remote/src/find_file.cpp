/*
 * Searches a device for recordings between two date-times on a worker thread, and has a device
 * format a disk partition. The search makes two passes: the first reads one day map per month and
 * keeps the marked days inside the range, the second asks for the file list of each kept day, or
 * of its hours when a kind is given, and hands matching entries to the callback. That callback
 * therefore runs on the search thread. One stop flag ends both passes, as the loops test it and
 * the queries are given it too. Formatting has no thread here and is requested only after the disk
 * table was checked.
 */
#include "remote/find_file.h"

#include <cstring>
#include <new>

#include "server/net_server.h"
#include "vx/bytes.h"

namespace vx {

CFindServerFile::CFindServerFile(std::shared_ptr<CNetServer> server, u32 channel, u32 kind,
                                 const FindDateTime& from, const FindDateTime& to,
                                 FindFileCallback callback, std::uintptr_t user)
    : server_(std::move(server)), channel_(channel), kind_(kind), from_(from), to_(to),
      callback_(callback), user_(user) {}

CFindServerFile::CFindServerFile(const char* host, u16 port, const char* user_name,
                                 const char* password, u32 channel, u32 kind,
                                 const FindDateTime& from, const FindDateTime& to,
                                 FindFileCallback callback, std::uintptr_t user)
    : own_server_(true), channel_(channel), kind_(kind), from_(from), to_(to),
      callback_(callback), user_(user) {
  // The server is only created here; Run logs in on the search thread, so the constructor does not
  // wait for the network.
  NetServerConfig config;
  config.host = host;
  config.port = port;
  server_ = std::make_shared<CNetServer>(config);
  CopyText(user_name_, sizeof user_name_, user_name ? user_name : "");
  CopyText(password_, sizeof password_, password ? password : "");
}

CFindServerFile::~CFindServerFile() {
  // The thread uses the server and the login text, so it ends before either is wiped or closed. A
  // server passed in by the caller is left open.
  StopThread();
  Wipe(user_name_, sizeof user_name_);
  Wipe(password_, sizeof password_);
  if (own_server_ && server_) server_->Close();
}

int CFindServerFile::Start() {
  // Both ends count as inside the range, so equal keys are valid and search a single minute.
  from_key_ = PackDateMinutes(from_);
  to_key_ = PackDateMinutes(to_);
  if (to_key_ < from_key_) return ERR_PARAM;
  // The month walk needs real months.
  if (from_.month < 1 || from_.month > 12 || to_.month < 1 || to_.month > 12) return ERR_PARAM;
  stop_ = false;
  if (!thread_.Create([this](Thread&) {
        const int result = Run();
        state_ = result == 0 ? kFinished : result;
      }))
    return ERR_NOMEM;
  // Set before Resume, so that a search which ends at once does not have its final state
  // overwritten by kRunning.
  state_ = kRunning;
  thread_.Resume();
  return 0;
}

void CFindServerFile::StopThread() {
  if (!thread_.Joinable()) return;
  // The flag goes up before the waiters are woken, so a woken query finds it set.
  stop_ = true;
  if (server_) {
    server_->StopConnect();
    server_->WakeParamWaiters();
  }
  thread_.Stop();
}

int CFindServerFile::Query(u32 type, const void* request, u32 request_length, void* buffer,
                           u32 size, u32* copied) {
  return server_->GetDeviceParam(type, channel_, buffer, size, request, request_length, copied,
                                 kQueryWaitMs, 0, &stop_);
}

int CFindServerFile::Run() {
  // Both end months count: November 2023 to February 2024 gives 12 + 2 - 11 + 1 = 4.
  const int months = static_cast<int>(to_.year - from_.year) * 12 +
                     static_cast<int>(to_.month) - static_cast<int>(from_.month) + 1;
  if (months <= 0) return ERR_PARAM;
  if (own_server_) {
    server_->BeginOpen();
    const int login = server_->Connect(user_name_, password_);
    server_->EndOpen();
    // The login text is wiped whether or not the login worked.
    Wipe(user_name_, sizeof user_name_);
    Wipe(password_, sizeof password_);
    if (login != 0) return login;
  }
  std::vector<SearchDay> days;
  // A failed month query does not end the search: days found before it are still listed, and its
  // error is returned only if no later query replaces it.
  int result = DayPhase(days);
  std::vector<u8> reply;
  try {
    reply.resize(kFileListSize);
  } catch (const std::bad_alloc&) {
    return ERR_NOMEM;
  }
  for (const SearchDay& day : days) {
    if (Stopped()) break;
    u32 copied = 0;
    if (kind_ == 0) {
      const u32 request[5] = {day.year, day.month, day.day, 0, 0};
      result = Query(kParamDayFiles, request, sizeof request, reply.data(), kFileListSize, &copied);
      // A failed whole-day list ends the search, unlike a failed hour below.
      if (result != 0) return result;
      ReportFiles(day, reply, copied);
      continue;
    }
    for (u32 hour = 0; hour < 24 && !Stopped(); ++hour) {
      const u64 first = PackDateMinutes(day.year, day.month, day.day, hour, 0);
      const u64 last = PackDateMinutes(day.year, day.month, day.day, hour, 59);
      // Hours that do not touch the range are not asked for: 10:30 to 12:10 on one day queries
      // hours 10, 11 and 12.
      if (first > to_key_ || last < from_key_) continue;
      const u32 request[5] = {day.year, day.month, day.day, kind_, hour};
      result = Query(kParamHourFiles, request, sizeof request, reply.data(), kFileListSize, &copied);
      if (result != 0) break;  // this day ends; the search goes on
      ReportFiles(day, reply, copied);
    }
  }
  return result;
}

int CFindServerFile::DayPhase(std::vector<SearchDay>& days) {
  const u64 from_day = DayKey(from_.year, from_.month, from_.day);
  const u64 to_day = DayKey(to_.year, to_.month, to_.day);
  const int months = static_cast<int>(to_.year - from_.year) * 12 +
                     static_cast<int>(to_.month) - static_cast<int>(from_.month) + 1;
  int result = 0;
  u8 map[kDayMapSize];
  for (int i = 0; i < months && !Stopped(); ++i) {
    // Counts months from January of the first year: from November with i = 2 the index is 12,
    // which gives January of the next year.
    const u32 index = from_.month - 1 + static_cast<u32>(i);
    const u32 year = from_.year + index / 12;
    const u32 month = index % 12 + 1;
    // Cleared for each month, so flags a short reply does not fill read as empty days and not as
    // those of the month before.
    std::memset(map + kDayMapFlags, 0, 31 * 4);
    const u32 request[4] = {year, month, kind_, 0};
    result = Query(kind_ == 0 ? kParamDayMap : kParamDayMapKind, request, sizeof request, map,
                   sizeof map, nullptr);
    if (result != 0) break;
    for (u32 d = 0; d < 31; ++d) {
      if (Le32(map + kDayMapFlags + 4 * d) == 0) continue;
      const u64 key = DayKey(year, month, d + 1);
      // Only whole days are compared here; ReportFiles applies the hour and minute limits.
      if (key >= from_day && key <= to_day) days.push_back({year, month, d + 1});
    }
  }
  return result;
}

void CFindServerFile::ReportFiles(const SearchDay& day, const std::vector<u8>& reply, u32 copied) {
  const u32 count = Le32(reply.data() + kFileCountOffset);
  if (count > kFileListMax) return;
  // Only entries the reply held: the buffer still holds those of earlier replies.
  const u32 held = copied > kFileListHead ? (copied - kFileListHead) / sizeof(DeviceFileEntry) : 0;
  // If the count says 10 but the reply held 4 whole entries, 4 are read.
  const u32 n = count < held ? count : held;
  const FindDateTime reply_date{Le32(reply.data()), Le32(reply.data() + 4), Le32(reply.data() + 8),
                                0, 0};
  for (u32 i = 0; i < n && !Stopped(); ++i) {
    DeviceFileEntry entry;
    std::memcpy(&entry, reply.data() + kFileListHead + i * sizeof entry, sizeof entry);
    // Ends the text before it is parsed, even if the device filled the whole field.
    entry.path[63] = 0;
    u32 hour = 0, minute = 0;
    StartTimeFromPath(entry.path, &hour, &minute);
    const u64 key = PackDateMinutes(day.year, day.month, day.day, hour, minute);
    if (key < from_key_ || key > to_key_) continue;
    FindDateTime when = reply_date;
    when.hour = hour;
    when.minute = minute;
    callback_(handle_, &when, &entry, user_);
  }
}

int CFormatDisk::Start() {
  std::memset(table_, 0, sizeof table_);
  int result = server_->GetDeviceParam(kParamDiskTable, 0, table_, sizeof table_, nullptr, 0,
                                       nullptr, kTableWaitMs, 0);
  if (result != 0) return result;
  const u32 count = Le32(table_ + kDiskCountOffset);
  // The disk number is tested against the count and kDiskMax before the flag offset is worked out,
  // which keeps the read inside the table.
  if (request_.disk >= count || request_.disk >= kDiskMax || request_.partition > 1 ||
      Le32(table_ + DiskFlagOffset(request_.disk, request_.partition)) == 0)
    return ERR_NO_DISK;
  return server_->SetDeviceParam(kParamFormatDisk, 0, &request_, sizeof request_, kFormatWaitMs, 0);
}

// The block must have room for kFormatProgressSize bytes.
int CFormatDisk::GetProgress(void* block) {
  return server_->GetDeviceParam(kParamFormatProgress, 0, block, kFormatProgressSize, nullptr, 0,
                                 nullptr, kTableWaitMs, 0);
}

}  // namespace vx
