/*
 * Implements a property page that shows two static texts in a child dialog built from one fixed
 * layout. A host reads the title and pixel size, activates the page inside a parent window and
 * later deactivates it. The window id is the page's whole state: zero means inactive, and both
 * activation and deactivation check it.
 */
#include <new>

#include "shim/dshow.h"

namespace shim {
namespace {

constexpr u32 kWsChild = 0x40000000, kWsVisible = 0x10000000, kDsControl = 0x0400, kDsSetFont = 0x40;

}  // namespace

// The page's one layout; each module gives its own texts.
CAboutPropPage::CAboutPropPage(const AboutTexts& texts)
    : items_{{0xFFFF, u"Static", kWsChild | kWsVisible, texts.product, 10, 10, 230, 12},
             {0xFFFF, u"Static", kWsChild | kWsVisible, texts.note, 10, 30, 230, 60}},
      page_{kAboutDialogId, texts.title, kWsChild | kDsControl | kDsSetFont, u"MS Sans Serif", 8, 250, 100,
            items_, 2} {}

// Null comes back with E_OUTOFMEMORY in hr; otherwise hr is left as the caller set it.
CUnknown* CAboutPropPage::Create(const AboutTexts& texts, HRESULT* hr) {
  auto* page = new (std::nothrow) CAboutPropPage(texts);
  if (!page) *hr = E_OUTOFMEMORY;
  return page;
}

HRESULT CAboutPropPage::NonDelegatingQueryInterface(const Guid& iid, void** out) {
  if (iid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), out);
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// A page left active closes its window with it.
CAboutPropPage::~CAboutPropPage() { vx::DestroyChildDialog(window_); }

HRESULT CAboutPropPage::GetPageInfo(PROPPAGEINFO* info) {
  if (!info) return E_POINTER;
  int cx = 0, cy = 0;
  if (!vx::DialogPixelSize(page_, &cx, &cy)) return E_FAIL;
  *info = {sizeof(PROPPAGEINFO), page_.title, {cx, cy}};
  return S_OK;
}

HRESULT CAboutPropPage::Activate(vx::WindowId parent, const RECT* rect) {
  if (!rect) return E_POINTER;
  // One page has at most one window; a second activation would lose the id of the first, which
  // then could not be destroyed.
  if (window_) return E_UNEXPECTED;
  window_ = vx::CreateChildDialog(parent, page_, rect->left, rect->top);
  return window_ ? S_OK : E_FAIL;
}

HRESULT CAboutPropPage::Deactivate() {
  if (!window_) return E_UNEXPECTED;
  vx::DestroyChildDialog(window_);
  // Zeroing the id keeps the destructor from destroying the same window again and lets the page be
  // activated anew.
  window_ = 0;
  return S_OK;
}

HRESULT CAboutPropPage::GetPageTemplate(const PAGETEMPLATE** out) {
  if (!out) return E_POINTER;
  *out = &page_;
  return S_OK;
}

}  // namespace shim
