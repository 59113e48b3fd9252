/*
 * Loads a codec driver module and talks to it through its DriverProc export. IcmDriver owns the
 * module and the entry point; IcmCodec opens an instance on it, keeps the id the driver answered
 * and sends each call with that id through IcmDriver::Send. A codec holds its driver by reference,
 * so it must be destroyed first.
 */
#include "host/icm_caller.h"

#include <dlfcn.h>

namespace host {

using namespace shim;

IcmDriver::IcmDriver(const std::string& path) {
  // RTLD_NODELETE keeps the code mapped after dlclose, so a pointer into it does not dangle.
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module_) return;
  proc_ = reinterpret_cast<DriverProcFn>(dlsym(module_, "DriverProc"));
  // A zero answer to either message clears proc_, which makes loaded() false and Send answer
  // ICERR_UNSUPPORTED.
  if (proc_ && (!proc_(0, this, DRV_LOAD, 0, 0) || !proc_(0, this, DRV_ENABLE, 0, 0))) proc_ = nullptr;
}

IcmDriver::~IcmDriver() {
  if (proc_) {
    proc_(0, this, DRV_DISABLE, 0, 0);
    proc_(0, this, DRV_FREE, 0, 0);
  }
  if (module_) dlclose(module_);
}

LRESULT IcmDriver::Send(std::uintptr_t id, u32 message, LPARAM p1, LPARAM p2) const {
  return proc_ ? proc_(id, const_cast<IcmDriver*>(this), message, p1, p2) : ICERR_UNSUPPORTED;
}

IcmCodec::IcmCodec(const IcmDriver& driver, u32 fcc_type, u32 handler) : driver_(driver) {
  open_.dwSize = sizeof open_;
  open_.fccType = fcc_type;
  open_.fccHandler = handler;
  open_.dwFlags = 0x8;  // ICMODE_DECOMPRESS
  // Set before the call, so a driver that refuses without writing dwError still leaves an error in
  // open_error().
  open_.dwError = ICERR_ERROR;
  id_ = std::uintptr_t(driver_.Send(0, DRV_OPEN, 0, reinterpret_cast<LPARAM>(&open_)));
}

IcmCodec::~IcmCodec() {
  if (id_) driver_.Send(id_, DRV_CLOSE, 0, 0);
}

LRESULT IcmCodec::GetInfo(ICINFO* info, LPARAM size) const {
  return Send(ICM_GETINFO, reinterpret_cast<LPARAM>(info), size);
}

LRESULT IcmCodec::DecompressQuery(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  return Send(ICM_DECOMPRESS_QUERY, reinterpret_cast<LPARAM>(in), reinterpret_cast<LPARAM>(out));
}

LRESULT IcmCodec::DecompressGetFormat(const BITMAPINFOHEADER* in, BITMAPINFOHEADER* out) const {
  return Send(ICM_DECOMPRESS_GET_FORMAT, reinterpret_cast<LPARAM>(in), reinterpret_cast<LPARAM>(out));
}

LRESULT IcmCodec::DecompressBegin(const BITMAPINFOHEADER* in, const BITMAPINFOHEADER* out) const {
  return Send(ICM_DECOMPRESS_BEGIN, reinterpret_cast<LPARAM>(in), reinterpret_cast<LPARAM>(out));
}

LRESULT IcmCodec::Decompress(BITMAPINFOHEADER* in, const void* data, BITMAPINFOHEADER* out,
                             void* picture, bool ex) const {
  if (ex) {
    ICDECOMPRESSEX d{};
    d.lpbiSrc = in;
    d.lpSrc = const_cast<void*>(data);
    d.lpbiDst = out;
    d.lpDst = picture;
    // Source and destination both take the output's size, so no scaling is asked for. A top-down
    // picture has a negative height: -576 is sent as 576.
    d.dxDst = d.dxSrc = out->biWidth;
    d.dyDst = d.dySrc = out->biHeight < 0 ? -out->biHeight : out->biHeight;
    return Send(ICM_DECOMPRESSEX, reinterpret_cast<LPARAM>(&d), sizeof d);
  }
  ICDECOMPRESS d{0, in, const_cast<void*>(data), out, picture, 0};
  return Send(ICM_DECOMPRESS, reinterpret_cast<LPARAM>(&d), sizeof d);
}

LRESULT IcmCodec::DecompressEnd() const { return Send(ICM_DECOMPRESS_END, 0, 0); }

}  // namespace host
