#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace langtest {

// Sets (or, with nullopt, removes) environment variables and restores them afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment() = default;
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  void Set(const std::string& name, std::optional<std::string> value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
  }
  // The desktop's locale as `locale` in LANG alone, with the user's folder at `configHome`:
  // what the selection sees, whatever the machine running the tests has.
  void UseLocale(const std::string& locale, const std::string& configHome) {
    Set("LANGUAGE", std::nullopt);
    Set("LC_ALL", std::nullopt);
    Set("LC_MESSAGES", std::nullopt);
    Set("LANG", locale);
    Set("XDG_CONFIG_HOME", configHome);
  }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace langtest
