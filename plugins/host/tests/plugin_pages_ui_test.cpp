// The plug-ins' About pages and box as a host with a window system shows them: the filters' pages
// made by their modules and made into windows inside a property frame through the window host,
// the audio codec driver's box over its owner window. The modules link no toolkit; the pictures are kept for the Xvfb check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "grab_window.h"
#include "host/acm_caller.h"
#include "host/graph.h"
#include "process_events_until.h"
#include "vx/code_page.h"
#include "vx/ui/common_controls.h"
#include "vx/ui/controls.h"
#include "vx/ui/property_frame.h"
#include "plugin_fixtures.h"

namespace {

using namespace shim;
using vx::ui::CDialog;
using vx::ui::CPropertyFrame;
using vx::ui::DialogTemplate;
using vx::ui::PropertyPageSite;
namespace fx = plugin_fixtures;

// The static texts of the window and of its children's children, in order.
void CollectStaticTexts(vx::ui::CWnd& w, std::vector<std::u16string>* texts) {
  for (vx::ui::CWnd* c : w.GetChildren()) {
    if (dynamic_cast<vx::ui::CStatic*>(c)) texts->push_back(c->GetWindowText());
    CollectStaticTexts(*c, texts);
  }
}
std::vector<std::u16string> StaticTexts(vx::ui::CWnd& w) {
  std::vector<std::u16string> texts;
  CollectStaticTexts(w, &texts);
  return texts;
}

struct PageCase {
  const char* grab;
  const char* module;
  Guid filter, page;
  std::u16string frame_caption, product, note;
};

// The filter's pages as a host holds them, made by its module through the clsids it names.
struct FilterPages {
  explicit FilterPages(const PageCase& c) : module(c.module) {
    EXPECT_TRUE(module.loaded());
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(S_OK, module.CreateFilter(c.filter, &filter));
    if (!filter) return;
    EXPECT_EQ(S_OK, host::MakePropertyPages(module, filter, &pages));
    EXPECT_EQ(S_OK, host::ReadPropertyPages(module, filter, &records));
    filter->Release();
  }
  host::FilterModule module;
  std::vector<host::HeldPage> pages;
  std::vector<host::PageRecord> records;
};

// A module's page as the frame's site: its info, and its activation into the frame's window.
PropertyPageSite SiteOf(IPropertyPage* page) {
  PROPPAGEINFO info{};
  EXPECT_EQ(S_OK, page->GetPageInfo(&info));
  PropertyPageSite site{info.pszTitle ? info.pszTitle : u"", {info.size.cx, info.size.cy}, nullptr, nullptr};
  site.activate = [page](vx::ui::HWND parent, const vx::ui::CRect& r) {
    const RECT at{r.left, r.top, r.right, r.bottom};
    return Succeeded(page->Activate(parent, &at));
  };
  site.deactivate = [page] { EXPECT_EQ(S_OK, page->Deactivate()); };
  return site;
}

class FilterAboutPage : public testing::TestWithParam<PageCase> {
 protected:
  void SetUp() override { vx::ui::InstallWindowHost(); }
};

TEST_P(FilterAboutPage, IsMadeByTemplateOneWithDialog101AndTitleAbout) {
  const PageCase& c = GetParam();
  FilterPages filter(c);
  ASSERT_EQ(1u, filter.pages.size());
  EXPECT_EQ(c.page, filter.pages[0].clsid);
  // Made straight by the factory from template 1's clsid, too.
  ComPtr<IPropertyPage> direct;
  ASSERT_EQ(S_OK, filter.module.CreateObject(c.page, IID_IPropertyPage, reinterpret_cast<void**>(direct.Out())));

  ASSERT_EQ(1u, filter.records.size());
  const host::PageRecord& page = filter.records[0];
  EXPECT_EQ(101, page.dialog_id);
  EXPECT_EQ(u"About", page.title);
  ASSERT_EQ(2u, page.items.size());
  EXPECT_EQ(c.product, page.items[0].text);
  EXPECT_EQ(c.note, page.items[1].text);
  for (const auto& item : page.items) EXPECT_EQ(u"Static", item.class_name);

  const PAGETEMPLATE* t = nullptr;
  ASSERT_EQ(S_OK, direct->GetPageTemplate(&t));
  const vx::ui::DialogTemplate dialog = vx::ui::DialogFromRecord(*t);
  for (const vx::ui::TextMisfit& m : vx::ui::FindTextMisfits(dialog))
    ADD_FAILURE() << vx::WideToUtf8(m.text) << " needs " << m.needed << " pixels, has " << m.room;
  // The info: the title, and the dialog's size in the window layer's pixels.
  PROPPAGEINFO info{};
  ASSERT_EQ(S_OK, direct->GetPageInfo(&info));
  EXPECT_EQ(std::u16string(u"About"), info.pszTitle);
  const vx::ui::CRect pixels = vx::ui::MapDialogUnits(dialog, 0, 0, dialog.cx, dialog.cy);
  EXPECT_EQ(pixels.Width(), info.size.cx);
  EXPECT_EQ(pixels.Height(), info.size.cy);
}

TEST_P(FilterAboutPage, GrabShowsThePageItMadeInsideAFrame) {
  const PageCase& c = GetParam();
  FilterPages filter(c);
  ASSERT_EQ(1u, filter.pages.size());
  IPropertyPage* page = filter.pages[0].page.get();
  const PropertyPageSite site = SiteOf(page);
  CPropertyFrame frame(c.frame_caption, {site});
  bool shown = false;
  CDialog::SetModalHook([&](CDialog& d) -> intptr_t {
    shown = true;
    EXPECT_EQ(c.frame_caption, d.GetWindowText());
    auto* tab = dynamic_cast<vx::ui::CTabCtrl*>(d.GetDlgItem(CPropertyFrame::kTabId));
    EXPECT_NE(nullptr, tab);
    if (tab) {
      EXPECT_EQ(1, tab->GetItemCount());
      EXPECT_EQ(u"About", tab->GetItemText(0));
    }
    EXPECT_EQ(0, frame.ActivePage());
    // The page's own window, where the frame put it, with the module's texts.
    EXPECT_EQ((std::vector<std::u16string>{c.product, c.note}), StaticTexts(d));
    vx::ui::CWnd* window = nullptr;
    for (vx::ui::CWnd* child : d.GetChildren())
      if (dynamic_cast<CDialog*>(child)) window = child;
    EXPECT_NE(nullptr, window);
    if (window) {
      const QRect g = window->GetWidget()->geometry();
      const vx::ui::CRect r = frame.PageRect();
      EXPECT_EQ(r.left, g.x());
      EXPECT_EQ(r.top, g.y());
      EXPECT_EQ(site.size.cx, g.width());
      EXPECT_EQ(site.size.cy, g.height());
      EXPECT_TRUE(window->IsWindowVisible());
    }
    for (int id : {vx::ui::IDOK, vx::ui::IDCANCEL, int(CPropertyFrame::kApplyId)})
      EXPECT_NE(nullptr, d.GetDlgItem(id)) << id;
    // Nothing to apply: the page has no settings.
    EXPECT_FALSE(d.GetDlgItem(CPropertyFrame::kApplyId)->IsWindowEnabled());
    vx::ui::testing::GrabWindow(d.GetWidget(), c.grab);
    return vx::ui::IDOK;
  });
  EXPECT_EQ(vx::ui::IDOK, frame.DoModal());
  CDialog::SetModalHook(nullptr);
  EXPECT_TRUE(shown);
  // The frame took the page's window away as it closed.
  EXPECT_EQ(E_UNEXPECTED, page->Deactivate());
}

const PageCase kPages[] = {
        PageCase{"video_filter_about", VX_VIDEO_FILTER_PATH,
                 {0x69736968, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
                 {0x546463FE, 0x7D01, 0x4FF1, {0x85, 0xF5, 0x5A, 0x8E, 0x1B, 0x78, 0x77, 0x1F}},
                 u"Hisi H264 Video Decoder Properties", u"Hisi H264 Video Decoder",
                 u"Note:This decoder filter is designed for hisi video codec,and it can only decode video data "
                 u"coded with hisi codec,please do not use it to decode other video or audio data."},
        PageCase{"audio_filter_about", VX_AUDIO_FILTER_PATH,
                 {0x00000064, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}},
                 {0xFE209A7B, 0x2EA7, 0x4C8D, {0x9A, 0x16, 0x5A, 0x98, 0x3E, 0x79, 0x6B, 0x6D}},
                 u"G Serials Audio Decoder Properties", u"G7xx Serial Audio Decoder",
                 u"Note:This decoder filter is designed for G7xx audio codec,and it can only decode audio data "
                 u"coded with G7xx codec,please do not use it to decode other video or audio data."}};

INSTANTIATE_TEST_SUITE_P(Filters, FilterAboutPage, testing::ValuesIn(kPages),
                         [](const auto& info) { return std::string(info.param.grab); });

// Two pages in one frame: a click on the second tab takes the first page's window away and has
// the second make its own.
TEST(PropertyFrame, ATabShowsItsPageAlone) {
  vx::ui::InstallWindowHost();
  FilterPages video(kPages[0]), audio(kPages[1]);
  ASSERT_EQ(1u, video.pages.size());
  ASSERT_EQ(1u, audio.pages.size());
  std::vector<PropertyPageSite> sites{SiteOf(video.pages[0].page.get()), SiteOf(audio.pages[0].page.get())};
  sites[1].title = u"Second";
  CPropertyFrame frame(u"Two pages", sites);
  CDialog::SetModalHook([&](CDialog&) -> intptr_t {
    EXPECT_EQ(0, frame.ActivePage());
    EXPECT_EQ((std::vector<std::u16string>{kPages[0].product, kPages[0].note}), StaticTexts(frame));
    auto* tab = dynamic_cast<vx::ui::CTabCtrl*>(frame.GetDlgItem(CPropertyFrame::kTabId));
    vx::ui::CRect second;
    EXPECT_TRUE(tab && tab->GetItemRect(1, &second));
    if (tab) tab->OnLButtonDown(0, second.CenterPoint());
    EXPECT_EQ(1, frame.ActivePage());
    EXPECT_EQ((std::vector<std::u16string>{kPages[1].product, kPages[1].note}), StaticTexts(frame));
    EXPECT_EQ(E_UNEXPECTED, video.pages[0].page->Deactivate()) << "the first page's window is gone";
    return vx::ui::IDCANCEL;
  });
  EXPECT_EQ(vx::ui::IDCANCEL, frame.DoModal());
  CDialog::SetModalHook(nullptr);
  EXPECT_EQ(-1, frame.ActivePage());
}

// An owner window for the driver's box.
DialogTemplate OwnerTemplate() {
  DialogTemplate t;
  t.style = vx::ui::WS_POPUP | vx::ui::WS_CAPTION | vx::ui::WS_VISIBLE;
  t.caption = u"ACM host";
  t.cx = 200;
  t.cy = 100;
  return t;
}
struct Owner : CDialog {
  Owner() : CDialog(OwnerTemplate()) { EXPECT_TRUE(Create()); }
  ~Owner() override { DestroyWindow(); }
};

TEST(AudioCodecAbout, AsksAndIsToldABoxExists) {
  host::IcmDriver module(VX_AUDIO_CODEC_PATH);
  host::AcmDriver driver(module);
  ASSERT_TRUE(driver.open());
  EXPECT_EQ(MMSYSERR_NOERROR, driver.Send(ACMDM_DRIVER_ABOUT, ACMDM_ABOUT_QUERY, 0));
}

TEST(AudioCodecAbout, GrabShowsItsBoxOverTheOwner) {
  host::IcmDriver module(VX_AUDIO_CODEC_PATH);
  host::AcmDriver driver(module);
  ASSERT_TRUE(driver.open());
  Owner owner;
  // The real box: seen once it is up, grabbed, then answered as a user would.
  std::u16string text, caption;
  bool parented = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    watch.stop();
    text = box->text().toStdU16String();
    caption = box->windowTitle().toStdU16String();
    parented = box->parentWidget() == owner.GetWidget();
    vx::ui::testing::GrabWindow(box, "audio_codec_about");
    box->accept();
  });
  watch.start(10);
  EXPECT_EQ(MMSYSERR_NOERROR, driver.Send(ACMDM_DRIVER_ABOUT, LPARAM(owner.GetSafeHwnd()), 0));
  EXPECT_EQ(u"Very special audio codec", text);
  EXPECT_EQ(u"About", caption);
  EXPECT_TRUE(parented);
}

