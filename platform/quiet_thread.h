// Threads that leave every signal to the program's own thread: a timer, a
// hang-up or the sysop's Ctrl-C meant to interrupt its wait must never land
// on a helper.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace platform {

// Starts `body` on a thread that blocks every signal. Throws
// std::system_error, as std::thread does, when no thread is to be had.
template <class Body>
std::thread QuietThread(Body&& body) {
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  try {
    std::thread thread(std::forward<Body>(body));
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    throw;
  }
}

}  // namespace platform
