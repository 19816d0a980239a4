// Work done beside the copy, on other cores: hashing the pieces and
// flushing finished files to the disk, while the user-interface thread goes
// on copying and keeps the windows alive. The jobs never touch the toolkit.
#ifndef WORKERS_H
#define WORKERS_H

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class Workers {
public:
  Workers() = default;
  ~Workers() { stop(); }
  Workers(const Workers &) = delete;
  Workers &operator=(const Workers &) = delete;

  // Queues a job; the threads start with the first one, at most one a core
  // beside the calling thread's.
  // When none can start (no memory left for a thread), the job runs in the
  // calling thread before run returns. Never throws; nor may a job.
  void run(std::function<void()> job);
  // Jobs queued or running.
  size_t pending();
  // Waits up to ms milliseconds for at most that many jobs to be left;
  // true when they are. The caller keeps its windows alive between calls.
  bool wait_until(size_t at_most, int ms);
  // Drops the jobs not yet started and waits for the running ones, which
  // should look at stopping() and give up early.
  void stop();
  bool stopping() const { return stopping_; }
  const std::atomic<bool> &stopping_flag() const { return stopping_; }

private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;  // a job to do, or stop
  std::condition_variable done_;  // a job ended
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  size_t running_ = 0;
  std::atomic<bool> stopping_{false};
};

#endif
