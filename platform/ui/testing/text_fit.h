// The text-fit walk over every registered dialog template: each control whose text does not fit
// its room in the template's font, and each registered list heading that does not fit its
// column in the header's font, is a test failure naming the template, the control and the
// pixels. Returns the number of templates walked.
#pragma once

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <functional>
#include <string>
#include <initializer_list>

#include "vx/code_page.h"
#include "vx/ui/dialog.h"
#include "vx/ui/list_ctrl.h"
#include "vx/ui/system.h"

namespace vx::ui::testing {

// `text_of` (template, item) gives the text the control shows; by default the template's own.
inline int ExpectEveryTemplateTextFits(
    const std::function<std::u16string(const DialogTemplate&, const DialogItem&)>& text_of = nullptr) {
  int walked = 0;
  for (const DialogTemplate* t : RegisteredDialogTemplates()) {
    ++walked;
    auto shown = [&](const DialogItem& item) { return text_of ? text_of(*t, item) : item.text; };
    for (const TextMisfit& m : FindTextMisfits(*t, shown))
      ADD_FAILURE() << t->name << " control " << m.id << " \"" << WideToUtf8(m.text) << "\" needs " << m.needed
                    << " pixels, has " << m.room;
  }
  for (const RegisteredList& list : RegisteredListColumns()) {
    const DialogTemplate* t = FindDialogTemplate(list.template_id);
    const std::string name = t ? t->name : "template " + std::to_string(list.template_id);
    for (const ListColumn& c : list.columns()) {
      const int needed = QFontMetrics(DefaultGuiFont()).horizontalAdvance(QString::fromStdU16String(c.heading));
      if (!TextFits(DefaultGuiFont(), c.heading, HeaderTextRoom(c.width)))
        ADD_FAILURE() << name << " list " << list.control_id << " heading \"" << WideToUtf8(c.heading) << "\" needs "
                      << needed << " pixels, has " << HeaderTextRoom(c.width);
    }
  }
  return walked;
}

// The walk once in each language, `use` making it the current one; at least `templates` each time.
inline void ExpectEveryTemplateTextFitsIn(
    std::initializer_list<u16> languages, const std::function<void(u16)>& use,
    const std::function<std::u16string(const DialogTemplate&, const DialogItem&)>& text_of, int templates) {
  for (const u16 language : languages) {
    SCOPED_TRACE(language);
    use(language);
    EXPECT_GE(ExpectEveryTemplateTextFits(text_of), templates);
  }
}

// In each language, every control text of every registered template that the language file
// should carry (`in_file` (template, item) says whether it does) comes from the file, so no
// control is left with the template's English.
inline void ExpectEveryTemplateTextInTheFile(
    std::initializer_list<u16> languages, const std::function<void(u16)>& use,
    const std::function<bool(const DialogTemplate&, const DialogItem&)>& in_file) {
  for (const u16 language : languages) {
    SCOPED_TRACE(language);
    use(language);
    for (const DialogTemplate* t : RegisteredDialogTemplates())
      for (const DialogItem& item : t->items)
        if (!in_file(*t, item)) ADD_FAILURE() << t->name << " control " << item.id << " \"" << WideToUtf8(item.text) << "\" has no text in the file";
  }
}

}  // namespace vx::ui::testing
