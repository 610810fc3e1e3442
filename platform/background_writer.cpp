// The writer thread of small whole files.
#include "platform/background_writer.h"

#include <system_error>

#include "platform/files.h"
#include "platform/quiet_thread.h"

namespace platform {

namespace {

// Writes `bytes` as the whole of the file at a host path.
void WriteWholeFile(const std::string& hostPath, const std::string& bytes) {
  DosFile file = DosFile::CreateFreshAtHostPath(hostPath);
  if (!bytes.empty()) file.WriteAt(0, bytes.data(), bytes.size());
  file.Close();
}

}  // namespace

BackgroundWriter::~BackgroundWriter() {
  StopThread();
}

void BackgroundWriter::StopThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_all();
  thread_.join();
  stop_ = false;
}

void BackgroundWriter::Write(std::string hostPath, std::string bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  jobs_.push_back({std::move(hostPath), std::move(bytes)});
  if (failed_) return;  // the caller writes it, at its RaiseFailure
  if (!thread_.joinable()) {
    try {
      thread_ = QuietThread([this] { Run(); });
    } catch (const std::system_error&) {
      failed_ = true;  // no thread to be had: the caller writes every file
    }
  }
  lock.unlock();
  work_.notify_one();
}

void BackgroundWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
    if (stop_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    busy_ = true;
    lock.unlock();
    std::optional<DosError> error;
    try {
      WriteWholeFile(job.path, job.bytes);
    } catch (const DosError& e) {
      error = e;
    }
    lock.lock();
    busy_ = false;
    if (error) {
      // Back at the head of the queue, for the caller to write again.
      jobs_.push_front(std::move(job));
      failed_ = true;
      error_ = std::move(error);
      done_.notify_all();
      return;
    }
    if (jobs_.empty()) done_.notify_all();
  }
}

void BackgroundWriter::RaiseFailure() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failed_) return;
  }
  // The thread stopped at the failure: the rest is written here.
  StopThread();
  if (error_) {
    DosError error = std::move(*error_);
    error_.reset();
    throw error;
  }
  while (!jobs_.empty()) {
    WriteWholeFile(jobs_.front().path, jobs_.front().bytes);
    jobs_.pop_front();
  }
}

void BackgroundWriter::Finish() {
  if (thread_.joinable()) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return failed_ || (jobs_.empty() && !busy_); });
  }
  StopThread();
  RaiseFailure();
}

}  // namespace platform
