// The alarm mails between the device threads and the mail worker: the queue of waiting mails,
// the memory of mails already taken, and the e-mail settings of each device, under one lock.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "devices/device.h"
#include "devices/store_records.h"
#include "vx/mutex.h"

namespace shell_workers {

using devices::AlarmMailRecord;

class AlarmMailQueue {
 public:
  static constexpr std::size_t kMaxWaiting = 1000;
  static constexpr std::size_t kMaxRemembered = 10000;

  // Any thread. False when the mail was dropped: the queue is full, or the same record (byte for
  // byte) waits or was taken and is still remembered, or closing is set.
  bool Queue(const AlarmMailRecord& record, const std::atomic<bool>& closing);
  // The oldest waiting mail; it is remembered at once, so a repeat of it while it is being sent
  // or after it failed is not queued again.
  std::optional<AlarmMailRecord> Take();
  // The waiting mails go; the memory stays.
  void DropWaiting();
  std::size_t Waiting() const;
  std::size_t Remembered() const;

  // The e-mail settings list (EmailSet.cfg as read).
  void SetEmailSets(std::vector<devices::EmailSetRecord> sets);
  // The first set whose server id (32 bytes) is the device's id; the password stays protected.
  std::optional<devices::DeviceEmailSet> FindDeviceEmailSet(const std::string& device_id) const;

 private:
  // Under lock_: takes the record's entry out of known_ before it leaves its queue.
  void Forget(const AlarmMailRecord& record);

  mutable vx::Mutex lock_;
  // The following fields are protected by lock_ (a leaf: nothing is taken under it).
  std::deque<AlarmMailRecord> waiting_;
  std::deque<AlarmMailRecord> remembered_;
  // Every record of both queues by the hash of its bytes, so a repeat is found without a walk
  // through the 10000 remembered (a deque keeps its elements in place as its ends move).
  std::unordered_multimap<std::size_t, const AlarmMailRecord*> known_;
  std::vector<devices::EmailSetRecord> sets_;
};

// Sends one mail; Abort, from another thread, ends a send in progress.
class MailSender {
 public:
  virtual ~MailSender() = default;
  // cancel: the workers' closing flag; a set flag ends the exchange at its next step.
  virtual void Send(const AlarmMailRecord& record, const std::atomic<bool>& cancel) = 0;
  virtual void Abort() = 0;
};

// The SMTP sender: one connection per mail, closed before the next.
class SmtpMailSender final : public MailSender {
 public:
  // The clear password of the record's protected form (empty when it does not open).
  using RevealPassword = std::function<std::u16string(const AlarmMailRecord&)>;
  explicit SmtpMailSender(RevealPassword reveal, std::string ca_file = {});
  ~SmtpMailSender() override;
  void Send(const AlarmMailRecord& record, const std::atomic<bool>& cancel) override;
  void Abort() override;
  // The last exchange's result (non-zero: sent) and error code, for tests and traces.
  int last_result() const { return last_result_.load(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  RevealPassword reveal_;
  std::string ca_file_;
  std::atomic<int> last_result_{0};
};

}  // namespace shell_workers
