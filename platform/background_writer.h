// Small whole files written on a thread of their own: making a file costs
// the file system tens of microseconds, which a scan that writes hundreds
// of them should not wait for.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/errors.h"

namespace platform {

class BackgroundWriter {
 public:
  BackgroundWriter() = default;
  // What is still queued is dropped (the program is ending); the thread
  // ends before the writer goes.
  ~BackgroundWriter();
  BackgroundWriter(const BackgroundWriter&) = delete;
  BackgroundWriter& operator=(const BackgroundWriter&) = delete;

  // Queues `bytes` as the whole of a new file at a host path (a left-over
  // file of that name is cut and written afresh). Never throws an error of
  // the file: that comes from RaiseFailure or Finish.
  void Write(std::string hostPath, std::string bytes);
  // When a file could not be written: throws its error once, then, called
  // again, writes it and the files queued after it here, in order; a file
  // leaves the queue only once written, so a retried call goes on from the
  // one that failed. Returns at once while nothing has failed.
  void RaiseFailure();
  // Waits until every queued file is written or one has failed, ends the
  // thread, then as RaiseFailure.
  void Finish();

 private:
  struct Job {
    std::string path, bytes;
  };
  void Run();
  void StopThread();

  std::mutex mutex_;
  std::condition_variable work_, done_;
  std::deque<Job> jobs_;
  bool busy_ = false;              // the thread is writing a job it took off the queue
  bool stop_ = false;              // the thread is to end
  bool failed_ = false;            // a job failed: it and the rest are written by the caller
  std::optional<DosError> error_;  // the failure not thrown yet
  std::thread thread_;
};

}  // namespace platform
