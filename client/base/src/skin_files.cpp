/*
 * Supplies the skin: where the window's parts lie, which files its pictures use, and the pictures
 * themselves. LoadSkinSettings walks the keys of SkinSetKeys, reads each from SkinSet.ini or
 * writes its default there, and stores it in a SkinLayout by section and key. ExtractSkinResources
 * turns a built-in resource into a complete file on disk, with icons reassembled from their parts.
 * ParseBmp goes the other way, checking a BMP file and copying it into a Dib whose Pixel method
 * reads single colours.
 */
#include "client_base/skin_files.h"

#include <cstring>
#include <iterator>

#include "client_base/ini_file.h"
#include "client_base/paths.h"
#include "vx/bmp.h"
#include "vx/bytes.h"
#include "vx/file.h"
#include "vx/program_folder.h"
#include "vx/resource.h"

namespace vx::ui {
namespace {

// The name is the stem of two settings keys, so "sound" is stored as "sound_x" and "sound_y"; x
// and y are the defaults for them.
struct ButtonDefault {
  const char* name;
  int x, y;
};

// This table feeds both the settings keys and each new SkinLayout, so a button added here appears
// in both. Changing a name changes its keys, and positions saved under the old name are no longer
// read.
const ButtonDefault kButtons[] = {
    {"volume", 610, 726},
    {"sound", 582, 722},
    {"onepic", 14, 722},
    {"fourpic", 42, 722},
    {"ninepic", 70, 722},
    {"sixteenpic", 98, 722},
    {"twentyfive", 126, 722},
    {"thirtysix", 154, 722},
    {"fullscreen", 182, 722},
    {"screenstyle", 210, 722},
    {"prevpage", 760, 722},
    {"cycle", 788, 722},
    {"nextpage", 816, 722},
    {"login", 330, 722},
    {"logout", 358, 722},
    {"serverset", 386, 722},
    {"connect", 414, 722},
    {"disconnect", 442, 722},
    {"snapshot", 470, 722},
    {"record", 498, 722},
    {"talkback", 526, 722},
    {"clearalarm", 554, 722},
    {"showmap", 844, 722},
    {"editmap", 872, 722},
    {"servergroup", 900, 722},
    {"localset", 928, 722},
    {"logview", 956, 722},
    {"localplay", 984, 722},
    {"output1", 50, 10},
    {"output2", 80, 10},
    {"output3", 110, 10},
    {"output4", 140, 10},
    {"ptzpreset", 50, 50},
    {"ptzcall", 100, 50},
    {"ptzup", 75, 90},
    {"ptzleft", 40, 120},
    {"ptzright", 110, 120},
    {"ptzdown", 75, 150},
    {"ptzauto", 75, 120},
    {"ptzzoomadd", 50, 190},
    {"ptzzoomsub", 100, 190},
    {"ptzirisadd", 50, 230},
    {"ptzirissub", 100, 230},
    {"ptzfocusadd", 50, 270},
    {"ptzfocussub", 100, 270},
    {"ptzbrush", 50, 310},
    {"ptzlight", 100, 310},
    {"ptzprecycleset", 50, 350},
    {"ptzprecyclego", 100, 350},
    {"ptzspeed", 40, 390},
};

// Pairs a resource id with the file name used for it. The lookup takes the first match, so an id
// should appear once.
const std::vector<SkinPicture> kIcons = {
    {128, "VexaImageClient.ico"},
    {218, "Annunciator.ico"},
    {214, "Camera.ico"},
    {162, "Capture.ico"},
    {246, "DRIVER.ico"},
    {163, "Fast.ico"},
    {171, "Step.ico"},
    {215, "Group.ico"},
    {254, "Log.ico"},
    {251, "LogAlarm.ico"},
    {252, "LogCon.ico"},
    {253, "LogDate.ico"},
    {250, "LogLogin.ico"},
    {202, "Map.ico"},
    {201, "Map_root.ico"},
    {164, "NoSound.ico"},
    {165, "Pause.ico"},
    {166, "Play.ico"},
    {236, "PrevPic.ico"},
    {217, "Probe.ico"},
    {216, "Server.ico"},
    {167, "Slow.ico"},
    {168, "Sound.ico"},
    {170, "Stop.ico"},
    {244, "User.ico"},
    {387, "Camera_alarm.ico"},
    {391, "Camera_display.ico"},
    {388, "Camera_record.ico"},
    {389, "Camera_schrec.ico"},
    {386, "Probe_alarm.ico"},
    {390, "Server_login.ico"},
};

// The ending of a name matters: PictureKind reads it to choose between an image resource and a
// bitmap resource.
const std::vector<SkinPicture> kPictures = {
    {139, "About_btn.bmp"},
    {134, "General_back.bmp"},
    {133, "Caption_back.bmp"},
    {346, "CheckBox.bmp"},
    {196, "ClearAlarm_btn.bmp"},
    {193, "Connect_btn.bmp"},
    {373, "Cycle_btn.bmp"},
    {192, "Disconnect_btn.bmp"},
    {256, "image_do.bmp"},
    {339, "DOWNDOWN_arrow.bmp"},
    {338, "DOWNFOCUS_arrow.bmp"},
    {337, "DOWNNORMAL_arrow.bmp"},
    {365, "EditMap_btn.bmp"},
    {137, "Exit_btn.bmp"},
    {359, "Exit_Down.bmp"},
    {353, "Exit_Normal.bmp"},
    {356, "Exit_Over.bmp"},
    {182, "FourPic_btn.bmp"},
    {189, "FullScreen_btn.bmp"},
    {329, "HORZBACK_arrow.bmp"},
    {324, "HORZDOWN_arrow.bmp"},
    {325, "HORZFOCUS_arrow.bmp"},
    {327, "HORZNORMAL_arrow.bmp"},
    {342, "LEFTDOWN_arrow.bmp"},
    {341, "LEFTFOCUS_arrow.bmp"},
    {340, "LEFTNORMAL_arrow.bmp"},
    {199, "LocalSet_btn.bmp"},
    {191, "Login_btn.bmp"},
    {190, "Logout_btn.bmp"},
    {249, "LogView_btn.bmp"},
    {197, "ShowMap_btn.bmp"},
    {358, "Max_Down.bmp"},
    {352, "Max_Normal.bmp"},
    {355, "Max_Over.bmp"},
    {357, "Min_Down.bmp"},
    {138, "Minimize_btn.bmp"},
    {351, "Min_Normal.bmp"},
    {354, "Min_Over.bmp"},
    {370, "MotionMask.bmp"},
    {188, "NextPage_btn.bmp"},
    {183, "NinePic_btn.bmp"},
    {179, "OnePic_btn.bmp"},
    {296, "Annunciator.bmp"},
    {187, "PrevPage_btn.bmp"},
    {239, "PrevPic_btn.bmp"},
    {317, "ptzauto_btn.bmp"},
    {297, "ptzbtn_base.bmp"},
    {311, "Brush_btn.bmp"},
    {310, "Call_btn.bmp"},
    {316, "ptzdown_btn.bmp"},
    {307, "FocusAdd_btn.bmp"},
    {308, "FocusSub_btn.bmp"},
    {305, "IrisAdd_btn.bmp"},
    {306, "IrisSub_btn.bmp"},
    {315, "ptzleft_btn.bmp"},
    {312, "Light_btn.bmp"},
    {309, "Preset_btn.bmp"},
    {314, "ptzright_btn.bmp"},
    {320, "speed_btn.bmp"},
    {313, "ptzup_btn.bmp"},
    {303, "ZoomAdd_btn.bmp"},
    {304, "ZoomSub_btn.bmp"},
    {384, "Presetloopset_btn.bmp"},
    {385, "Presetloopgo_btn.bmp"},
    {348, "pushbutton.bmp"},
    {347, "RadioBox.bmp"},
    {259, "Record0.BMP"},
    {260, "Record1.BMP"},
    {261, "Record2.BMP"},
    {262, "Record3.BMP"},
    {194, "Record_btn.bmp"},
    {362, "Restore_Down.bmp"},
    {360, "Restore_Normal.bmp"},
    {361, "Restore_Over.bmp"},
    {345, "RIGHTDOWN_arrow.bmp"},
    {344, "RIGHTFOCUS_arrow.bmp"},
    {343, "RIGHTNORMAL_arrow.bmp"},
    {209, "ServerGroup_btn.bmp"},
    {200, "ServerSet_btn.bmp"},
    {184, "SixteenPic_btn.bmp"},
    {185, "SnapShot_btn.bmp"},
    {186, "Sound_btn.bmp"},
    {367, "Sound0.bmp"},
    {366, "Sound1.bmp"},
    {240, "State_tree.bmp"},
    {349, "TabCtrl.bmp"},
    {350, "TabCtrlBottom.bmp"},
    {369, "talk0.bmp"},
    {368, "talk1.bmp"},
    {195, "Talkback_btn.bmp"},
    {180, "36Pic_btn.bmp"},
    {363, "TitleBar_Active.bmp"},
    {364, "TitleBar_InActive.bmp"},
    {321, "Tree_back.bmp"},
    {181, "25Pic_btn.bmp"},
    {255, "image_up.bmp"},
    {336, "UPDOWN_arrow.bmp"},
    {335, "UPFOCUS_arrow.bmp"},
    {334, "UPNORMAL_arrow.bmp"},
    {328, "VERTBACK_arrow.bmp"},
    {322, "VERTDOWN_arrow.bmp"},
    {323, "VERTFOCUS_arrow.bmp"},
    {326, "VERTNORMAL_arrow.bmp"},
    {135, "Volume_btn.bmp"},
    {379, "ScreenStyle_btn.bmp"},
    {380, "LocalPlay_btn.bmp"},
    {403, "CancelLogin_btn.bmp"},
    {439, "Flip_btn.bmp"},
    {440, "Mirror_btn.bmp"},
    {441, "Bottom_Base.bmp"},
    {295, "Left_panel.jpg"},
    {132, "Main_back.jpg"},
    {402, "Logo_base.jpg"},
    {376, "Disk_panel.jpg"},
    {319, "Speed_line.jpg"},
    {378, "TimeText_base.jpg"},
    {136, "Volume_line.jpg"},
    {395, "TabSheet_Btn.jpg"},
};

}  // namespace

// The list is built on the first call and stays unchanged, so references and key pointers taken
// from it remain valid.
const std::vector<SkinSetKey>& SkinSetKeys() {
  static const std::vector<SkinSetKey> keys = [] {
    std::vector<SkinSetKey> k = {
        {"VIDEO_WND", "imageleft", 180}, {"VIDEO_WND", "imagetop", 22}, {"VIDEO_WND", "imageright", 1016},
        {"VIDEO_WND", "imagebottom", 702}, {"SYSTEM", "marginleft", 5},   {"SYSTEM", "iconleft", 5},
        {"SYSTEM", "icontop", 4},          {"SYSTEM", "iconright", 21},   {"SYSTEM", "iconbottom", 20},
        {"SYSTEM", "exit_x", 988},         {"SYSTEM", "exit_y", 1},       {"SYSTEM", "minimize_x", 960},
        {"SYSTEM", "minimize_y", 1},       {"SYSTEM", "about_x", 920},    {"SYSTEM", "about_y", 1}};
    // The key names live as long as the program; build them once.
    static std::vector<std::string> names;
    names.reserve(std::size(kButtons) * 2);
    for (const auto& b : kButtons) {
      names.push_back(std::string(b.name) + "_x");
      names.push_back(std::string(b.name) + "_y");
    }
    // Pointers are taken only after all names have been added, because a vector that grows moves
    // its strings and would leave c_str() results dangling.
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
      // Button i owns names 2i and 2i + 1: for i = 1 these are "sound_x" with default 582 and
      // "sound_y" with default 722.
      k.push_back({"BUTTONINFO", names[2 * i].c_str(), kButtons[i].x});
      k.push_back({"BUTTONINFO", names[2 * i + 1].c_str(), kButtons[i].y});
    }
    return k;
  }();
  return keys;
}

