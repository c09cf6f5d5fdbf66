/*
 * Queues jobs on the thread that owns context_ and lets a worker block until its job has run. One
 * mutex guards the closed flag and each call's outcome, so a finished job and close() wake waiters
 * through the same condition variable.
 */
#include "main_thread_queue.h"

#include <memory>
#include <optional>
#include <utility>

#include <QMetaObject>
#include <QThread>

namespace quorvel::shell {
namespace {

constexpr const char* kLoopEnded = "main event loop has ended";

}  // namespace

bool MainThreadQueue::on_main_thread() const { return QThread::currentThread() == context_.thread(); }

Status MainThreadQueue::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (closed_) return make_error(kLoopEnded);
  QMetaObject::invokeMethod(&context_, std::move(job), Qt::QueuedConnection);
  return {};
}

Status MainThreadQueue::call(std::function<Status()> job) {
  // Queuing here would deadlock: the GUI thread would wait for a job only it can run.
  if (on_main_thread()) return job();
  // Shared because, after close(), the caller may return while the queued job still refers to the
  // outcome.
  auto outcome = std::make_shared<std::optional<Status>>();
  Status posted = post([this, outcome, job = std::move(job)] {
    Status result = job();
    std::lock_guard lock(mutex_);
    *outcome = std::move(result);
    finished_.notify_all();
  });
  if (!posted) return posted;
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return outcome->has_value() || closed_; });
  // A job that finished before the close still returns its own result.
  if (!outcome->has_value()) return make_error(kLoopEnded);
  return std::move(**outcome);
}

void MainThreadQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  finished_.notify_all();
}

}  // namespace quorvel::shell
