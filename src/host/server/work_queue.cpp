/*
 * Runs jobs on a fixed set of threads fed from one mutex-guarded deque: a push wakes one sleeping
 * worker, and draining closes the queue, wakes them all and joins them once the deque is empty.
 */
#include "host/server/work_queue.h"

#include <pthread.h>

#include <algorithm>
#include <string>

WorkQueue::WorkQueue(unsigned workers, std::size_t length) : length_(length) {
  for (unsigned i = 0; i < std::max(1u, workers); ++i) {
    // A worker may lock the mutex as soon as it starts, so threads_ is declared last, after
    // everything Work() uses.
    threads_.emplace_back([this, i] {
      // Named for top -H and the debugger: at most 15 characters.
      ::pthread_setname_np(::pthread_self(),
                           ("replay-" + std::to_string(i + 1)).substr(0, 15).c_str());
      Work();
    });
  }
}

WorkQueue::~WorkQueue() {
  Drain();
}

bool WorkQueue::TryPush(std::function<void()> job) {
  {
    const std::lock_guard lock(mutex_);
    if (draining_ || jobs_.size() >= length_) return false;
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
  return true;
}

std::size_t WorkQueue::Waiting() const {
  const std::lock_guard lock(mutex_);
  return jobs_.size();
}

void WorkQueue::Drain() {
  {
    const std::lock_guard lock(mutex_);
    draining_ = true;
  }
  ready_.notify_all();
  for (std::thread& thread : threads_) {
    // After an explicit Drain() the destructor drains again and finds the threads already joined.
    if (thread.joinable()) thread.join();
  }
}

void WorkQueue::Work() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return draining_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // draining, and nothing is left
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}