SkinLayout::SkinLayout() {
  // Each layout gets its own copy of the positions, so loading settings leaves the defaults in the
  // table untouched.
  for (const auto& b : kButtons) buttons.push_back({b.name, b.x, b.y});
}

// Names are compared exactly, case included. The result points into buttons and is valid only
// while that vector is not resized; it is null for an unknown name.
const SkinLayout::Button* SkinLayout::FindButton(std::string_view name) const {
  for (const Button& b : buttons) {
    if (name == b.name) return &b;
  }
  return nullptr;
}

namespace {

// Finds the integer behind a section and key, or null when there is none. Get and Set both use it,
// so they accept the same names.
int* LayoutField(SkinLayout& l, std::string_view section, std::string_view key) {
  struct Field {
    const char* section;
    const char* key;
    // A pointer to member names the field without an object, which lets one static table serve all
    // layouts.
    int SkinLayout::*member;
  };
  static const Field kFields[] = {
      {"VIDEO_WND", "imageleft", &SkinLayout::imageleft},   {"VIDEO_WND", "imagetop", &SkinLayout::imagetop},
      {"VIDEO_WND", "imageright", &SkinLayout::imageright}, {"VIDEO_WND", "imagebottom", &SkinLayout::imagebottom},
      {"SYSTEM", "marginleft", &SkinLayout::marginleft},    {"SYSTEM", "iconleft", &SkinLayout::iconleft},
      {"SYSTEM", "icontop", &SkinLayout::icontop},          {"SYSTEM", "iconright", &SkinLayout::iconright},
      {"SYSTEM", "iconbottom", &SkinLayout::iconbottom},    {"SYSTEM", "exit_x", &SkinLayout::exit_x},
      {"SYSTEM", "exit_y", &SkinLayout::exit_y},            {"SYSTEM", "minimize_x", &SkinLayout::minimize_x},
      {"SYSTEM", "minimize_y", &SkinLayout::minimize_y},    {"SYSTEM", "about_x", &SkinLayout::about_x},
      {"SYSTEM", "about_y", &SkinLayout::about_y}};
  for (const Field& f : kFields) {
    if (section == f.section && key == f.key) return &(l.*f.member);
  }
  // A button key needs at least one letter before its two-character axis; the length test also
  // keeps the subtractions below from wrapping.
  if (section != "BUTTONINFO" || key.size() < 3) return nullptr;
  // "ptzup_x" splits into the name "ptzup" and the axis "_x".
  std::string_view name = key.substr(0, key.size() - 2), axis = key.substr(key.size() - 2);
  for (SkinLayout::Button& b : l.buttons) {
    if (name == b.name) return axis == "_x" ? &b.x : axis == "_y" ? &b.y : nullptr;
  }
  return nullptr;
}

}  // namespace

