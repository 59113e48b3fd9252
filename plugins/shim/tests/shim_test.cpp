// The layer's own contract: GUID texts, the factory, the allocator's buffers and samples, and
// registration into the registry file, and the About page through a window host.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "recording_window.h"
#include "shim/registry.h"
#include "shim/transform.h"
#include "vx/profile.h"

namespace {

using namespace shim;

TEST(ShimGuid, TextRoundTripAndFourCCSubtypes) {
  // The first letter lands in the lowest byte: h, i, s, i are 68, 69, 73, 69, which makes Data1
  // 0x69736968 and reads reversed in the text.
  const Guid hisi = FourCCGuid("hisi");
  EXPECT_EQ("{69736968-0000-0010-8000-00AA00389B71}", vx::GuidToString(hisi));
  Guid back{};
  ASSERT_TRUE(GuidFromString("{69736968-0000-0010-8000-00AA00389B71}", &back));
  EXPECT_EQ(hisi, back);
  u32 fourcc = 0;
  EXPECT_TRUE(IsFourCCGuid(hisi, &fourcc));
  EXPECT_EQ(vx::MakeFourCC('h', 'i', 's', 'i'), fourcc);
  EXPECT_FALSE(IsFourCCGuid(MEDIASUBTYPE_RGB32));
  // In turn: empty, one digit short, no opening brace, one character too many, and a text of the
  // right length whose eighth digit isn't hexadecimal.
  for (const char* bad : {"", "{69736968-0000-0010-8000-00AA00389B7}", "69736968-0000-0010-8000-00AA00389B71}",
                          "{69736968-0000-0010-8000-00AA00389B71}x", "{6973696G-0000-0010-8000-00AA00389B71}"})
    EXPECT_FALSE(GuidFromString(bad, &back)) << bad;
}

// Adds no interface beyond IUnknown, so the factory test below sees nothing but creation and
// reference counting.
class CThing : public CUnknown, public IUnknown {
 public:
  SHIM_DECLARE_IUNKNOWN
 protected:
  IUnknown* SelfUnknown() override { return this; }
};

CUnknown* MakeThing(IUnknown*, HRESULT* hr) { return new CThing; }
const Guid kThing{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const FactoryTemplate kTemplates[] = {{u"Thing", kThing, MakeThing, nullptr}};

TEST(ShimCom, FactoryMakesCountedObjectsAndTheModuleUnloadsWhenAllAreGone) {
  void* out = nullptr;
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, GetClassObject(kTemplates, GUID_NULL, IID_IClassFactory, &out));
  ASSERT_EQ(S_OK, GetClassObject(kTemplates, kThing, IID_IClassFactory, &out));
  auto* factory = static_cast<IClassFactory*>(out);
  // No object has been made yet, so it is the factory's own reference that keeps the module
  // loaded.
  EXPECT_EQ(S_FALSE, CanUnloadNow());
  IUnknown* thing = nullptr;
  // Any non-null outer object would do here; the factory is simply one at hand.
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(factory, IID_IUnknown, reinterpret_cast<void**>(&thing)));
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&thing)));
  factory->Release();
  // With the factory released, the thing alone must hold the module.
  EXPECT_EQ(S_FALSE, CanUnloadNow());
  // A count of 2 shows that CreateInstance handed over exactly one reference. The two releases
  // below drop this one and then that one, which destroys the object.
  EXPECT_EQ(2u, thing->AddRef());
  thing->Release();
  thing->Release();
  EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST(ShimAllocator, BuffersComeBackWhenTheirSamplesAreReleased) {
  auto* allocator = new CMemAllocator;
  // Takes the test's own reference, given back by the Release on the last line.
  allocator->NonDelegatingAddRef();
  IMediaSample* sample = nullptr;
  EXPECT_EQ(VFW_E_SIZENOTSET, allocator->Commit());
  // One buffer of 4096 bytes. Having just one matters later: a second GetBuffer can succeed only
  // once the first sample has come back.
  ALLOCATOR_PROPERTIES request{1, 4096, 1, 0}, actual{};
  EXPECT_EQ(E_INVALIDARG, allocator->SetProperties(&(const ALLOCATOR_PROPERTIES&)ALLOCATOR_PROPERTIES{1, -1, 1, 0}, &actual));
  ASSERT_EQ(S_OK, allocator->SetProperties(&request, &actual));
  EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, allocator->Commit());
  // Sizes are fixed while the allocator is committed, even when the request is the same as before.
  EXPECT_EQ(VFW_E_ALREADY_COMMITTED, allocator->SetProperties(&request, &actual));
  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  EXPECT_EQ(4096, sample->GetSize());
  // One byte more than the buffer holds.
  EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, sample->SetActualDataLength(4097));
  // Time, sync point and media type are all set here so that the second GetBuffer can show that
  // none of them carries over.
  REFERENCE_TIME start = 10, stop = 20;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(true);
  AM_MEDIA_TYPE type{};
  type.majortype = MEDIATYPE_Video;
  sample->SetMediaType(&type);
  sample->Release();
  // The same buffer again, its properties those of a fresh one.
  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  EXPECT_EQ(VFW_E_SAMPLE_TIME_NOT_SET, sample->GetTime(&start, &stop));
  EXPECT_EQ(S_FALSE, sample->IsSyncPoint());
  AM_MEDIA_TYPE* got = nullptr;
  EXPECT_EQ(S_FALSE, sample->GetMediaType(&got));
  // Decommitted while a sample is still out: the sample stays usable until its release, and the
  // allocator's last reference goes after it.
  allocator->Decommit();
  sample->Release();
  allocator->Release();
}

