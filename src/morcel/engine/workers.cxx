// The threads beside the copy.
#include "workers.h"

#include <algorithm>


void Workers::run(std::function<void()> job)
{
  std::unique_lock<std::mutex> lock(mutex_);
  if (stopping_) return;
  try {
    queue_.push_back(std::move(job));
  } catch (...) {
    // No room to queue it: the job is whole still, and runs here.
    lock.unlock();
    job();
    return;
  }
  // Every core the copy leaves idle: the hash of a piece is one job, and
  // the pieces' jobs run side by side, as many as there are cores.
  const size_t cores = std::max(2u, std::thread::hardware_concurrency()) - 1;
  const size_t wanted = std::min<size_t>(cores, queue_.size() + running_);
  // A thread that cannot start (no memory for its stack, the system's
  // limit on threads) leaves the work to those that could.
  while (threads_.size() < wanted) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (...) {
      break;
    }
  }
  if (!threads_.empty()) {
    wake_.notify_one();
    return;
  }
  // None could: the calling thread does the work itself, now.
  while (!queue_.empty()) {
    std::function<void()> next = std::move(queue_.front());
    queue_.pop_front();
    running_++;
    lock.unlock();
    next();
    lock.lock();
    running_--;
  }
  done_.notify_all();
}

size_t Workers::pending()
{
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size() + running_;
}

bool Workers::wait_until(size_t at_most, int ms)
{
  std::unique_lock<std::mutex> lock(mutex_);
  return done_.wait_for(lock, std::chrono::milliseconds(ms),
                        [&] { return queue_.size() + running_ <= at_most; });
}

void Workers::stop()
{
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  for (std::thread &t : threads_) t.join();
  threads_.clear();
}

void Workers::work()
{
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, nothing left
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    running_++;
    lock.unlock();
    job();
    lock.lock();
    running_--;
    done_.notify_all();
  }
}
