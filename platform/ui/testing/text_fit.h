// The text-fit walk over every registered dialog template: each control whose text does not fit
// its room in the template's font is a test failure naming the template, the control and the
// pixels. Returns the number of templates walked.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "vx/code_page.h"
#include "vx/ui/dialog.h"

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

}  // namespace vx::ui::testing
