#include "pipeline/conversion_job.h"

JobStages DefaultJobStages() {
  return {};
}  // not built yet

void RunConversionJob(IJobWindow&, const JobStages&) {}

std::string ProgramFolder() {
  return ".";
}
