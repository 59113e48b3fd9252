/*
 * Provides the module's object count, the base interface lookup and the class factories behind its
 * entry points. GetClassObject searches a table of templates for a clsid and wraps the match in a
 * factory, whose CreateInstance calls the template's create function. The count decides whether
 * CanUnloadNow lets the module go.
 */
#include "shim/com.h"

#include <new>

namespace shim {
namespace {

std::atomic<long> g_module_count{0};

// The factory of one template.
class CClassFactory final : public CUnknown, public IClassFactory {
 public:
  // Only a reference is kept, so the template table must outlive every factory made from it.
  explicit CClassFactory(const FactoryTemplate& t) : template_(t) {}
  SHIM_DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(const Guid& iid, void** out) override {
    if (iid == IID_IClassFactory) return GetInterface(static_cast<IClassFactory*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Our objects are never parts of an aggregate.
    if (outer) return CLASS_E_NOAGGREGATION;
    HRESULT hr = S_OK;
    CUnknown* object = template_.create(nullptr, &hr);
    if (!object) return Failed(hr) ? hr : E_OUTOFMEMORY;
    // A create function may return an object and still report failure; nobody holds a reference
    // yet, so it is deleted directly.
    if (Failed(hr)) {
      delete object;
      return hr;
    }
    // The temporary count keeps the object alive during the query. Dropping it afterwards leaves
    // the caller's reference alone, or destroys the object if the interface was refused.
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

 protected:
  IUnknown* SelfUnknown() override { return static_cast<IClassFactory*>(this); }

 private:
  const FactoryTemplate& template_;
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
    // Entries without a create function can't back a factory, so they are skipped even when their
    // clsid matches.
    if (!(t.clsid == clsid) || !t.create) continue;
    auto* factory = new (std::nothrow) CClassFactory(t);
    if (!factory) return E_OUTOFMEMORY;
    factory->NonDelegatingAddRef();
    const HRESULT hr = factory->NonDelegatingQueryInterface(iid, out);
    factory->NonDelegatingRelease();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CanUnloadNow() { return ModuleCount() == 0 ? S_OK : S_FALSE; }

}  // namespace shim
