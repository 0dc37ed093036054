/*
 * Checks that a text lookup without a language file returns something.
 */
#include <gtest/gtest.h>

#include "lang/multi_language.h"

TEST(LanguageLookup, KeyWithoutLanguageFileFallsBackToItsName) {
  CMultiLanguage::SetLanguageFile("");
  EXPECT_FALSE(CMultiLanguage::GetString("Translate.Start").empty());
}
