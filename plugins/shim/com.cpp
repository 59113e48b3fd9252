#include "shim/com.h"

#include <new>

namespace shim {
namespace {

std::atomic<long> g_module_count{0};

// The factory of one template.
class CClassFactory final : public IClassFactory {
 public:
  explicit CClassFactory(const FactoryTemplate& t) : template_(t) { ModuleAddRef(); }
  ~CClassFactory() { ModuleRelease(); }
  HRESULT QueryInterface(const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *out = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  u32 AddRef() override { return ++refs_; }
  u32 Release() override {
    const u32 left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Our objects are never parts of an aggregate.
    if (outer) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    CUnknown* object = template_.create(nullptr, &hr);
    if (!object) return Failed(hr) ? hr : E_OUTOFMEMORY;
    if (Failed(hr)) {
      delete object;
      return hr;
    }
    object->NonDelegatingAddRef();
    hr = object->NonDelegatingQueryInterface(iid, out);
    object->NonDelegatingRelease();
    return hr;
  }
  HRESULT LockServer(bool lock) override {
    if (lock)
      ModuleAddRef();
    else
      ModuleRelease();
    return S_OK;
  }

 private:
  const FactoryTemplate& template_;
  std::atomic<u32> refs_{0};
};

}  // namespace

void ModuleAddRef() { ++g_module_count; }
void ModuleRelease() { --g_module_count; }
long ModuleCount() { return g_module_count; }

HRESULT CUnknown::NonDelegatingQueryInterface(const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown) return GetInterface(SelfUnknown(), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT GetClassObject(std::span<const FactoryTemplate> templates, const Guid& clsid,
                       const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
  for (const FactoryTemplate& t : templates) {
    if (!(t.clsid == clsid) || !t.create) continue;
    auto* factory = new (std::nothrow) CClassFactory(t);
    if (!factory) return E_OUTOFMEMORY;
    return factory->QueryInterface(iid, out);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() { return ModuleCount() == 0 ? S_OK : S_FALSE; }

}  // namespace shim
