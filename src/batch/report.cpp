/*
 * Adds one finished item to the totals; damaged spots count for converted items only, and callers
 * on several threads must take a lock.
 */
#include "batch/report.h"

namespace mirovex::batch {

void Counts::Add(const ItemReport& report) {
  switch (report.outcome) {
    case Outcome::kConverted:
      ++converted;
      damagedSpots += report.summary.damagedSpots;
      break;
    case Outcome::kFailed:
      ++failed;
      break;
    case Outcome::kSkipped:
      ++skipped;
      break;
    case Outcome::kStopped:
      ++stopped;
      break;
  }
}

}  // namespace mirovex::batch
