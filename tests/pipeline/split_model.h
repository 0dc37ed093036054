#pragma once

#include "support/recording_builder.h"

namespace mirovex::testing {

struct SplitOutcome {
  int result = 0;
  int fps = 0;
  Bytes video;
  Bytes alaw;
};

// The recording scan done the slow, literal way: one byte read at a time, a
// four-byte look-ahead read and sought back, every output byte appended singly.
// It is the reference the real splitter is compared with.
SplitOutcome ModelSplit(const Bytes& recording);

}  // namespace mirovex::testing
