/*
 * Keeps a pool of media samples over malloc'd buffers and lends them out until they are released.
 * Properties are set first, Commit builds the pool, and GetBuffer then takes a sample from the
 * free list, waiting if it is empty. A sample's last Release puts it back on that list instead of
 * deleting it. The lists and the committed flag are shared between threads under one lock, with a
 * condition variable to wake waiters.
 */
#include <cstdlib>
#include <new>

#include "shim/transform.h"

namespace shim {

CMediaSample::CMediaSample(CMemAllocator* owner, u8* buffer, i32 size)
    : owner_(owner), buffer_(buffer), size_(size) {}

CMediaSample::~CMediaSample() { DeleteMediaType(type_); }

HRESULT CMediaSample::QueryInterface(const Guid& iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaSample || iid == IID_IMediaSample2) {
    *out = static_cast<IMediaSample2*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

u32 CMediaSample::AddRef() { return ++refs_; }

u32 CMediaSample::Release() {
  // The count is kept in a local because, once ReleaseBuffer runs, another thread may already have
  // been given this sample, or it may be gone along with its allocator.
  const u32 left = --refs_;
  if (left == 0) owner_->ReleaseBuffer(this);
  return left;
}

// Run each time a sample is lent, so that times, flags and a media type left by its previous user
// don't reach the next one. The buffer's bytes are not cleared.
void CMediaSample::ResetProperties() {
  actual_ = 0;
  time_valid_ = stop_valid_ = media_time_valid_ = false;
  sync_ = preroll_ = discontinuity_ = false;
  stream_id_ = AM_STREAM_MEDIA;
  DeleteMediaType(type_);
  type_ = nullptr;
}

HRESULT CMediaSample::GetPointer(u8** buffer) {
  if (!buffer) return E_POINTER;
  *buffer = buffer_;
  return S_OK;
}

// With only a start set, the stop is reported as one unit later and the return code says so: a
// start of 400000 gives 400001 with VFW_S_NO_STOP_TIME.
HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!start || !stop) return E_POINTER;
  if (!time_valid_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  *stop = stop_valid_ ? stop_ : start_ + 1;
  return stop_valid_ ? S_OK : VFW_S_NO_STOP_TIME;
}

// A null start clears both times, even when a stop is passed; a start alone is valid.
HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
  time_valid_ = start != nullptr;
  stop_valid_ = start && stop;
  if (start) start_ = *start;
  if (stop) stop_ = *stop;
  return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(bool sync) {
  sync_ = sync;
  return S_OK;
}
HRESULT CMediaSample::SetPreroll(bool preroll) {
  preroll_ = preroll;
  return S_OK;
}
HRESULT CMediaSample::SetDiscontinuity(bool discontinuity) {
  discontinuity_ = discontinuity;
  return S_OK;
}
HRESULT CMediaSample::SetStreamId(u32 id) {
  stream_id_ = id;
  return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(i32 length) {
  // The length may be zero or fill the buffer exactly; a rejected length leaves the previous one
  // in place.
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (!type) return E_POINTER;
  *type = nullptr;
  // S_FALSE with a null type means that no type is attached to this sample. Otherwise the caller
  // gets a copy and has to free it.
  if (!type_) return S_FALSE;
  *type = CreateMediaType(type_);
  return *type ? S_OK : E_OUTOFMEMORY;
}

// The old type is dropped first, so after a failed copy the sample has no type at all. Passing
// null is the way to clear it.
HRESULT CMediaSample::SetMediaType(const AM_MEDIA_TYPE* type) {
  DeleteMediaType(type_);
  type_ = nullptr;
  if (!type) return S_OK;
  type_ = CreateMediaType(type);
  return type_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::GetMediaTime(i64* start, i64* stop) {
  if (!start || !stop) return E_POINTER;
  if (!media_time_valid_) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = media_start_;
  *stop = media_stop_;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(const i64* start, const i64* stop) {
  // Media times count only as a pair; if either is missing, both become unset.
  media_time_valid_ = start && stop;
  if (media_time_valid_) {
    media_start_ = *start;
    media_stop_ = *stop;
  }
  return S_OK;
}

CMemAllocator::CMemAllocator() = default;

CMemAllocator::~CMemAllocator() { FreeBuffers(); }

HRESULT CMemAllocator::NonDelegatingQueryInterface(const Guid& iid, void** out) {
  if (iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// Needs every sample back in the pool, since it deletes them whether lent or not. The free list
// points to the same samples as the full list, so it is only cleared.
void CMemAllocator::FreeBuffers() {
  for (CMediaSample* s : all_) delete s;
  for (u8* m : memory_) std::free(m);
  all_.clear();
  free_.clear();
  memory_.clear();
}

HRESULT CMemAllocator::SetProperties(const ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  std::lock_guard lock(lock_);
  // Properties can't change while committed or while a sample is still out, because buffers in use
  // were made to the old ones.
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  if (free_.size() != all_.size()) return VFW_E_BUFFERS_OUTSTANDING;
  if (request->cBuffers < 1 || request->cBuffers > 64 || request->cbBuffer < 1 ||
      request->cbBuffer > kMaxBufferBytes || request->cbAlign < 1 || request->cbPrefix < 0 ||
      request->cbPrefix > 4096)
    return E_INVALIDARG;
  props_ = *request;
  *actual = props_;
  set_ = true;
  return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  std::lock_guard lock(lock_);
  *props = props_;
  return S_OK;
}

HRESULT CMemAllocator::Commit() {
  std::lock_guard lock(lock_);
  if (!set_) return VFW_E_SIZENOTSET;
  if (committed_) return S_OK;
  // Buffers of another size are made again once every sample is back.
  if (!all_.empty() && free_.size() == all_.size() && all_.front()->GetSize() != props_.cbBuffer) FreeBuffers();
  if (all_.empty()) {
    for (int i = 0; i < props_.cBuffers; ++i) {
      // The prefix lies in front of the address the sample reports: with a prefix of 16 and a size
      // of 1000, 1016 bytes are allocated and the buffer starts at byte 16. The original address
      // is kept in memory_, as only that one can be freed.
      u8* memory = static_cast<u8*>(std::malloc(std::size_t(props_.cbBuffer) + props_.cbPrefix));
      auto* sample = memory ? new (std::nothrow) CMediaSample(this, memory + props_.cbPrefix, props_.cbBuffer) : nullptr;
      if (!sample) {
        // This block isn't in memory_ yet, so it is freed by hand; FreeBuffers then undoes the
        // earlier rounds, leaving no half-built pool.
        std::free(memory);
        FreeBuffers();
        return E_OUTOFMEMORY;
      }
      memory_.push_back(memory);
      all_.push_back(sample);
      free_.push_back(sample);
    }
  }
  committed_ = true;
  return S_OK;
}

HRESULT CMemAllocator::Decommit() {
  std::lock_guard lock(lock_);
  committed_ = false;
  // Wakes threads blocked in GetBuffer so that they return with an error. Samples still out remain
  // valid and come back through ReleaseBuffer.
  returned_.notify_all();
  return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, u32 flags) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  std::unique_lock lock(lock_);
  returned_.wait(lock, [&] { return !committed_ || !free_.empty(); });
  // Checked after the wait as well, so a decommitted allocator lends nothing even if samples are
  // free.
  if (!committed_) return VFW_E_NOT_COMMITTED;
  CMediaSample* s = free_.back();
  free_.pop_back();
  s->ResetProperties();
  s->AddRef();
  // A sample out keeps its allocator alive.
  NonDelegatingAddRef();
  *sample = s;
  return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample) {
  {
    std::lock_guard lock(lock_);
    free_.push_back(static_cast<CMediaSample*>(sample));
    returned_.notify_all();
  }
  // Matches the count taken in GetBuffer. It stays outside the lock's scope because it may be the
  // last one, and deleting the allocator would destroy the mutex while it was held.
  NonDelegatingRelease();
  return S_OK;
}

}  // namespace shim
