/*
 * Drives an audio codec module through its ACM driver messages. An AcmDriver opens one driver
 * instance when constructed and closes it when destroyed; an AcmStream sends its messages through
 * such a driver, so it has to be closed before the driver is. The stream messages all carry the
 * address of the same instance_ structure, from open to close.
 */
#include "host/acm_caller.h"

namespace host {

using namespace shim;

AcmDriver::AcmDriver(const IcmDriver& module, u32 fcc_type) : module_(module) {
  desc_.cbStruct = sizeof desc_;
  desc_.fccType = fcc_type;
  // dwError starts as an error, so it reads as success only if the module writes it.
  desc_.dwError = u32(MMSYSERR_ERROR);
  id_ = std::uintptr_t(module_.Send(0, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&desc_)));
}

// A zero id_ means DRV_OPEN gave no instance, so there is nothing to close.
AcmDriver::~AcmDriver() {
  if (id_) module_.Send(id_, DRV_CLOSE, 0, 0);
}

LRESULT AcmDriver::DriverDetails(ACMDRIVERDETAILS* details) const {
  return Send(ACMDM_DRIVER_DETAILS, reinterpret_cast<LPARAM>(details), 0);
}

LRESULT AcmDriver::FormatTagDetails(ACMFORMATTAGDETAILS* details, u32 flags) const {
  return Send(ACMDM_FORMATTAG_DETAILS, reinterpret_cast<LPARAM>(details), LPARAM(flags));
}

LRESULT AcmDriver::FormatDetails(ACMFORMATDETAILS* details, u32 flags) const {
  return Send(ACMDM_FORMAT_DETAILS, reinterpret_cast<LPARAM>(details), LPARAM(flags));
}

LRESULT AcmDriver::FormatSuggest(WAVEFORMATEX* src, u32 src_bytes, WAVEFORMATEX* dst, u32 dst_bytes, u32 flags) const {
  ACMDRVFORMATSUGGEST s{sizeof s, flags, src, src_bytes, dst, dst_bytes};
  return Send(ACMDM_FORMAT_SUGGEST, reinterpret_cast<LPARAM>(&s), 0);
}

// The driver receives pointers into this object, so the stream must stay at its address while it
// is open.
AcmStream::AcmStream(const AcmDriver& driver, const WAVEFORMATEX& src, const WAVEFORMATEX& dst, u32 flags)
    : driver_(driver), src_(src), dst_(dst) {
  instance_.cbStruct = sizeof instance_;
  instance_.pwfxSrc = &src_;
  instance_.pwfxDst = &dst_;
  instance_.fdwOpen = flags;
  open_ = driver_.Send(ACMDM_STREAM_OPEN, reinterpret_cast<LPARAM>(&instance_), 0);
}

AcmStream::~AcmStream() {
  if (open()) driver_.Send(ACMDM_STREAM_CLOSE, reinterpret_cast<LPARAM>(&instance_), 0);
}

// Both lengths go in and both are written back, even on failure, so check the result before using
// them.
LRESULT AcmStream::Size(u32 flags, u32* src_length, u32* dst_length) const {
  ACMDRVSTREAMSIZE s{sizeof s, flags, *src_length, *dst_length};
  const LRESULT r = driver_.Send(ACMDM_STREAM_SIZE, reinterpret_cast<LPARAM>(&instance_), reinterpret_cast<LPARAM>(&s));
  *src_length = s.cbSrcLength;
  *dst_length = s.cbDstLength;
  return r;
}

LRESULT AcmStream::Convert(const std::vector<u8>& src, u32 dst_capacity, ACMDRVSTREAMHEADER* h,
                           std::vector<u8>* out) const {
  // The driver reads from a copy, so nothing it writes there reaches src.
  std::vector<u8> source(src);
  out->assign(dst_capacity, 0);
  *h = {};
  h->cbStruct = sizeof *h;
  h->pbSrc = source.data();
  h->cbSrcLength = u32(source.size());
  h->pbDst = out->data();
  h->cbDstLength = dst_capacity;
  const LRESULT r = driver_.Send(ACMDM_STREAM_CONVERT, reinterpret_cast<LPARAM>(&instance_), reinterpret_cast<LPARAM>(h));
  // A count above the capacity leaves out at full size; the count stays in h, where ConvertAll
  // rejects it.
  if (h->cbDstLengthUsed <= dst_capacity) out->resize(h->cbDstLengthUsed);
  // source dies on return and the caller may resize out, so neither pointer may survive in the
  // header.
  h->pbSrc = h->pbDst = nullptr;
  return r;
}

// Feeds back what each call leaves unused. If a driver takes 400 bytes a call, 1000 bytes go as
// 400, 400 and 200; calls then continue with an empty source, so output it held back is collected
// too.
std::vector<u8> AcmStream::ConvertAll(const std::vector<u8>& src, u32 dst_capacity, LRESULT* result) const {
  std::vector<u8> all, rest(src), out;
  *result = MMSYSERR_NOERROR;
  // A call that uses no source and gives no output ends the loop.
  for (int calls = 0; calls < 1 << 20; ++calls) {
    ACMDRVSTREAMHEADER h{};
    *result = Convert(rest, dst_capacity, &h, &out);
    // The counts are checked before use, since erasing beyond the end of rest would be undefined.
    // Bad counts after a successful call become MMSYSERR_ERROR.
    if (*result != MMSYSERR_NOERROR || h.cbSrcLengthUsed > rest.size() || h.cbDstLengthUsed > dst_capacity) {
      if (*result == MMSYSERR_NOERROR) *result = MMSYSERR_ERROR;
      return {};
    }
    all.insert(all.end(), out.begin(), out.end());
    rest.erase(rest.begin(), rest.begin() + h.cbSrcLengthUsed);
    if (h.cbSrcLengthUsed == 0 && h.cbDstLengthUsed == 0) break;
  }
  return all;
}

LRESULT AcmStream::Reset() const {
  return driver_.Send(ACMDM_STREAM_RESET, reinterpret_cast<LPARAM>(&instance_), 0);
}

}  // namespace host
