// SPDX-License-Identifier: Apache-2.0
// The headless program's timing of the cycles.
#include "exchange/cycle_loop.h"

#include "platform/platform.h"

namespace travix {

platform::Wake CycleLoop::Step() {
  auto& sys = platform::Current();
  platform::Wake wake = platform::Wake::kTimer;
  bool waited = false;  // the wait ran to the tick: every notice up to then is taken
  arrived_.clear();
  if (!taken_early_.empty()) {
    // Requests renamed in while the last cycle ran: at once, without a wait.
    arrived_.swap(taken_early_);
    wake = platform::Wake::kFolder;
  } else if (started_) {
    const std::uint32_t left = tick_due_ - sys.TickCount();
    // More than an interval left means the tick is past due (the difference wrapped below zero).
    if (left <= interval_ms_) {
      wake = platform::WaitBetweenCycles(left, watch_, &arrived_);
      waited = true;
    }
    if (wake == platform::Wake::kExit) return wake;
  }
  started_ = true;
  if (wake == platform::Wake::kFolder) {
    RunCycle(host_, &arrived_);
    // Claiming renamed the request within the watched folder: that notice is taken now, in one
    // read, rather than by a wait that would wake for it alone. Names of requests renamed in
    // meanwhile are kept for the next step.
    if (watch_) taken_early_ = watch_->Drain();
  } else {
    // Nothing new in the folder since a tick that found nothing there, as the watch's notices
    // tell: that tick's outcome stands without a look, but for one tick in kFullLookTicks.
    const bool changed = !waited || !watch_ || watch_->Changed();
    if (!changed && quiet_ticks_ + 1 < kFullLookTicks && RunQuietTick()) {
      ++quiet_ticks_;
    } else {
      quiet_ticks_ = 0;
      RunCycle(host_);
    }
    tick_due_ = sys.TickCount() + interval_ms_;
  }
  return wake;
}

}  // namespace travix