// The window system shows no box over an owner that is no window; the driver answers 0 all the
// same. Seen through the window layer's box hook, with no modal wait.
TEST(AudioCodecAbout, AnOwnerThatIsNoWindowGetsNoBoxAndStillZero) {
  host::IcmDriver module(VX_AUDIO_CODEC_PATH);
  host::AcmDriver driver(module);
  ASSERT_TRUE(driver.open());
  LPARAM id = 0;
  {
    Owner closed;
    id = LPARAM(closed.GetSafeHwnd());
  }
  std::vector<std::pair<std::u16string, std::u16string>> boxes;
  CDialog::SetMessageBoxHook([&](const std::u16string& text, const std::u16string& caption, vx::ui::UINT) {
    boxes.emplace_back(text, caption);
    return 1;
  });
  EXPECT_EQ(MMSYSERR_NOERROR, driver.Send(ACMDM_DRIVER_ABOUT, id, 0));
  EXPECT_TRUE(boxes.empty());
  // No owner is a box of its own.
  EXPECT_EQ(MMSYSERR_NOERROR, driver.Send(ACMDM_DRIVER_ABOUT, 0, 0));
  CDialog::SetMessageBoxHook(nullptr);
  ASSERT_EQ(1u, boxes.size());
  EXPECT_EQ(u"Very special audio codec", boxes[0].first);
  EXPECT_EQ(u"About", boxes[0].second);
}

}  // namespace
