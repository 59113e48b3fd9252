// OrviVideoFilter's four exports.
#include "shim/registry.h"
#include "videofilter/video_filter.h"

using shim::HRESULT;

VX_EXPORT HRESULT DllRegisterServer() {
  try {
    return shim::RegisterServer(videofilter::FilterTemplates(),
                                shim::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)));
  } catch (...) {
    return shim::E_FAIL;
  }
}

VX_EXPORT HRESULT DllUnregisterServer() {
  try {
    return shim::UnregisterServer(videofilter::FilterTemplates());
  } catch (...) {
    return shim::E_FAIL;
  }
}

VX_EXPORT HRESULT DllGetClassObject(const shim::Guid& clsid, const shim::Guid& iid, void** out) {
  try {
    return shim::GetClassObject(videofilter::FilterTemplates(), clsid, iid, out);
  } catch (...) {
    return shim::E_OUTOFMEMORY;
  }
}

VX_EXPORT HRESULT DllCanUnloadNow() { return shim::CanUnloadNow(); }
