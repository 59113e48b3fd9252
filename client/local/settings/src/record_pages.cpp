/*
 * Keeps the data behind the schedule, e-mail and relay permission pages, without touching any
 * control. The device tree is flattened into camera or server rows, and each model's Load pairs
 * those rows with the stored records by device id, plus the channel for cameras. Select brings one
 * record into the form, Setup writes the form back to the selected row, and Copy writes it to
 * several rows. Changes stay in the rows, marked by modified_, until the caller collects the
 * records.
 */
#include "local_settings/record_pages.h"

#include <algorithm>
#include <cstring>

#include "devices/stores.h"

namespace local_settings {

using devices::FieldText;
using devices::SameId;

namespace {

template <std::size_t N>
std::u16string Text(const char16_t (&field)[N]) {
  return FieldText(field, N);
}

// The rows Copy reaches: all, or those the same-owner test accepts against the selected row
// (none without a selected row).
template <class Row, class Same, class Give>
bool CopyRows(std::vector<Row>& rows, int selected, CopyTarget target, Same same, Give give) {
  // A false return means that no row was touched, and the callers then leave modified_ as it was.
  // kAll needs no selection and succeeds even on an empty list.
  if (target == CopyTarget::kSameOwner && (selected < 0 || selected >= int(rows.size())))
    return false;
  const Row* chosen = target == CopyTarget::kSameOwner ? &rows[std::size_t(selected)] : nullptr;
  // The owner is compared on a copy: the selected row itself takes the form too.
  const Row owner = chosen ? *chosen : Row{};
  for (Row& r : rows)
    if (!chosen || same(r, owner)) give(r);
  return true;
}

// A camera is known by its device id and channel together; the row's channel is signed and the
// record's is not, hence the cast.
bool SameCamera(const CameraRow& row, const char* server_id, devices::u32 channel) {
  return SameId(row.server_id, server_id) && devices::u32(row.channel) == channel;
}

// A text cut to the e-mail records' 31 characters, on a character boundary.
std::u16string MailText(const std::u16string& text) {
  std::u16string s = text.substr(0, kMailTextChars);
  // The cut counts UTF-16 units and may split a surrogate pair. If a pair sits at units 30 and 31,
  // only its high half survives the cut to 31, so it is dropped and 30 units remain.
  if (s.size() == kMailTextChars && s.back() >= 0xD800 && s.back() <= 0xDBFF) s.pop_back();
  return s;
}

template <std::size_t N>
void SetMailText(char16_t (&field)[N], const std::u16string& text) {
  // The whole field is cleared first, so no tail of a longer earlier text stays in the record.
  std::memset(field, 0, sizeof field);
  devices::SetFieldText(field, N, MailText(text));
}

}  // namespace

std::vector<CameraRow> CameraRows(const devices::ServerTree& tree) {
  std::vector<CameraRow> rows;
  tree.ForEach([&](devices::ServerTree::Node& n) {
    // The address, port and id of a camera row come from the parent node, so a channel without one
    // cannot make a row.
    if (n.record.kind != devices::kKindChannel || n.record.disabled || !n.parent) return;
    const devices::ServerRecord& server = n.parent->record;
    CameraRow row;
    row.description = Text(n.record.name);
    row.device = Text(server.name);
    row.address = Text(server.address);
    row.channel = n.record.channel;
    row.port = server.port;
    std::memcpy(row.server_id, server.id, devices::kIdSize);
    rows.push_back(std::move(row));
  });
  return rows;
}

std::vector<ServerRow> ServerRows(const devices::ServerTree& tree) {
  std::vector<ServerRow> rows;
  tree.ForEach([&](devices::ServerTree::Node& n) {
    if (n.record.kind != devices::kKindServer || n.record.disabled) return;
    ServerRow row;
    row.name = Text(n.record.name);
    row.address = Text(n.record.address);
    row.port = n.record.port;
    // The group stays empty for a server that is not directly in a group. EmailModel::Copy
    // compares these names, so such servers count as one group.
    if (n.parent && n.parent->record.kind == devices::kKindGroup) row.group = Text(n.parent->record.name);
    std::memcpy(row.server_id, n.record.id, devices::kIdSize);
    rows.push_back(std::move(row));
  });
  return rows;
}

// A schedule counts as used when a row is enabled or any of its times is not zero. A disabled row
// with 08:00 to 12:00 is therefore kept, while one with only 00:00 to 00:00 is not.
bool ScheduleInUse(const ScheduleForm& form) {
  for (const devices::ScheduleRow& row : form.rows) {
    if (row.enabled) return true;
    for (const devices::ScheduleRange& r : row.ranges)
      if (r.start_hour || r.start_minute || r.end_hour || r.end_minute) return true;
  }
  return false;
}

// The schedule page.

void ScheduleModel::Load(std::vector<CameraRow> cameras,
                         const std::vector<devices::ScheduleRecRecord>& stored) {
  rows_.clear();
  for (CameraRow& c : cameras) {
    Row row{std::move(c), {}};
    // The id and channel are filled in first, so a camera without a stored record can still be
    // saved under its own identity. If several stored records match, the last one wins.
    std::memcpy(row.record.server_id, row.camera.server_id, devices::kIdSize);
    row.record.channel = devices::u32(row.camera.channel);
    for (const auto& s : stored)
      if (SameCamera(row.camera, s.server_id, s.channel)) row.record = s;
    rows_.push_back(std::move(row));
  }
  form = {};
  selected_ = -1;
  target = CopyTarget::kAll;
  modified_ = false;
}

// An index outside the rows, such as -1, drops the selection and leaves an empty form. So does a
// record that is not in use, except that its row stays selected.
void ScheduleModel::Select(int index) {
  selected_ = index >= 0 && index < int(rows_.size()) ? index : -1;
  form = {};
  if (selected_ < 0) return;
  const devices::ScheduleRecRecord& r = rows_[std::size_t(selected_)].record;
  if (!r.in_use) return;
  for (std::size_t i = 0; i < form.rows.size(); ++i) {
    form.rows[i] = r.rows[i];
    form.rows[i].enabled = r.rows[i].enabled ? 1 : 0;
  }
}

// Only the times and the in-use flag are written. The id and channel stay, which is what lets Copy
// apply one form to many cameras.
void ScheduleModel::Store(devices::ScheduleRecRecord& r) const {
  for (std::size_t i = 0; i < form.rows.size(); ++i) {
    r.rows[i] = form.rows[i];
    r.rows[i].enabled = form.rows[i].enabled ? 1 : 0;
  }
  // Storing an empty form clears the flag, and InUseRecords then leaves the camera out; this is
  // how a schedule is removed.
  r.in_use = ScheduleInUse(form) ? 1 : 0;
}

void ScheduleModel::Setup() {
  if (selected_ < 0) return;
  Store(rows_[std::size_t(selected_)].record);
  modified_ = true;
}

void ScheduleModel::Copy() {
  if (CopyRows(rows_, selected_, target,
               [](const Row& r, const Row& owner) { return SameId(r.camera.server_id, owner.camera.server_id); },
               [this](Row& r) { Store(r.record); }))
    modified_ = true;
}

std::vector<devices::ScheduleRecRecord> ScheduleModel::InUseRecords() const {
  std::vector<devices::ScheduleRecRecord> out;
  for (const Row& r : rows_)
    if (r.record.in_use) out.push_back(r.record);
  return out;
}

// The e-mail page.

void EmailModel::Load(std::vector<ServerRow> servers,
                      const std::vector<devices::EmailSetRecord>& stored) {
  rows_.clear();
  for (ServerRow& s : servers) {
    Row row{std::move(s), {}};
    std::memcpy(row.record.server_id, row.server.server_id, devices::kIdSize);
    for (const auto& r : stored)
      if (SameId(r.server_id, row.server.server_id)) row.record = r;
    rows_.push_back(std::move(row));
  }
  target = CopyTarget::kAll;
  // Select reads rows_, so it comes after the filling loop; with no servers it gets -1 and empties
  // the form.
  Select(rows_.empty() ? -1 : 0);
  modified_ = false;
}

void EmailModel::Select(int index) {
  selected_ = index >= 0 && index < int(rows_.size()) ? index : -1;
  // The password is not filled from the record, so an empty one in the form means unchanged, as
  // Store and TestPassword take it.
  form = {};
  if (selected_ < 0) return;
  const devices::EmailSetRecord& r = rows_[std::size_t(selected_)].record;
  form.smtp_server = Text(r.smtp_server);
  form.sender = Text(r.sender);
  form.user = Text(r.smtp_user);
  form.recipient = Text(r.recipient);
  form.copy = Text(r.copy);
  form.title = Text(r.title);
  form.content = Text(r.content);
  // Only the low four event bits are kept, here and in Store: 0x13 becomes 0x3.
  form.events = r.events & 0xF;
  form.security = r.security <= devices::kMailPlain ? r.security : devices::kMailStartTlsIfOffered;
  form.port = r.port;
}

void EmailModel::Store(devices::EmailSetRecord& r) const {
  SetMailText(r.smtp_server, form.smtp_server);
  SetMailText(r.sender, form.sender);
  SetMailText(r.smtp_user, form.user);
  SetMailText(r.recipient, form.recipient);
  SetMailText(r.copy, form.copy);
  SetMailText(r.title, form.title);
  SetMailText(r.content, form.content);
  // With no password typed the record keeps its own, so a Copy then leaves every row it reaches
  // with the password it had.
  if (!form.password.empty()) stores_.SetPassword(r, MailText(form.password));
  r.events = form.events & 0xF;
  r.security = form.security <= devices::kMailPlain ? form.security : devices::kMailStartTlsIfOffered;
  r.port = form.port;
}

void EmailModel::Setup() {
  if (selected_ < 0) return;
  Store(rows_[std::size_t(selected_)].record);
  modified_ = true;
}

void EmailModel::Copy() {
  if (CopyRows(rows_, selected_, target,
               [](const Row& r, const Row& owner) { return r.server.group == owner.server.group; },
               [this](Row& r) { Store(r.record); }))
    modified_ = true;
}

std::vector<devices::EmailSetRecord> EmailModel::Records() const {
  std::vector<devices::EmailSetRecord> out;
  for (const Row& r : rows_) out.push_back(r.record);
  return out;
}

// A typed password wins, cut as Store would cut it, so the test can run before Setup. Otherwise
// the selected row's stored one is used, and without a selection the result is empty.
std::u16string EmailModel::TestPassword() const {
  if (!form.password.empty() || selected_ < 0) return MailText(form.password);
  return stores_.Password(rows_[std::size_t(selected_)].record);
}

// The relay permissions.

void TransModel::Load(std::vector<CameraRow> cameras,
                      const std::vector<devices::TransSetRecord>& stored) {
  rows_.clear();
  for (CameraRow& c : cameras) {
    Row row{std::move(c), {}};
    std::memcpy(row.record.server_id, row.camera.server_id, devices::kIdSize);
    row.record.channel = devices::u32(row.camera.channel);
    // Only the two flags are taken over, as 0 or 1; the identity comes from the camera row. A
    // camera without a stored record keeps the record's initial flags.
    if (const auto* s = devices::FindTransSet(stored, row.camera.server_id, row.camera.channel)) {
      row.record.allow_params = s->allow_params ? 1 : 0;
      row.record.allow_live = s->allow_live ? 1 : 0;
    }
    rows_.push_back(std::move(row));
  }
  target = CopyTarget::kAll;
  Select(rows_.empty() ? -1 : 0);
  modified_ = false;
}

void TransModel::Select(int index) {
  selected_ = index >= 0 && index < int(rows_.size()) ? index : -1;
  // Without a selection both flags read as false instead of keeping those of the previous row.
  allow_params = selected_ >= 0 && rows_[std::size_t(selected_)].record.allow_params;
  allow_live = selected_ >= 0 && rows_[std::size_t(selected_)].record.allow_live;
}

void TransModel::Setup() {
  if (selected_ < 0) return;
  rows_[std::size_t(selected_)].record.allow_params = allow_params;
  rows_[std::size_t(selected_)].record.allow_live = allow_live;
  modified_ = true;
}

void TransModel::Copy() {
  if (CopyRows(rows_, selected_, target,
               [](const Row& r, const Row& owner) { return SameId(r.camera.server_id, owner.camera.server_id); },
               [this](Row& r) {
                 r.record.allow_params = allow_params;
                 r.record.allow_live = allow_live;
               }))
    modified_ = true;
}

// All rows are returned, also those with both flags off, unlike the schedule's InUseRecords.
std::vector<devices::TransSetRecord> TransModel::Records() const {
  std::vector<devices::TransSetRecord> out;
  for (const Row& r : rows_) out.push_back(r.record);
  return out;
}

}  // namespace local_settings
