#include <gtest/gtest.h>

#include <string>

#include "lang/display_text.h"

namespace {

struct DisplayCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

void PrintTo(const DisplayCase& c, std::ostream* os) {
  *os << c.name;
}

class DisplayText : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayText, ShowsReadableUtf8) {
  EXPECT_EQ(ToDisplayUtf8(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DisplayText,
    testing::Values(DisplayCase{"empty", "", ""}, DisplayCase{"ascii", "Choose...", "Choose..."},
                    DisplayCase{"utf8_russian", "Выбрать...", "Выбрать..."},
                    DisplayCase{"utf8_chinese", "输出文件夹：", "输出文件夹："},
                    DisplayCase{"utf8_four_bytes", "\xF0\x9F\x8E\xA5 MP4", "\xF0\x9F\x8E\xA5 MP4"},
                    // A lookup cut at 299 bytes may split the last character.
                    DisplayCase{"utf8_cut_character", std::string("Начать").substr(0, 11), "Начат"},
                    DisplayCase{"gb2312_chinese", "\xBF\xAA\xCA\xBC", "开始"},
                    DisplayCase{"gbk_only_character", "\x86\xB4 1", "喆 1"},
                    DisplayCase{"gb2312_cyrillic", "\xA7\xA3\xA7\xDA\xA7\xD5\x20\x31", "Вид 1"},
                    DisplayCase{"gbk_cut_character", "\xBF\xAA\xCA", "开"},
                    // Not valid GB18030 either (E4 20), so read as the Windows Cyrillic code page.
                    DisplayCase{"cp1251_cyrillic", "\xC2\xE8\xE4\x20\x31", "Вид 1"},
                    DisplayCase{"cp1251_with_dots", "\xC2\xFB\xE1\xF0\xE0\xF2\xFC...",
                                "Выбрать..."},
                    // FF is no GB18030 byte and 98 no CP1251 one.
                    DisplayCase{"undecodable", "a\xFF\x98z", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
                    // Overlong and surrogate forms are not UTF-8.
                    DisplayCase{"overlong_slash", "\xC0\xAF", "蜡"},
                    DisplayCase{"surrogate", "\xED\xA0\x80", "н\u00A0Ђ"}),
    [](const testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

}  // namespace
