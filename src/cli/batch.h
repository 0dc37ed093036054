#pragma once

#include <string>

#include "batch/plan.h"
#include "batch/run.h"
#include "cli/cli_options.h"

// The command line's side of a batch: where -o and --extract put the results, checked
// as a usage matter; the rest is the batch layer's.

namespace mirovex::cli {

using batch::Converter;
using batch::CoreConverter;

struct BatchPlan {
  batch::Plan plan;
  std::string usageError;  // -o or --extract unusable: exit status 2
};

struct JoinPlan {
  batch::JoinPlan plan;
  std::string usageError;
};

BatchPlan PlanBatch(const ConvertOptions& options, const batch::RecordingTest& isRecording);
JoinPlan PlanJoin(const ConvertOptions& options, const batch::RecordingTest& isRecording);

}  // namespace mirovex::cli