int SkinLayout::Get(std::string_view section, std::string_view key) const {
  // The cast lets the const method share LayoutField; the field is only read. An unknown key gives
  // 0, which looks the same as a stored 0.
  int* field = LayoutField(const_cast<SkinLayout&>(*this), section, key);
  return field ? *field : 0;
}

bool SkinLayout::Set(std::string_view section, std::string_view key, int value) {
  int* field = LayoutField(*this, section, key);
  if (field) *field = value;
  return field != nullptr;
}

SkinLayout& GlobalSkinLayout() {
  static SkinLayout layout;
  return layout;
}

// The path ends in a slash, so callers can append a file name directly.
std::string SkinFolder() { return ProgramFolder() + "Skin/"; }

void LoadSkinSettings(const std::string& path, SkinLayout& layout) {
  CIniFile ini(path.c_str());
  // A missing key is written with its default, so the first run leaves a file listing each setting
  // for the user to edit. If the write fails, the layout still receives the default.
  for (const SkinSetKey& k : SkinSetKeys()) layout.Set(k.section, k.key, ReadOrCreateInt(ini, k.section, k.key, k.fallback));
}

void LoadSkinSettings() {
  // The folder comes first, so that the keys added on a first run have a place to be written.
  CreateFolderTree(SkinFolder());
  LoadSkinSettings(SkinFolder() + "SkinSet.ini", GlobalSkinLayout());
}