TEST(ShimRegistry, WritesEveryClassAndRemovesThemAgain) {
  char path[] = "/tmp/vx_registry_XXXXXX";
  // mkstemp creates the file, so registration starts from an existing empty registry. The
  // descriptor is closed because the registry code opens the file by its path.
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("VX_PLUGIN_REGISTRY", path, 1);
  static const RegPinType types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
  static const RegPin pins[] = {{u"In", false, false, false, false, u"Out", types}};
  static const RegFilter filter{&kThing, u"Thing", MERIT_NORMAL, pins};
  // Two kinds of class: one with filter setup and one without, which has no factory function
  // either.
  const FactoryTemplate templates[] = {{u"Thing", kThing, MakeThing, &filter},
                                       {u"Page", GUID_NULL, nullptr, nullptr}};
  ASSERT_EQ(S_OK, RegisterServer(templates, "/x/thing.so"));
  const auto filters = ReadRegisteredFilters(path);
  // Both classes were written, but Page has no Merit and so doesn't count as a filter.
  ASSERT_EQ(1u, filters.size());
  EXPECT_EQ(kThing, filters[0].clsid);
  EXPECT_EQ("/x/thing.so", filters[0].path);
  EXPECT_EQ(MERIT_NORMAL, filters[0].merit);
  ASSERT_EQ(1u, filters[0].pins.size());
  EXPECT_EQ((std::vector<std::pair<Guid, Guid>>{{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}), filters[0].pins[0].types);
  // The three sections are Thing, its pin In, and Page.
  EXPECT_EQ(3u, vx::ProfileSectionNames(path).size());
  ASSERT_EQ(S_OK, UnregisterServer(templates));
  EXPECT_TRUE(vx::ProfileSectionNames(path).empty());
  unsetenv("VX_PLUGIN_REGISTRY");
  // Without the variable there is no registry path, and registration fails before touching any
  // file.
  EXPECT_EQ(E_FAIL, RegisterServer(templates, "/x/thing.so"));
  unlink(path);
}

}  // namespace

