// The alarm mail queue and the SMTP sender.
#include "shell_workers/mail_queue.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "mail/smtp_connection.h"
#include "vx/code_page.h"
#include "vx/invariant.h"

namespace shell_workers {

namespace {

// Compares whole records, unused bytes after a text's terminator included, so two mails count as
// the same only if their records were filled identically. The same alarm at minute 100 and minute
// 101 makes two mails.
bool SameRecord(const AlarmMailRecord& a, const AlarmMailRecord& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Hashes the very bytes SameRecord compares, so equal records share a hash. The reverse does not
// hold, which is why Queue still compares the records themselves.
std::size_t RecordHash(const AlarmMailRecord& r) {
  return std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(&r), sizeof r));
}

// A field filled to its end has no terminator; the bound n stops the scan there and all n
// characters are kept.
std::u16string FieldText(const char16_t* field, std::size_t n) {
  std::size_t len = 0;
  while (len < n && field[len] != 0) ++len;
  return std::u16string(field, len);
}

}  // namespace

bool AlarmMailQueue::Queue(const AlarmMailRecord& record, const std::atomic<bool>& closing) {
  if (closing.load()) return false;
  vx::MutexGuard guard(lock_);
  if (waiting_.size() >= kMaxWaiting) return false;
  const std::size_t hash = RecordHash(record);
  const auto [from, to] = known_.equal_range(hash);
  if (std::any_of(from, to, [&](const auto& entry) { return SameRecord(*entry.second, record); }))
    return false;
  waiting_.push_back(record);
  // The pointer must name the element inside the deque, not the caller's record, which may be gone
  // when the next mail is compared.
  known_.emplace(hash, &waiting_.back());
  VX_INVARIANT(known_.size() == waiting_.size() + remembered_.size());
  return true;
}

// Finds the entry by address, so the argument must be the queue's own element; an equal copy would
// match nothing. It must also still be intact, since its hash is computed again here.
void AlarmMailQueue::Forget(const AlarmMailRecord& record) {
  const auto [from, to] = known_.equal_range(RecordHash(record));
  const auto it = std::find_if(from, to, [&](const auto& entry) { return entry.second == &record; });
  VX_INVARIANT(it != to);
  if (it != to) known_.erase(it);
}

std::optional<AlarmMailRecord> AlarmMailQueue::Take() {
  vx::MutexGuard guard(lock_);
  if (waiting_.empty()) return std::nullopt;
  AlarmMailRecord r = waiting_.front();
  Forget(waiting_.front());
  waiting_.pop_front();
  // Makes room before the push: with 10000 remembered the oldest goes, 9999 stay and the new one
  // makes 10000 again. A mail that drops out here can be queued anew.
  while (remembered_.size() >= kMaxRemembered) {
    Forget(remembered_.front());
    remembered_.pop_front();
  }
  remembered_.push_back(r);
  known_.emplace(RecordHash(r), &remembered_.back());
  VX_INVARIANT(known_.size() == waiting_.size() + remembered_.size());
  return r;
}

void AlarmMailQueue::DropWaiting() {
  vx::MutexGuard guard(lock_);
  // The entries go before the elements they point to. Dropped mails do not enter remembered_, so
  // the same record is accepted again later.
  for (const AlarmMailRecord& r : waiting_) Forget(r);
  waiting_.clear();
}

std::size_t AlarmMailQueue::Waiting() const {
  vx::MutexGuard guard(lock_);
  return waiting_.size();
}

std::size_t AlarmMailQueue::Remembered() const {
  vx::MutexGuard guard(lock_);
  return remembered_.size();
}

void AlarmMailQueue::SetEmailSets(std::vector<devices::EmailSetRecord> sets) {
  vx::MutexGuard guard(lock_);
  sets_ = std::move(sets);
}

