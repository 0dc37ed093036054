/*
 * Builds an output path from a local start time and an attempt number, without checking whether a
 * file of that name already exists.
 */
#include "core/mp4/mux_rules.h"

namespace mirovex {

std::string Mp4OutputPath(const std::string& outFolder, std::time_t startTime, int attempt) {
  std::string name;
  std::tm local{};
  char formatted[64];
  if (localtime_r(&startTime, &local) != nullptr) {
    const std::size_t length =
        std::strftime(formatted, sizeof formatted, "%Y-%m-%d-%H-%M-%S", &local);
    name.assign(formatted, length);
  }
  if (attempt > 0) name += "-" + std::to_string(attempt);
  return outFolder + "/" + name + ".mp4";
}

}  // namespace mirovex