const std::vector<SkinPicture>& SkinIcons() { return kIcons; }
const std::vector<SkinPicture>& SkinPictures() { return kPictures; }

std::string GetIconFileName(u32 id) {
  // Icons and pictures are searched in separate tables, and an id missing from the table gives an
  // empty name.
  for (const SkinPicture& p : kIcons) {
    if (p.id == id) return p.name;
  }
  return {};
}

std::string GetPictureFileName(u32 id) {
  for (const SkinPicture& p : kPictures) {
    if (p.id == id) return p.name;
  }
  return {};
}

SkinKind PictureKind(std::string_view name) {
  // The test is case-sensitive, and whatever does not end in ".jpg" counts as a bitmap,
  // "Record0.BMP" included.
  return name.size() >= 4 && name.substr(name.size() - 4) == ".jpg" ? kSkinImage : kSkinBitmap;
}

namespace {

// An ICO file from an icon directory resource and its images.
std::optional<std::string> BuildIcon(u32 id) {
  // A GROUP_ICON resource is a 6-byte header with 14-byte entries that name each image by a 2-byte
  // id. An ICO file has 16-byte entries with a 4-byte file offset in that place, so the directory
  // is rewritten and the images are gathered behind it.
  const ResourceEntry* group = FindResource("GROUP_ICON", id);
  if (!group || group->size < 6) return std::nullopt;
  const u8* g = group->data;
  u16 count = Le16(g + 4);
  // The header must say reserved 0 and type 1, an icon, and the data must hold all entries it
  // announces: two images need 6 + 28 = 34 bytes.
  if (Le16(g) != 0 || Le16(g + 2) != 1 || group->size < 6 + 14u * count) return std::nullopt;
  std::string head, images;
  AppendLe16(head, 0);
  AppendLe16(head, 1);
  AppendLe16(head, count);
  // The first image starts right after the new directory, at 6 + 32 = 38 for two images.
  u32 offset = 6 + 16u * count;
  for (u16 i = 0; i < count; ++i) {
    const u8* e = g + 6 + 14 * i;
    u16 planes = Le16(e + 4), bits = Le16(e + 6);
    const ResourceEntry* image = FindResource("ICON", Le16(e + 12));
    // One absent image fails the whole icon, since its directory entry would have nothing to point
    // to.
    if (!image) return std::nullopt;
    u32 product = u32(planes) * bits;
    head += static_cast<char>(e[0]);
    head += static_cast<char>(e[1]);
    // The colour count is 2 to the power of planes times bits: 1 plane of 4 bits gives 16. From 8
    // bits on it is 0, because 256 does not fit in a byte.
    head += static_cast<char>(product < 8 ? 1u << product : 0);
    head += '\0';
    AppendLe16(head, planes);
    AppendLe16(head, bits);
    // The size comes from the image found, not from the group's entry, so sizes and offsets agree
    // with the bytes appended below.
    AppendLe32(head, static_cast<u32>(image->size));
    AppendLe32(head, offset);
    offset += static_cast<u32>(image->size);
    images.append(reinterpret_cast<const char*>(image->data), image->size);
  }
  return head + images;
}

}  // namespace

