// A fixed number of worker threads and a queue of bounded length in front of them: the
// replay checks of submissions run here, apart from the threads that serve requests.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkQueue {
 public:
  // `workers` threads (at least 1); at most `length` jobs wait besides those running.
  WorkQueue(unsigned workers, std::size_t length);
  ~WorkQueue();  // Drain()
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  // Queues the job; false when the queue is full or draining (the job is dropped).
  bool TryPush(std::function<void()> job);
  // Jobs waiting, not counting those running.
  std::size_t Waiting() const;
  unsigned Workers() const { return static_cast<unsigned>(threads_.size()); }
  // Takes no more jobs, lets every queued and running one finish, and joins the workers.
  void Drain();

 private:
  void Work();

  std::size_t length_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  bool draining_ = false;
  std::vector<std::thread> threads_;
};
