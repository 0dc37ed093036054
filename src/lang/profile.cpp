#include "lang/profile.h"

int GetPrivateProfileInt(const std::string&, const std::string&, int defaultValue,
                         const std::string&) {
  return defaultValue;  // not built yet
}

std::string GetPrivateProfileString(const std::string&, const std::string&,
                                    const std::string& defaultValue, std::size_t,
                                    const std::string&) {
  return defaultValue;  // not built yet
}
