// The audio compression manager's side of a codec driver, as ACM software calls one: the module
// loaded (IcmDriver sends DRV_LOAD and DRV_ENABLE), an instance opened with an ACMDRVOPENDESC,
// its details and formats asked, streams opened, sized, converted, reset and closed.
#pragma once

#include <vector>

#include "host/icm_caller.h"
#include "shim/acm.h"

namespace host {

class AcmDriver {
 public:
  explicit AcmDriver(const IcmDriver& module, shim::u32 fcc_type = shim::ACMDRIVERDETAILS_FCCTYPE_AUDIOCODEC);
  ~AcmDriver();
  AcmDriver(const AcmDriver&) = delete;
  AcmDriver& operator=(const AcmDriver&) = delete;
  bool open() const { return id_ != 0; }
  std::uintptr_t id() const { return id_; }
  const shim::ACMDRVOPENDESC& open_desc() const { return desc_; }

  LRESULT Send(shim::u32 message, LPARAM p1, LPARAM p2) const { return module_.Send(id_, message, p1, p2); }
  // The caller's cbStruct is kept in each record.
  LRESULT DriverDetails(shim::ACMDRIVERDETAILS* details) const;
  LRESULT FormatTagDetails(shim::ACMFORMATTAGDETAILS* details, shim::u32 flags) const;
  LRESULT FormatDetails(shim::ACMFORMATDETAILS* details, shim::u32 flags) const;
  LRESULT FormatSuggest(shim::WAVEFORMATEX* src, shim::u32 src_bytes, shim::WAVEFORMATEX* dst,
                        shim::u32 dst_bytes, shim::u32 flags) const;

 private:
  const IcmDriver& module_;
  shim::ACMDRVOPENDESC desc_{};
  std::uintptr_t id_ = 0;
};

// One stream of an open driver; closed when it goes.
class AcmStream {
 public:
  AcmStream(const AcmDriver& driver, const shim::WAVEFORMATEX& src, const shim::WAVEFORMATEX& dst, shim::u32 flags = 0);
  ~AcmStream();
  AcmStream(const AcmStream&) = delete;
  AcmStream& operator=(const AcmStream&) = delete;
  LRESULT open_result() const { return open_; }
  bool open() const { return open_ == shim::MMSYSERR_NOERROR && instance_.dwDriver != 0; }

  LRESULT Size(shim::u32 flags, shim::u32* src_length, shim::u32* dst_length) const;
  // One ACMDM_STREAM_CONVERT of the source into a destination of dst_capacity bytes; the
  // header's used lengths come back.
  LRESULT Convert(const std::vector<shim::u8>& src, shim::u32 dst_capacity, shim::ACMDRVSTREAMHEADER* header,
                  std::vector<shim::u8>* out) const;
  // What the manager's conversion loop gives: the source converted call after call into a
  // destination of dst_capacity bytes until all is used and nothing more comes; empty with
  // *result set on the first failure.
  std::vector<shim::u8> ConvertAll(const std::vector<shim::u8>& src, shim::u32 dst_capacity, LRESULT* result) const;
  LRESULT Reset() const;

 private:
  const AcmDriver& driver_;
  shim::WAVEFORMATEX src_, dst_;
  mutable shim::ACMDRVSTREAMINSTANCE instance_{};
  LRESULT open_ = shim::MMSYSERR_ERROR;
};

}  // namespace host
