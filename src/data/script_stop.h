// A request to stop the running batch script, as a stop signal's handler
// makes it (async-signal-safe). Every long piece of work that a Cancel
// button can stop reads it too and stops as a Cancel stops it, so that a
// signal never waits for the end of a thickness mapping or a surface build.
#pragma once

void request_script_interrupt(int signal_number);
// The signal's number, 0 when none.
int script_interrupt_signal();
// Forgets the request.
void forget_script_interrupt();

// A test may hold a batch run at a named moment (NV_TEST_HOLD_BATCH=entry,
// start, run, mapping or closing) in a read that nothing answers, until a
// stop signal ends it. Unset in normal use: nothing is held.
void hold_batch_for_test(const char* moment);