// Returns the bytes of a complete file for the resource, or nothing when the resource is absent or
// the kind unknown.
std::optional<std::string> SkinResourceFile(u32 id, int kind) {
  if (kind == kSkinIcon) return BuildIcon(id);
  if (kind == kSkinBitmap) {
    std::string file = BitmapResourceFile(id);
    if (file.empty()) return std::nullopt;
    return file;
  }
  if (kind == kSkinImage)
    if (const ResourceEntry* r = FindResource("IMAGE", id))
      return std::string(reinterpret_cast<const char*>(r->data), r->size);
  return std::nullopt;
}

bool ExtractSkinResources(u32 id, int kind, const std::string& path) {
  const std::optional<std::string> file = SkinResourceFile(id, kind);
  // Without a resource nothing is touched on disk, not even the folder.
  if (!file) return false;
  std::string folder = GetParentPath(path);
  // A bare file name has no parent part and goes to the current folder, so there is nothing to
  // create.
  if (!folder.empty() && !IsDirectory(folder) && !CreateFolderTree(folder)) return false;
  return WriteFileAtomic(path, file->data(), file->size());
}

namespace {

// Bounds both sides of an accepted picture; LoadBmpFile derives its file size limit from it.
constexpr i32 kMaxSide = 16384;

}  // namespace

