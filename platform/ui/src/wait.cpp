#include "vx/ui/wait.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>
#include <mutex>
#include <thread>

#include "tsan_handover.h"

namespace vx::ui {
namespace {

const QEvent::Type kWakeEvent = QEvent::Type(QEvent::registerEventType());

// Made on the work's thread and handed over whole; also when it goes undelivered.
class WakeEvent final : public QEvent {
 public:
  WakeEvent() : QEvent(kWakeEvent) { HandOver(this); }
  ~WakeEvent() override { TakeOver(this); }
};

// Counts what the work's thread reports and hands it to the UI thread's loop.
class Waker final : public QObject {
 public:
  explicit Waker(const std::function<void()>& on_progress) : on_progress_(on_progress) {}

  // The work's thread.
  void Report(bool done) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      ++reported_;
      done_ = done_ || done;
    }
    QCoreApplication::postEvent(this, new WakeEvent);
  }

  void Run() {
    if (!Finished()) loop_.exec();
  }

 protected:
  bool event(QEvent* event) override {
    TakeOver(event);  // before its type is read: it was made on the work's thread
    if (event->type() != kWakeEvent) return QObject::event(event);
    if (Finished()) loop_.quit();
    return true;
  }

 private:
  // Runs the progress reported so far; true once the work has ended.
  bool Finished() {
    int progress;
    bool done;
    {
      std::lock_guard<std::mutex> guard(lock_);
      progress = reported_ - (done_ ? 1 : 0) - delivered_;
      delivered_ += progress;
      done = done_;
    }
    for (int i = 0; i < progress; ++i)
      if (on_progress_) on_progress_();
    return done;
  }

  const std::function<void()>& on_progress_;
  QEventLoop loop_;
  std::mutex lock_;
  int reported_ = 0, delivered_ = 0;
  bool done_ = false;
};

}  // namespace

void RunServingEvents(const std::function<void(const std::function<void()>& progress)>& work,
                      const std::function<void()>& on_progress) {
  Waker waker(on_progress);
  std::thread worker([&] {
    work([&] { waker.Report(false); });
    waker.Report(true);
  });
  waker.Run();
  worker.join();
}

}  // namespace vx::ui
