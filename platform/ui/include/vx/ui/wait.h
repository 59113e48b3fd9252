// Waiting on the UI thread for work that runs on another thread, while the windows go on
// painting: the UI thread sleeps in its event loop until the work tells it something.
#pragma once

#include <functional>

namespace vx::ui {

// Runs work on a thread of its own and returns once it has ended; meanwhile the UI thread
// serves its events and is woken only by them. Each call of the progress function that work is
// given runs on_progress once on the UI thread, in order, all of them before the return.
void RunServingEvents(const std::function<void(const std::function<void()>& progress)>& work,
                      const std::function<void()>& on_progress = {});

}  // namespace vx::ui