// Gives no picture as soon as one check fails. A successful result owns copies of its palette and
// pixels, so the file's bytes may be released afterwards.
std::optional<Dib> ParseBmp(std::string_view file) {
  const u8* f = reinterpret_cast<const u8*>(file.data());
  const std::size_t size = file.size();
  // The 14-byte file header and the smallest accepted information header make 54 bytes; this test
  // comes first so that the header reads stay inside the data. The size stored in the file must
  // match exactly.
  if (size < 14 + 40 || Le32(f + 2) != size) return std::nullopt;
  DibLayout l;
  if (ReadBmpFile(f, size, &l) != 0) return std::nullopt;
  // Stricter than the platform's reader: an information header, sides the skin can draw, the
  // colour table and masks before the pixels, which lie at the file's offset.
  const u32 offset = Le32(f + 10), header = l.header_size;
  if (header != 40 && header != 108 && header != 124) return std::nullopt;
  // Keeping offset within the file also means that size - offset, used for the pixel check below,
  // cannot wrap.
  if (offset < 14 + header || offset > size) return std::nullopt;
  if (l.width > kMaxSide || l.rows() > u32(kMaxSide)) return std::nullopt;
  Dib d;
  d.width = l.width;
  d.top_down = l.top_down();
  // The height is held as a positive row count, and the row order separately in top_down.
  d.height = static_cast<i32>(l.rows());
  d.bit_count = static_cast<u16>(l.bit_count);
  d.compression = l.compression;
  std::size_t palette_at = 14 + header;
  if (l.compression == kBmpBitFields) {
    // The 108 and 124-byte headers contain the masks, so only the short one shifts the palette: 14
    // + 40 + 12 = 66.
    if (header == 40) palette_at += 12;  // the masks follow a 40-byte header
    if (palette_at > offset) return std::nullopt;
    for (int i = 0; i < 3; ++i) d.masks[i] = l.masks[i];
  }
  if (l.bit_count <= 8) {
    // The colour table must end before the pixels begin: 256 colours after a 40-byte header need
    // an offset of at least 54 + 1024 = 1078.
    if (palette_at + 4u * l.colour_count > offset) return std::nullopt;
    for (u32 i = 0; i < l.colour_count; ++i) {
      const u8* q = f + palette_at + 4 * i;
      // A table entry is stored as blue, green, red and a spare byte, and is packed with red on
      // top: bytes 10 20 30 in hex become 0x302010.
      d.palette.push_back((u32(q[2]) << 16) | (u32(q[1]) << 8) | q[0]);
    }
  }
  const u64 need = u64{l.stride} * l.rows();
  // Bytes left over after the pixels are allowed and not copied.
  if (need > size - offset) return std::nullopt;
  d.stride = l.stride;
  d.pixels.assign(f + offset, f + offset + need);
  return d;
}

std::optional<Dib> LoadBmpFile(const std::string& path) {
  std::string bytes;
  // The largest file the checks can pass: 16384 x 16384 at 32 bits plus headers and a palette.
  constexpr std::size_t kMaxFile = std::size_t(kMaxSide) * kMaxSide * 4 + 14 + 124 + 1024 + 12;
  if (!ReadWholeFile(path, bytes, kMaxFile)) return std::nullopt;
  return ParseBmp(bytes);
}

// Coordinates count from the top left whatever the row order. A point outside gives 0, the same
// value as a black pixel.
u32 Dib::Pixel(i32 x, i32 y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // Bottom-up pictures store the last row first, so with 10 rows y = 0 reads stored row 9.
  const u8* row = pixels.data() + std::size_t(top_down ? y : height - 1 - y) * stride;
  const u32 v = DibPixelValue(row, bit_count, u32(x));
  // Up to 8 bits the value is a palette index. The table may hold fewer colours than the bits can
  // express, so an index past its end gives 0.
  if (bit_count <= 8) return v < palette.size() ? palette[v] : 0u;
  return DibChannels(bit_count, compression, masks).Rgb(v);
}

}  // namespace vx::ui
