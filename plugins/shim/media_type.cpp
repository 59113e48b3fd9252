/*
 * Copies, compares and frees media types whose format block is a separate MediaAlloc allocation.
 * CopyMediaType and FreeMediaType do the work; the heap functions and CMediaType's constructors,
 * assignment and destructor build on them, so each copy owns its own block. pUnk is never carried
 * over or released.
 */
#include <cstring>
#include <new>

#include "shim/dshow.h"

namespace shim {

HRESULT CopyMediaType(AM_MEDIA_TYPE* dest, const AM_MEDIA_TYPE* source) {
  *dest = *source;
  // The struct copy has just brought in the source's pointers. Clearing them before the allocation
  // means a failed copy owns nothing and cannot free the source's block.
  dest->pUnk = nullptr;
  dest->pbFormat = nullptr;
  dest->cbFormat = 0;
  if (source->cbFormat && source->pbFormat) {
    dest->pbFormat = static_cast<u8*>(MediaAlloc(source->cbFormat));
    if (!dest->pbFormat) return E_OUTOFMEMORY;
    std::memcpy(dest->pbFormat, source->pbFormat, source->cbFormat);
    dest->cbFormat = source->cbFormat;
  }
  return S_OK;
}

// Resets the fields as well as freeing, so a second call finds no block. The GUIDs stay.
void FreeMediaType(AM_MEDIA_TYPE& type) {
  MediaFree(type.pbFormat);
  type.pbFormat = nullptr;
  type.cbFormat = 0;
  type.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* type) {
  if (!type) return;
  FreeMediaType(*type);
  MediaFree(type);
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  auto* type = static_cast<AM_MEDIA_TYPE*>(MediaAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!type) return nullptr;
  if (Failed(CopyMediaType(type, source))) {
    MediaFree(type);
    return nullptr;
  }
  return type;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE{} {}
CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : AM_MEDIA_TYPE{} { CopyMediaType(this, &other); }
CMediaType::CMediaType(const CMediaType& other) : AM_MEDIA_TYPE{} { CopyMediaType(this, &other); }
CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  // Self-assignment would free the block it is about to copy.
  if (&other != this) {
    FreeMediaType(*this);
    CopyMediaType(this, &other);
  }
  return *this;
}
CMediaType& CMediaType::operator=(const CMediaType& other) {
  // The cast selects the AM_MEDIA_TYPE overload; without it this operator would call itself.
  return *this = static_cast<const AM_MEDIA_TYPE&>(other);
}
CMediaType::~CMediaType() { FreeMediaType(*this); }

bool CMediaType::operator==(const CMediaType& other) const {
  // Lengths are compared before the bytes, so memcmp stays inside both blocks.
  return majortype == other.majortype && subtype == other.subtype &&
         formattype == other.formattype && cbFormat == other.cbFormat &&
         (cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0);
}

// Replaces the block with a zeroed one and keeps the GUIDs; on failure the type has no block.
bool CMediaType::AllocFormat(u32 size) {
  FreeMediaType(*this);
  pbFormat = static_cast<u8*>(MediaAlloc(size));
  if (!pbFormat) return false;
  std::memset(pbFormat, 0, size);
  cbFormat = size;
  return true;
}

void CMediaType::Clear() {
  FreeMediaType(*this);
  static_cast<AM_MEDIA_TYPE&>(*this) = AM_MEDIA_TYPE{};
}

HRESULT OnePropertyPage(CAUUID* pages, const Guid& page) {
  if (!pages) return E_POINTER;
  // The array passes to the caller, who must free it.
  pages->pElems = static_cast<Guid*>(MediaAlloc(sizeof(Guid)));
  if (!pages->pElems) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->cElems = 1;
  pages->pElems[0] = page;
  return S_OK;
}

}  // namespace shim
