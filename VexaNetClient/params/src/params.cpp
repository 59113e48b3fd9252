/*
 * Runs one parameter exchange at a time over CMD_PARAM and checks or builds some of the blocks
 * such exchanges carry. Get and Set note what they expect under mutex_, send the packet and then
 * sleep in Wait; OnReply or Release stores the outcome, sets done_ and wakes the sleeper. The note
 * is made before the send because the answer can arrive on another thread before SendCommand
 * returns. The functions after Release keep no state between calls.
 */
#include "params/params.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "pictures/dib.h"
#include "vx/bytes.h"
#include "vx/designed_wait.h"
#include "vx/file.h"

namespace vx {
namespace {

// Get and Set count a send as done only when SendCommand returns this plus the length of their
// data.
constexpr u32 kParamPacketOverhead = kHeaderSize + sizeof(ParamSubHeader);  // 36

// Leaves v zero-filled; BuildPtzFileBlock relies on that for its padding. Running out of memory
// becomes false, so callers can return ERR_NOMEM.
bool Assign(std::vector<u8>& v, std::size_t size) {
  try {
    v.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

}  // namespace

int ParamRequests::Get(PacketSink& sink, u32 type, u32 channel, void* buffer, u32 size,
                       const void* request, u32 request_length, u32* copied, u32 timeout_ms,
                       u32 value, const std::atomic<bool>* cancel) {
  // A null buffer of size 0 is accepted: the reply's data is then discarded and only the result
  // counts.
  if (!buffer && size) return ERR_POINTER;
  if (!request && request_length) return ERR_PARAM;
  MutexGuard one(request_mutex_);
  std::vector<u8> payload;
  if (!Assign(payload, sizeof(ParamSubHeader) + request_length)) return ERR_NOMEM;
  // data_length stays 0 even when request bytes follow the sub-header.
  const ParamSubHeader sub{0, type, channel, value};
  std::memcpy(payload.data(), &sub, sizeof sub);
  if (request_length) std::memcpy(payload.data() + sizeof sub, request, request_length);
  {
    std::lock_guard lock(mutex_);
    mode_ = Mode::kGet;
    type_ = type;
    buffer_ = static_cast<u8*>(buffer);
    size_ = buffer ? size : 0;
    done_ = false;
  }
  const u32 header_value = request_length ? value : size;
  const int sent = SendCommand(sink, CMD_PARAM, payload.data(), static_cast<u32>(payload.size()),
                               header_value);
  if (sent != static_cast<int>(kParamPacketOverhead + request_length)) {
    // Forgets the caller's buffer before returning, so nothing can be written to it afterwards.
    Clear();
    return sent == ERR_NOMEM ? ERR_NOMEM : ERR_SEND;
  }
  return Wait(timeout_ms, copied, cancel);
}

int ParamRequests::Set(PacketSink& sink, u32 type, u32 channel, const void* block, u32 length,
                       u32 timeout_ms, u32 value) {
  if (!block && length) return ERR_PARAM;
  MutexGuard one(request_mutex_);
  std::vector<u8> payload;
  if (!Assign(payload, sizeof(ParamSubHeader) + length)) return ERR_NOMEM;
  const ParamSubHeader sub{length, type, channel, value};
  std::memcpy(payload.data(), &sub, sizeof sub);
  if (length) std::memcpy(payload.data() + sizeof sub, block, length);
  {
    std::lock_guard lock(mutex_);
    mode_ = Mode::kSet;
    type_ = type;
    buffer_ = nullptr;
    size_ = 0;
    done_ = false;
  }
  const int sent = SendCommand(sink, CMD_PARAM, payload.data(), static_cast<u32>(payload.size()), length);
  if (sent != static_cast<int>(kParamPacketOverhead + length)) {
    Clear();
    return sent == ERR_NOMEM ? ERR_NOMEM : ERR_SEND;
  }
  // Waiting here would hold request_mutex_ for the whole timeout and end in ERR_NO_REPLY.
  if (type == kParamPtzControl) {
    Clear();
    return 0;
  }
  return Wait(timeout_ms, nullptr);
}

int ParamRequests::Wait(u32 timeout_ms, u32* copied, const std::atomic<bool>* cancel) {
  std::unique_lock lock(mutex_);
  // Fixed once on the steady clock, so early wake-ups and changes of the system time do not
  // lengthen the wait.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(DesignedWait(timeout_ms));
  // The predicate also ends the wait on cancel, hence the second test of done_: a cancel alone is
  // no answer, but a reply already stored wins over it.
  const bool answered = answered_.wait_until(lock, deadline, [&] {
    return done_ || (cancel && cancel->load());
  }) && done_;
  mode_ = Mode::kNone;
  buffer_ = nullptr;
  size_ = 0;
  if (!answered) return ERR_NO_REPLY;
  done_ = false;
  // On failure the caller's count is left untouched.
  if (result_ == 0 && copied) *copied = copied_;
  return result_;
}

// The cancel flag must be set before this call. Taking mutex_ keeps the notification from falling
// between a waiter's look at the flag and its sleep, where it would be lost.
void ParamRequests::WakeWaiters() {
  std::lock_guard lock(mutex_);
  answered_.notify_all();
}

// Ends a request that never reaches Wait. It takes mutex_ itself, so the caller must not hold it.
void ParamRequests::Clear() {
  std::lock_guard lock(mutex_);
  mode_ = Mode::kNone;
  buffer_ = nullptr;
  size_ = 0;
  done_ = false;
}

bool ParamRequests::OnReply(const u8* payload, u32 length) {
  if (!payload || length < sizeof(ParamSubHeader)) return false;
  ParamSubHeader sub;
  std::memcpy(&sub, payload, sizeof sub);
  // The stated length must match exactly, which bounds the copy below: a 20-byte payload needs
  // data_length 4. The sum is 64-bit so that a huge length cannot wrap.
  if (u64{sub.data_length} + sizeof sub != length) return false;
  {
    std::lock_guard lock(mutex_);
    // The done_ test keeps a second reply from overwriting the first before the waiter has woken.
    if (mode_ == Mode::kNone || done_ || sub.type != type_) return false;
    if (sub.channel != 0) {
      result_ = -1;
    } else {
      result_ = 0;
      copied_ = 0;
      if (mode_ == Mode::kGet) {
        // A longer block is cut without an error: 100 bytes for a 64-byte buffer give result 0 and
        // a count of 64.
        copied_ = std::min(sub.data_length, size_);
        if (copied_) std::memcpy(buffer_, payload + sizeof sub, copied_);
      }
    }
    done_ = true;
  }
  answered_.notify_all();
  return true;
}

void ParamRequests::Release() {
  {
    std::lock_guard lock(mutex_);
    // A reply already stored keeps its result, even if the waiter has not run yet.
    if (mode_ == Mode::kNone || done_) return;
    result_ = -1;
    done_ = true;
  }
  answered_.notify_all();
}

int CheckVideoBlock(const void* block, u32 length, u32 device_type, ReadVideoStandard read_standard,
                    void* context) {
  if (!block || length < 36) return ERR_PARAM;
  const u8* b = static_cast<const u8*>(block);
  if (Le32(b) == 0) {
    const u32 rate = Le32(b + 20);
    if (rate < 16000 || rate > 8192000) return ERR_PARAM;
  }
  if (device_type == 4 || device_type == 6) return 0;
  u32 standard = 0;
  // A failed read counts as PAL, the stricter limit: 25 frames pass and 26 do not.
  if (!read_standard || read_standard(context, &standard) != 0) standard = 0;
  // Any other standard has no frame limit.
  if (standard > 1) return 0;
  const u32 fps = Le32(b + 16);
  return fps < (standard == 0 ? 26u : 31u) ? 0 : ERR_PARAM;
}

int PrepareLogoBlock(const void* block, u32 length, std::vector<u8>& out) {
  if (!block || length < sizeof(LogoHead)) return ERR_PARAM;
  const u8* b = static_cast<const u8*>(block);
  LogoHead head;
  std::memcpy(&head, b, sizeof head);
  // Only pixel_length is changed here; the other head fields go out as given, and bytes after the
  // head are ignored when show is 0.
  if (head.show == 0 || length == sizeof head) {
    head.pixel_length = 0;
    if (!Assign(out, sizeof head)) return ERR_NOMEM;
    std::memcpy(out.data(), &head, sizeof head);
    return 0;
  }
  const u8* bmp = b + sizeof head;
  const u32 bmp_length = length - sizeof head;
  if (bmp_length < sizeof(BmpFileHeader) || bmp[0] != 'B' || bmp[1] != 'M' ||
      Le32(bmp + 2) != bmp_length)
    return ERR_PARAM;
  DibLayout layout;
  if (ReadBmpFile(bmp, bmp_length, &layout) != 0) return ERR_PARAM;
  // Sides lose their remainder modulo 16 with their sign; a top-down picture's negative
  // height makes the unsigned product far too large.
  const i32 width = layout.width - layout.width % 16;
  const i32 height = layout.height - layout.height % 16;
  // A side under 16 becomes 0 and is refused. 110 x 100 shrinks to 96 x 96, 9216 pixels, and
  // passes; 112 x 96 is 10752 and fails.
  if (width == 0 || height == 0 ||
      static_cast<u32>(width) * static_cast<u32>(height) > 10000u)
    return ERR_BITMAP_SIZE;
  CDib dib;
  if (!dib.LoadBmpFile(bmp, bmp_length)) return ERR_PARAM;
  dib.Resize(width, height);
  // The layout tells whether Resize worked; any other size is reported as lack of memory.
  if (dib.layout().width != width || dib.layout().height != height) return ERR_NOMEM;
  std::vector<u8> pixels;
  const int converted = DibToBgr24(dib.data(), dib.size(), dib.layout(), pixels);
  if (converted != 0) return converted == -4 ? ERR_NOMEM : ERR_PARAM;
  head.width = static_cast<u32>(width);
  head.height = static_cast<u32>(height);
  head.pixel_length = static_cast<u32>(pixels.size());
  if (!Assign(out, sizeof head + pixels.size())) return ERR_NOMEM;
  std::memcpy(out.data(), &head, sizeof head);
  std::memcpy(out.data() + sizeof head, pixels.data(), pixels.size());
  return 0;
}

int BuildPtzFileBlock(const std::string& path, std::vector<u8>& out) {
  File file;
  if (path.empty() ||
      file.Open(path, File::kRead, File::kShareRead, File::Disposition::OpenExisting) != FileError::Ok)
    return ERR_PARAM;
  const i64 size = file.Size();
  // The block and its headers must fit one packet.
  if (size <= 0 || size > static_cast<i64>(kMaxPayload - sizeof(ParamSubHeader) - sizeof(PtzFileHead)))
    return ERR_PARAM;
  std::vector<u8> raw(static_cast<std::size_t>(size));
  // A file that shrank since Size() gives a short read and is refused.
  if (file.Read(raw.data(), raw.size()) != size) return ERR_PARAM;
  if (!Assign(out, sizeof(PtzFileHead) + raw.size())) return ERR_NOMEM;
  PtzFileHead head{};
  const std::size_t slash = path.find_last_of('/');
  const std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  // At most 31 characters are copied into the zeroed head, so the name stays terminated.
  std::memcpy(head.name, name.data(), std::min<std::size_t>(name.size(), sizeof head.name - 1));
  // This is the size on disk, not the length of the converted text.
  head.size = static_cast<u32>(size);
  std::memcpy(out.data(), &head, sizeof head);
  u8* text = out.data() + sizeof head;
  std::size_t n = 0;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Only a CR directly before LF is dropped; a lone one stays. Six bytes "A", CR, LF, "B", CR,
    // LF become four, and the last two stay zero.
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text[n++] = raw[i];
  }
  return 0;
}

}  // namespace vx
