// A small COM: interfaces as abstract classes, reference-counted objects, factories over a
// module's table of templates, and the module's count of live objects and locks.
#pragma once

#include <atomic>
#include <span>

#include "shim/records.h"

namespace shim {

inline constexpr Guid IID_IUnknown{0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr Guid IID_IClassFactory{0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct IUnknown {
  virtual HRESULT QueryInterface(const Guid& iid, void** out) = 0;
  virtual u32 AddRef() = 0;
  virtual u32 Release() = 0;

 protected:
  ~IUnknown() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, const Guid& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Objects and locks alive in this module; DllCanUnloadNow answers S_OK at zero.
void ModuleAddRef();
void ModuleRelease();
long ModuleCount();

// The reference count every object of a module shares. Objects start at 0 references; whoever
// hands one out takes the first (QueryInterface does).
class CUnknown {
 public:
  CUnknown() { ModuleAddRef(); }
  virtual ~CUnknown() { ModuleRelease(); }
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  // What QueryInterface answers for interfaces of its own; IUnknown is handled here.
  virtual HRESULT NonDelegatingQueryInterface(const Guid& iid, void** out);
  u32 NonDelegatingAddRef() { return ++refs_; }
  u32 NonDelegatingRelease() {
    const u32 left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Hands out `object` as the interface asked for, with a reference.
  template <class I>
  HRESULT GetInterface(I* object, void** out) {
    if (!out) return E_POINTER;
    *out = object;
    object->AddRef();
    return S_OK;
  }
  virtual IUnknown* SelfUnknown() = 0;

 private:
  std::atomic<u32> refs_{0};
};

// In a class deriving from CUnknown and interfaces: routes IUnknown's three to the count.
#define SHIM_DECLARE_IUNKNOWN                                                        \
  ::shim::HRESULT QueryInterface(const ::shim::Guid& iid, void** out) override {     \
    return NonDelegatingQueryInterface(iid, out);                                    \
  }                                                                                  \
  ::shim::u32 AddRef() override { return NonDelegatingAddRef(); }                    \
  ::shim::u32 Release() override { return NonDelegatingRelease(); }

struct RegFilter;

// One class a module's factory makes. create returns a new object (no reference taken) or null,
// with its result in *hr.
struct FactoryTemplate {
  const char16_t* name;
  Guid clsid;
  CUnknown* (*create)(IUnknown* outer, HRESULT* hr);
  const RegFilter* setup;  // null: no filter registration
};

// DllGetClassObject over a module's templates.
HRESULT GetClassObject(std::span<const FactoryTemplate> templates, const Guid& clsid,
                       const Guid& iid, void** out);
// DllCanUnloadNow.
HRESULT CanUnloadNow();

// Reads an object out as an interface, with a reference; E_NOINTERFACE leaves *out null.
template <class I>
HRESULT QueryAs(IUnknown* object, const Guid& iid, I** out) {
  *out = nullptr;
  return object->QueryInterface(iid, reinterpret_cast<void**>(out));
}

// Holds one reference.
template <class I>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(I* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
  ComPtr& operator=(const ComPtr& o) {
    Reset(o.p_);
    return *this;
  }
  ~ComPtr() { Reset(); }
  void Reset(I* p = nullptr) {
    if (p) p->AddRef();
    if (p_) p_->Release();
    p_ = p;
  }
  // Takes a reference already counted (an out pointer's).
  void Attach(I* p) {
    Reset();
    p_ = p;
  }
  I** Out() {
    Reset();
    return &p_;
  }
  I* get() const { return p_; }
  I* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  I* p_ = nullptr;
};

}  // namespace shim
