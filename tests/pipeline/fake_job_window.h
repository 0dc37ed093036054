#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/conversion_job.h"

namespace mirovex::testing {

// A window double that writes every call of the job into one log, shared with fake
// stages so the order of statuses, messages and stage calls can be checked as a whole.
class FakeJobWindow : public IJobWindow {
 public:
  explicit FakeJobWindow(std::vector<std::string>& log) : log_(log) {}

  std::map<int, std::string> fields;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;

  std::string GetFieldText(int id) override {
    log_.push_back("field " + std::to_string(id));
    return fields[id];
  }
  void SetStatus(const std::string& text) override { log_.push_back("status: " + text); }
  void ShowMessage(const std::string& text) override { log_.push_back("message: " + text); }
  void SetProgress(std::uint64_t done, std::uint64_t total) override {
    progress.emplace_back(done, total);
  }

 private:
  std::vector<std::string>& log_;
};

}  // namespace mirovex::testing
