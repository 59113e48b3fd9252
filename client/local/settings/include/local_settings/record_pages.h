// The pages that keep one store record per list row, without the window toolkit: the record
// schedule (ScheduleRec.cfg, one row per camera), the alarm e-mail (EmailSet.cfg, one row per
// server) and the relay permissions (TransSet.cfg, one row per camera). Each has a form for one
// record, Setup (the form into the selected row), Copy (into all rows or the rows of the
// selected row's device or group), and an apply step that rewrites its store.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "devices/store_records.h"
#include "devices/store_tree.h"

namespace devices {
class ClientStores;
}

namespace local_settings {

// Copy targets: every row, or the rows that share the selected row's device (or group).
enum class CopyTarget { kAll = 0, kSameOwner = 1 };

// A camera of the device tree as the schedule and relay lists show it.
struct CameraRow {
  std::u16string description, device, address;
  int channel = 0;  // from 0
  int port = 0;
  char server_id[devices::kIdSize] = {};
};
// The cameras of the tree that are not disabled, in tree order.
std::vector<CameraRow> CameraRows(const devices::ServerTree& tree);

// The schedule form: eight rows (every day, Sunday .. Saturday), each a tick and two ranges.
struct ScheduleForm {
  std::array<devices::ScheduleRow, 8> rows{};
  bool operator==(const ScheduleForm&) const = default;
};
// In use unless every row is unticked with all its times 00:00.
bool ScheduleInUse(const ScheduleForm& form);

class ScheduleModel {
 public:
  struct Row {
    CameraRow camera;
    devices::ScheduleRecRecord record{};
  };
  // One row per camera, the stored records laid onto the rows of the same server and channel.
  void Load(std::vector<CameraRow> cameras, const std::vector<devices::ScheduleRecRecord>& stored);
  const std::vector<Row>& Rows() const { return rows_; }
  int Selected() const { return selected_; }
  // The form is cleared, then filled from the row's record when it is in use.
  void Select(int index);
  ScheduleForm form;
  CopyTarget target = CopyTarget::kAll;
  void Setup();
  void Copy();
  bool Modified() const { return modified_; }
  // The records in use, in row order.
  std::vector<devices::ScheduleRecRecord> InUseRecords() const;

 private:
  void Store(devices::ScheduleRecRecord& r) const;
  std::vector<Row> rows_;
  int selected_ = -1;
  bool modified_ = false;
};

// A server of the device tree as the e-mail list shows it.
struct ServerRow {
  std::u16string name, address, group;
  int port = 0;
  char server_id[devices::kIdSize] = {};
};
// The enabled servers of the tree, in tree order, with their group's name.
std::vector<ServerRow> ServerRows(const devices::ServerTree& tree);

// Texts of an e-mail record keep at most this many characters.
inline constexpr std::size_t kMailTextChars = 31;

struct EmailForm {
  std::u16string smtp_server, sender, user, recipient, copy, title, content;
  // Empty: the row keeps its stored password. Never filled from a record.
  std::u16string password;
  devices::u32 events = 0;
  devices::u32 security = devices::kMailStartTlsIfOffered;
  devices::u16 port = 0;  // 0: the security mode's usual port
};

class EmailModel {
 public:
  struct Row {
    ServerRow server;
    devices::EmailSetRecord record{};
  };
  explicit EmailModel(devices::ClientStores& stores) : stores_(stores) {}
  void Load(std::vector<ServerRow> servers, const std::vector<devices::EmailSetRecord>& stored);
  const std::vector<Row>& Rows() const { return rows_; }
  int Selected() const { return selected_; }
  void Select(int index);
  EmailForm form;
  CopyTarget target = CopyTarget::kAll;
  void Setup();
  void Copy();
  bool Modified() const { return modified_; }
  std::vector<devices::EmailSetRecord> Records() const;
  // The password a test mail uses: the typed one, else the selected row's stored one.
  std::u16string TestPassword() const;

 private:
  void Store(devices::EmailSetRecord& r) const;
  devices::ClientStores& stores_;
  std::vector<Row> rows_;
  int selected_ = -1;
  bool modified_ = false;
};

class TransModel {
 public:
  struct Row {
    CameraRow camera;
    devices::TransSetRecord record{};
  };
  void Load(std::vector<CameraRow> cameras, const std::vector<devices::TransSetRecord>& stored);
  const std::vector<Row>& Rows() const { return rows_; }
  int Selected() const { return selected_; }
  // The two flag checks show the row's flags; without a row they are disabled.
  void Select(int index);
  bool FlagsEnabled() const { return selected_ >= 0; }
  bool allow_params = false, allow_live = false;
  CopyTarget target = CopyTarget::kAll;
  void Setup();
  void Copy();
  bool Modified() const { return modified_; }
  void MarkModified() { modified_ = true; }
  std::vector<devices::TransSetRecord> Records() const;

 private:
  std::vector<Row> rows_;
  int selected_ = -1;
  bool modified_ = false;
};

}  // namespace local_settings
