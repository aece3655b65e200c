/*
 * Passes a stop signal from its handler to polling code through one flag, and lets a test park the
 * run until a signal comes.
 */
#include "data/script_stop.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
volatile std::sig_atomic_t interrupt_signal = 0;
}  // namespace

void request_script_interrupt(int signal_number) { interrupt_signal = signal_number; }
int script_interrupt_signal() { return interrupt_signal; }
void forget_script_interrupt() { interrupt_signal = 0; }

void hold_batch_for_test(const char* moment) {
  const char* wanted = std::getenv("NV_TEST_HOLD_BATCH");
  if (!wanted || std::strcmp(wanted, moment) != 0) return;
  // Both ends stay open during the read; with the write end closed it would return 0 at once.
  int ends[2];
  if (::pipe(ends) != 0) return;
  std::fprintf(stderr, "norvelith: held at %s\n", moment);
  std::fflush(stderr);
  // Nobody writes to the pipe: only a signal ends the read.
  char byte = 0;
  if (interrupt_signal == 0 && ::read(ends[0], &byte, 1) < 0)
    std::fprintf(stderr, "norvelith: the held read ended: %s\n", std::strerror(errno));
  ::close(ends[0]);
  ::close(ends[1]);
}