std::optional<devices::DeviceEmailSet> AlarmMailQueue::FindDeviceEmailSet(const std::string& device_id) const {
  // A shorter id is padded with zeros and a longer one cut, so the comparison below covers a fixed
  // size.
  char id[devices::kIdSize] = {};
  std::memcpy(id, device_id.data(), std::min(device_id.size(), sizeof id));
  vx::MutexGuard guard(lock_);
  for (const devices::EmailSetRecord& r : sets_) {
    if (std::memcmp(r.server_id, id, sizeof id) != 0) continue;
    devices::DeviceEmailSet s;
    s.server = FieldText(r.smtp_server, 32);
    s.user = FieldText(r.smtp_user, 32);
    s.sender = FieldText(r.sender, 32);
    s.recipient = FieldText(r.recipient, 32);
    // The copy field holds 64 characters; the mail record keeps 32 of them.
    s.copy = FieldText(r.copy, 64);
    s.title = FieldText(r.title, 32);
    std::copy_n(r.smtp_password, 32, s.protected_password.begin());
    std::copy_n(r.password_nonce, 12, s.password_nonce.begin());
    std::copy_n(r.password_tag, 16, s.password_tag.begin());
    s.event_bits = r.events;
    s.mail_mode = r.security;
    s.port = devices::MailPort(r);
    return s;
  }
  return std::nullopt;
}

// ---- the SMTP sender -------------------------------------------------------------------------

struct SmtpMailSender::Impl {
  vx::Mutex lock;
  // The following field is protected by lock.
  vx::CSMTPConnection* current = nullptr;  // the connection of the mail in flight
};

SmtpMailSender::SmtpMailSender(RevealPassword reveal, std::string ca_file)
    : impl_(std::make_unique<Impl>()), reveal_(std::move(reveal)), ca_file_(std::move(ca_file)) {}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
SmtpMailSender::~SmtpMailSender() = default;

void SmtpMailSender::Send(const AlarmMailRecord& r, const std::atomic<bool>& cancel) {
  const int page = vx::NarrowCodePage();
  // Addresses and the login in the narrow code page (32 bytes at most), subject and body UTF-8.
  auto narrow = [&](const char16_t* f) {
    return vx::EncodeText(FieldText(f, 32), page, 32).value_or(std::string());
  };
  auto utf8 = [](const char16_t* f, std::size_t n) {
    std::string s = vx::WideToUtf8(FieldText(f, n));
    // 100 characters of three bytes each give 300 bytes; byte 200 falls inside the 67th, so the
    // cut is moved to a character boundary.
    if (s.size() > 200) s.resize(vx::CharBoundary(s, 200, vx::kCodePageUtf8));
    return s;
  };
  const std::string server = narrow(r.smtp_server), user = narrow(r.smtp_user);
  const std::string from = narrow(r.sender), to = narrow(r.recipient), copy = narrow(r.copy);
  const std::string subject = utf8(r.subject, 100), body = utf8(r.body, 100);
  std::u16string clear = reveal_ ? reveal_(r) : std::u16string();
  std::string password = vx::EncodeText(clear, page, 32).value_or(std::string());
  std::fill(clear.begin(), clear.end(), u'\0');

  vx::CSMTPConnection c;
  c.SetSecurity(vx::MailSecurity(std::clamp<int>(int(r.mail_mode), 0, 3)));
  if (!ca_file_.empty()) c.SetCaFile(ca_file_);
  {
    // Held only for the assignment: kept through the exchange, it would make Abort wait for the
    // very send it should end.
    vx::MutexGuard guard(impl_->lock);
    // An abort before this point comes after the cancel flag was set, which Connect sees.
    impl_->current = &c;
  }
  // The record's mail_port wins; smtp_port counts only when that is zero.
  const int port = r.mail_port != 0 ? int(r.mail_port) : int(r.smtp_port);
  int result = c.Connect(server.c_str(), user.c_str(), password.c_str(), port, &cancel);
  std::fill(password.begin(), password.end(), '\0');
  if (result)
    result = c.SendMessage(from.c_str(), to.c_str(), copy.c_str(), subject.c_str(), body.c_str(), &cancel);
  last_result_.store(result);
  // Declared after c, this guard is released first. By then current is null, so Abort cannot reach
  // the connection while it is being destroyed.
  vx::MutexGuard guard(impl_->lock);
  impl_->current = nullptr;
  // The connection closes as it goes (QUIT after a send, else the socket).
}

void SmtpMailSender::Abort() {
  // Holding the lock across the call keeps Send from clearing the pointer and destroying the
  // connection meanwhile. With no mail in flight nothing happens, and nothing is remembered for
  // the next one.
  vx::MutexGuard guard(impl_->lock);
  if (impl_->current) impl_->current->Abort();
}

}  // namespace shell_workers
