#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/job/conversion_job.h"

namespace mirovex::testing {

// Sets (or, with nullopt, removes) an environment variable and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    Apply(value);
  }
  ~ScopedEnv() { Apply(previous_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Apply(const std::optional<std::string>& value) {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  std::string name_;
  std::optional<std::string> previous_;
};

// A window double that writes every call of the job into one log, shared with the
// fake converter so the order of statuses, messages and the conversion shows as a whole.
class FakeJobWindow : public IJobWindow {
 public:
  explicit FakeJobWindow(std::vector<std::string>& log) : log_(log) {}

  // What the window's fields hold; the test hands them to the job in its request.
  std::string recording, outFolder;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;

  void SetStatus(const std::string& text) override { log_.push_back("status: " + text); }
  void ShowMessage(const std::string& text) override { log_.push_back("message: " + text); }
  void ShowSuccess(const std::string& text, const std::string& mp4Path) override {
    log_.push_back("success: " + text + " | " + mp4Path);
  }
  void SetProgress(std::uint64_t done, std::uint64_t total) override {
    progress.emplace_back(done, total);
  }

 private:
  std::vector<std::string>& log_;
};

// A converter that goes through the phases a test asks for and ends as told.
struct FakeConverter {
  explicit FakeConverter(std::vector<std::string>& log) : log(log) {}
  std::vector<std::string>& log;

  std::vector<mirovex::core::Phase> phases = {mirovex::core::Phase::kScanning,
                                              mirovex::core::Phase::kFinishingAudio,
                                              mirovex::core::Phase::kWritingIndex};
  mirovex::core::ConvertResult result = mirovex::core::ConvertSummary{"/out/x.mp4"};
  std::function<void(mirovex::core::ConvertObserver&)> duringScan;
  std::vector<mirovex::core::ConvertRequest> requests;

  Converter Make() {
    return [this](const mirovex::core::ConvertRequest& request,
                  mirovex::core::ConvertObserver* observer) {
      log.push_back("convert");
      requests.push_back(request);
      for (const auto phase : phases) {
        observer->OnPhase(phase);
        if (phase == mirovex::core::Phase::kScanning) {
          observer->OnProgress(0, 200);
          if (duringScan) duringScan(*observer);
          observer->OnProgress(200, 200);
        }
      }
      return result;
    };
  }
};

}  // namespace mirovex::testing
