// The layer's own contract: GUID texts, the factory, the allocator's buffers and samples, and
// registration into the registry file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "shim/registry.h"
#include "shim/transform.h"
#include "vx/profile.h"

namespace {

using namespace shim;

TEST(ShimGuid, TextRoundTripAndFourCCSubtypes) {
  const Guid hisi = FourCCGuid("hisi");
  EXPECT_EQ("{69736968-0000-0010-8000-00AA00389B71}", vx::GuidToString(hisi));
  Guid back{};
  ASSERT_TRUE(GuidFromString("{69736968-0000-0010-8000-00AA00389B71}", &back));
  EXPECT_EQ(hisi, back);
  u32 fourcc = 0;
  EXPECT_TRUE(IsFourCCGuid(hisi, &fourcc));
  EXPECT_EQ(vx::MakeFourCC('h', 'i', 's', 'i'), fourcc);
  EXPECT_FALSE(IsFourCCGuid(MEDIASUBTYPE_RGB32));
  for (const char* bad : {"", "{69736968-0000-0010-8000-00AA00389B7}", "69736968-0000-0010-8000-00AA00389B71}",
                          "{69736968-0000-0010-8000-00AA00389B71}x", "{6973696G-0000-0010-8000-00AA00389B71}"})
    EXPECT_FALSE(GuidFromString(bad, &back)) << bad;
}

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
  EXPECT_EQ(S_FALSE, CanUnloadNow());
  IUnknown* thing = nullptr;
  EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(factory, IID_IUnknown, reinterpret_cast<void**>(&thing)));
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&thing)));
  factory->Release();
  EXPECT_EQ(S_FALSE, CanUnloadNow());
  EXPECT_EQ(2u, thing->AddRef());
  thing->Release();
  thing->Release();
  EXPECT_EQ(S_OK, CanUnloadNow());
}

TEST(ShimAllocator, BuffersComeBackWhenTheirSamplesAreReleased) {
  auto* allocator = new CMemAllocator;
  allocator->NonDelegatingAddRef();
  IMediaSample* sample = nullptr;
  EXPECT_EQ(VFW_E_SIZENOTSET, allocator->Commit());
  ALLOCATOR_PROPERTIES request{1, 4096, 1, 0}, actual{};
  EXPECT_EQ(E_INVALIDARG, allocator->SetProperties(&(const ALLOCATOR_PROPERTIES&)ALLOCATOR_PROPERTIES{1, -1, 1, 0}, &actual));
  ASSERT_EQ(S_OK, allocator->SetProperties(&request, &actual));
  EXPECT_EQ(VFW_E_NOT_COMMITTED, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  ASSERT_EQ(S_OK, allocator->Commit());
  EXPECT_EQ(VFW_E_ALREADY_COMMITTED, allocator->SetProperties(&request, &actual));
  ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
  EXPECT_EQ(4096, sample->GetSize());
  EXPECT_EQ(VFW_E_BUFFER_OVERFLOW, sample->SetActualDataLength(4097));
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
  allocator->Decommit();
  sample->Release();
  allocator->Release();
}

TEST(ShimRegistry, WritesEveryClassAndRemovesThemAgain) {
  char path[] = "/tmp/vx_registry_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  setenv("VX_PLUGIN_REGISTRY", path, 1);
  static const RegPinType types[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_RGB24}};
  static const RegPin pins[] = {{u"In", false, false, false, false, u"Out", types}};
  static const RegFilter filter{&kThing, u"Thing", MERIT_NORMAL, pins};
  const FactoryTemplate templates[] = {{u"Thing", kThing, MakeThing, &filter},
                                       {u"Page", GUID_NULL, nullptr, nullptr}};
  ASSERT_EQ(S_OK, RegisterServer(templates, "/x/thing.so"));
  const auto filters = ReadRegisteredFilters(path);
  ASSERT_EQ(1u, filters.size());
  EXPECT_EQ(kThing, filters[0].clsid);
  EXPECT_EQ("/x/thing.so", filters[0].path);
  EXPECT_EQ(MERIT_NORMAL, filters[0].merit);
  ASSERT_EQ(1u, filters[0].pins.size());
  EXPECT_EQ((std::vector<std::pair<Guid, Guid>>{{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}), filters[0].pins[0].types);
  EXPECT_EQ(3u, vx::ProfileSectionNames(path).size());
  ASSERT_EQ(S_OK, UnregisterServer(templates));
  EXPECT_TRUE(vx::ProfileSectionNames(path).empty());
  unsetenv("VX_PLUGIN_REGISTRY");
  EXPECT_EQ(E_FAIL, RegisterServer(templates, "/x/thing.so"));
  unlink(path);
}

}  // namespace
