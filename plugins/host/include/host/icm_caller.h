// The compression manager's side of a codec driver, as VfW software calls one: the module
// loaded, DRV_LOAD and DRV_ENABLE sent, instances opened with an ICOPEN, messages sent to them.
#pragma once

#include <string>

#include "shim/vfw.h"

namespace host {

using shim::LPARAM;
using shim::LRESULT;

class IcmDriver {
 public:
  explicit IcmDriver(const std::string& path);
  ~IcmDriver();
  IcmDriver(const IcmDriver&) = delete;
  IcmDriver& operator=(const IcmDriver&) = delete;
  bool loaded() const { return proc_ != nullptr; }
  LRESULT Send(std::uintptr_t id, shim::u32 message, LPARAM p1, LPARAM p2) const;

 private:
  void* module_ = nullptr;
  shim::DriverProcFn proc_ = nullptr;
};

// One open instance; closed with DRV_CLOSE when it goes.
class IcmCodec {
 public:
  IcmCodec(const IcmDriver& driver, shim::u32 fcc_type, shim::u32 handler);
  ~IcmCodec();
  IcmCodec(const IcmCodec&) = delete;
  IcmCodec& operator=(const IcmCodec&) = delete;
  bool open() const { return id_ != 0; }
  LRESULT open_error() const { return open_.dwError; }

  LRESULT Send(shim::u32 message, LPARAM p1, LPARAM p2) const { return driver_.Send(id_, message, p1, p2); }
  LRESULT GetInfo(shim::ICINFO* info, LPARAM size) const;
  LRESULT DecompressQuery(const shim::BITMAPINFOHEADER* in, const shim::BITMAPINFOHEADER* out) const;
  LRESULT DecompressGetFormat(const shim::BITMAPINFOHEADER* in, shim::BITMAPINFOHEADER* out) const;
  LRESULT DecompressBegin(const shim::BITMAPINFOHEADER* in, const shim::BITMAPINFOHEADER* out) const;
  // The input's biSizeImage is the frame's length.
  LRESULT Decompress(shim::BITMAPINFOHEADER* in, const void* data, shim::BITMAPINFOHEADER* out,
                     void* picture, bool ex = false) const;
  LRESULT DecompressEnd() const;

 private:
  const IcmDriver& driver_;
  shim::ICOPEN open_{};
  std::uintptr_t id_ = 0;
};

}  // namespace host
