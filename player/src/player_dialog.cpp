/*
 * Gives both dialog constructors the same options: skin frame, skin controls and size layout off,
 * and one shared text store. That store looks texts up in the global language ini by section and
 * key, and writes added ones back there.
 */
#include "player/player_dialog.h"

#include "player/app.h"
#include "player/texts.h"

namespace player {

namespace {

class PlayerTexts : public vx::ui::DialogTextStore {
 public:
  std::optional<std::u16string> Read(const std::string& section, const std::string& key) override {
    const char* value = Globals().language_ini.ReadString(section.c_str(), key.c_str(), "");
    // Null and empty both count as no text, so the caller gets nullopt, not an empty string.
    if (!value || !*value) return std::nullopt;
    return FromLanguageText(value);
  }
  void Add(const std::string& section, const std::string& key, const std::u16string& text) override {
    Globals().language_ini.WriteString(section.c_str(), key.c_str(), ToLanguageText(text).c_str());
  }
};

vx::ui::RTDialogOptions PlayerOptions() {
  vx::ui::RTDialogOptions o;
  o.skin_frame = false;
  o.skin_controls = false;
  o.size_layout = false;
  o.texts = &PlayerDialogTexts();
  return o;
}

}  // namespace

vx::ui::DialogTextStore& PlayerDialogTexts() {
  // Built on the first call and kept until exit, so the pointer in each dialog's options stays
  // valid.
  static PlayerTexts texts;
  return texts;
}

CPlayerDialog::CPlayerDialog(int template_id, vx::ui::CWnd* parent)
    : CRTDialog(template_id, parent, PlayerOptions()) {}
CPlayerDialog::CPlayerDialog(const vx::ui::DialogTemplate& t, vx::ui::CWnd* parent)
    : CRTDialog(t, parent, PlayerOptions()) {}

}  // namespace player
