// The one thread that writes verified sessions to the store. Sessions handed to it while
// a commit is under way go into the next commit together, so a store whose commits wait
// for the disk still takes many sessions a second; each one is answered only after its
// commit, once the boards know of it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/server/storage.h"

class SessionWriter {
 public:
  // Called on the writer's thread: with the outcome once it is committed, or with the
  // store's error (nothing stored).
  using Done = std::function<void(const StoreOutcome* outcome, const std::string& error)>;
  // After each commit, before its sessions are answered.
  using AfterCommit = std::function<void(const std::vector<StoreOutcome>& outcomes)>;

  SessionWriter(Storage& storage, AfterCommit afterCommit);
  ~SessionWriter();  // Drain()
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  void Write(StoredSession session, std::string demo, Done done);
  // Writes what was handed over, then stops the thread.
  void Drain();

 private:
  struct Pending {
    StoredSession session;
    std::string demo;
    Done done;
  };
  void Run();

  Storage& storage_;
  AfterCommit afterCommit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<Pending> pending_;
  bool stopping_ = false;
  std::thread thread_;
};