namespace {

// A window host that measures and makes nothing but what it is told, keeping what it was asked.
struct FakeWindowHost {
  std::vector<std::u16string> made;  // each made dialog's id, title and item texts, joined
  std::vector<vx::WindowId> destroyed;
  int x = -1, y = -1;
  // Installs itself for the whole process with callbacks that capture this, so the destructor must
  // clear the host before the object goes away.
  FakeWindowHost() {
    vx::WindowHost host;
    // The two factors differ so that a swapped width and height would show in the page's reported
    // size.
    host.dialog_size = [](const vx::DialogRecord& d, int* cx, int* cy) {
      *cx = d.cx * 2;
      *cy = d.cy * 3;
      return true;
    };
    host.create_child_dialog = [this](vx::WindowId, const vx::DialogRecord& d, int at_x, int at_y) {
      // The id is reduced to one digit: 101 / 100 gives 1, so the joined text starts with "1|".
      std::u16string texts = std::u16string(1, char16_t(u'0' + d.dialog_id / 100)) + u"|" + d.title;
      for (u32 i = 0; i < d.item_count; ++i) texts += u"|" + std::u16string(d.items[i].class_name) + u":" + d.items[i].text;
      made.push_back(texts);
      x = at_x;
      y = at_y;
      // The dialog is already in made, so the first id is 0x501 and the second 0x502.
      return vx::WindowId(0x500 + made.size());
    };
    host.destroy_child_dialog = [this](vx::WindowId id) { destroyed.push_back(id); };
    vx::SetWindowHost(host);
  }
  ~FakeWindowHost() { vx::SetWindowHost({}); }
};

const AboutTexts kTexts{u"About", u"Product", u"Note"};

TEST(ShimAboutPage, GivesItsInfoAndIsMadeInsideItsParentByTheWindowHost) {
  FakeWindowHost host;
  vx::testing::RecordingWindow parent;
  ComPtr<IPropertyPage> page(new CAboutPropPage(kTexts));
  const PAGETEMPLATE* t = nullptr;
  ASSERT_EQ(S_OK, page->GetPageTemplate(&t));
  EXPECT_EQ(101, t->dialog_id);

  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, page->GetPageInfo(&info));
  EXPECT_EQ(sizeof(PROPPAGEINFO), info.cb);
  EXPECT_EQ(std::u16string(u"About"), info.pszTitle);
  EXPECT_EQ(t->cx * 2, info.size.cx);
  EXPECT_EQ(t->cy * 3, info.size.cy);
  EXPECT_EQ(E_POINTER, page->GetPageInfo(nullptr));

  const RECT at{12, 34, 500, 400};
  // Deactivating a page that was never activated is refused, and so is a second Activate while it
  // is active.
  EXPECT_EQ(E_UNEXPECTED, page->Deactivate());
  EXPECT_EQ(E_POINTER, page->Activate(parent.id(), nullptr));
  ASSERT_EQ(S_OK, page->Activate(parent.id(), &at));
  EXPECT_EQ(E_UNEXPECTED, page->Activate(parent.id(), &at));
  EXPECT_EQ((std::vector<std::u16string>{u"1|About|Static:Product|Static:Note"}), host.made);
  EXPECT_EQ(12, host.x);
  EXPECT_EQ(34, host.y);
  EXPECT_EQ(S_OK, page->Deactivate());
  EXPECT_EQ((std::vector<vx::WindowId>{0x501}), host.destroyed);
  EXPECT_EQ(S_FALSE, page->IsPageDirty());

  // Active again, then let go: its window goes with it.
  ASSERT_EQ(S_OK, page->Activate(parent.id(), &at));
  // Drops the page while its window still exists, so 0x502 can only have been destroyed by the
  // page's own teardown.
  page.Reset();
  EXPECT_EQ((std::vector<vx::WindowId>{0x501, 0x502}), host.destroyed);
}

TEST(ShimAboutPage, WithoutAWindowLayerOrParentItHasNoSizeAndNoWindow) {
  ComPtr<IPropertyPage> page(new CAboutPropPage(kTexts));
  vx::testing::RecordingWindow parent;
  const RECT at{0, 0, 10, 10};
  PROPPAGEINFO info{};
  // No window host is installed yet, so there is nothing to measure or make a dialog with.
  EXPECT_EQ(E_FAIL, page->GetPageInfo(&info));
  EXPECT_EQ(E_FAIL, page->Activate(parent.id(), &at));
  // From here a host exists, which leaves the unknown parent as the reason for failure. This host
  // is destroyed before the page, which is harmless as the page never became active.
  FakeWindowHost host;
  EXPECT_EQ(E_FAIL, page->Activate(0x7fff1234, &at)) << "no such window";
  EXPECT_TRUE(host.made.empty());
  EXPECT_EQ(E_UNEXPECTED, page->Deactivate());
}

}  // namespace
