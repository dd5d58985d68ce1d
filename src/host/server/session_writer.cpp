/*
 * Gathers sessions from many callers into batches and stores each batch with one call. Write
 * queues under the mutex and wakes Run, which takes a batch, stores it unlocked, reports the
 * commit, then answers each session. Write has to come before Drain, because nothing empties the
 * queue once Run has returned.
 */
#include "host/server/session_writer.h"

#include <pthread.h>

#include <utility>

namespace {

// The most sessions one commit takes.
constexpr std::size_t MaxBatch = 256;

}  // namespace

// thread_ is declared last, so the queue, mutex and flag exist before Run starts.
SessionWriter::SessionWriter(Storage& storage, AfterCommit afterCommit)
    : storage_(storage), afterCommit_(std::move(afterCommit)), thread_([this] { Run(); }) {}

SessionWriter::~SessionWriter() {
  Drain();
}

void SessionWriter::Write(StoredSession session, std::string demo, Done done) {
  {
    const std::lock_guard lock(mutex_);
    pending_.push_back({std::move(session), std::move(demo), std::move(done)});
  }
  ready_.notify_one();
}

void SessionWriter::Drain() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void SessionWriter::Run() {
  ::pthread_setname_np(::pthread_self(), "store-writer");
  for (;;) {
    std::vector<Pending> batch;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      // Stopping alone does not end the loop: it goes on until the queue is empty.
      if (pending_.empty()) return;
      const std::size_t take = std::min(pending_.size(), MaxBatch);
      batch.assign(std::make_move_iterator(pending_.begin()),
                   std::make_move_iterator(pending_.begin() + static_cast<std::ptrdiff_t>(take)));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    }
    std::vector<StoredSession> sessions;
    std::vector<std::string> demos;
    for (Pending& pending : batch) {
      sessions.push_back(std::move(pending.session));
      demos.push_back(std::move(pending.demo));
    }
    std::vector<StoreOutcome> outcomes;
    std::string error;
    try {
      outcomes = storage_.Store(sessions, demos);
    } catch (const StorageError& failure) {
      error = failure.what();
    }
    if (error.empty()) afterCommit_(outcomes);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      // outcomes[i] belongs to batch[i]; a failed store gives the whole batch the same error.
      batch[i].done(error.empty() ? &outcomes[i] : nullptr, error);
    }
  }
}
