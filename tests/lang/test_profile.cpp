/*
 * Pins down the behaviour of GetPrivateProfileString and GetPrivateProfileInt, the readers of
 * INI-style files. Two tables cover syntax: each case writes a small file into a scratch folder,
 * asks for one entry and compares the answer. Separate tests then cover defaults, the size limit,
 * relative file names and repeated reads of a changing file. The readers take the file's path on
 * each call, so the tests need no setup beyond writing the file.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>

#include "lang/profile.h"
#include "support/scratch_dir.h"

using mirovex::testing::ScratchDir;
using mirovex::testing::WorkingDirectoryGuard;

namespace {

// No case contains this text, so an answer from the default cannot be mistaken for an empty value
// found in the file.
constexpr const char* kDefault = "<default>";

struct StringCase {
  const char* name;
  std::string contents;
  std::string section;
  std::string entry;
  std::optional<std::string> expected;  // nothing: the default answers
};

// Lets GoogleTest print the case name rather than the contents of the struct.
void PrintTo(const StringCase& c, std::ostream* os) {
  *os << c.name;
}

// GoogleTest builds a new fixture for each case, so test.ini is written into a folder of its own
// each time.
class ProfileStringSyntax : public testing::TestWithParam<StringCase> {
 protected:
  ScratchDir dir_;
};

// A case without an expected text must return the default. That keeps "Key=", which answers with
// an empty text, apart from a bare "Key", which is no entry at all.
TEST_P(ProfileStringSyntax, AnswersAsTheClassicReader) {
  const StringCase& c = GetParam();
  dir_.Write("test.ini", c.contents);
  const std::string file = dir_ / "test.ini";
  EXPECT_EQ(GetPrivateProfileString(c.section, c.entry, kDefault, 300, file),
            c.expected.value_or(kDefault));
}

// Blanks are trimmed around names, values and the names asked for, but not inside a header, so "[
// String ]" does not answer "String". One matching pair of quotes is removed: ""v"" becomes "v"
// with its quotes, while a lone or unmatched quote stays. Only the first section of a name is
// searched, and in it the first matching entry wins. A semicolon starts a comment only at the
// beginning of a line, after optional blanks.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileStringSyntax,
    testing::Values(
        StringCase{"plain", "[String]\nKey=Value\n", "String", "Key", "Value"},
        StringCase{"section_case", "[sTrInG]\nKey=v\n", "String", "Key", "v"},
        StringCase{"entry_case", "[String]\nKEY=v\n", "String", "key", "v"},
        StringCase{"names_asked_with_blanks", "[String]\nKey=v\n", " String\t", " Key ", "v"},
        StringCase{"blanks_around_value", "[String]\nKey = \t two  words \t \n", "String", "Key",
                   "two  words"},
        StringCase{"blanks_around_name", "  [String]\n \t Key\t = v\n", "String", "Key", "v"},
        StringCase{"dos_end_of_file_mark", "[String]\nKey=v\x1a", "String", "Key", "v"},
        StringCase{"crlf", "[String]\r\nKey=v\r\nNext=w\r\n", "String", "Key", "v"},
        StringCase{"cr_only", "[String]\rKey=v\rNext=w\r", "String", "Next", "w"},
        StringCase{"no_final_newline", "[String]\nKey=v", "String", "Key", "v"},
        StringCase{"utf8_bom", "\xEF\xBB\xBF[String]\nKey=v\n", "String", "Key", "v"},
        StringCase{"utf8_value_kept", "[String]\nKey=  Начать  \n", "String", "Key", "Начать"},
        StringCase{"comment_line", "[String]\n;Key=c\nKey=v\n", "String", "Key", "v"},
        StringCase{"indented_comment", "[String]\n  ; Key=c\n", "String", "Key", std::nullopt},
        StringCase{"no_comment_after_value", "[String]\nKey=v ; note\n", "String", "Key",
                   "v ; note"},
        StringCase{"double_quotes", "[String]\nKey=\" padded \"\n", "String", "Key", " padded "},
        StringCase{"single_quotes", "[String]\nKey='v'\n", "String", "Key", "v"},
        StringCase{"one_pair_only", "[String]\nKey=\"\"v\"\"\n", "String", "Key", "\"v\""},
        StringCase{"unmatched_quotes", "[String]\nKey=\"v'\n", "String", "Key", "\"v'"},
        StringCase{"lone_quote", "[String]\nKey=\"\n", "String", "Key", "\""},
        StringCase{"empty_quotes", "[String]\nKey=\"\"\n", "String", "Key", ""},
        StringCase{"inner_quotes", "[String]\nKey=say \"hi\"\n", "String", "Key", "say \"hi\""},
        StringCase{"empty_value", "[String]\nKey=\n", "String", "Key", ""},
        StringCase{"equals_in_value", "[String]\nKey=a=b\n", "String", "Key", "a=b"},
        StringCase{"dotted_entry", "[String]\nTranslate.Start=Go\n", "String", "translate.START",
                   "Go"},
        StringCase{"line_without_equals", "[String]\nKey\n", "String", "Key", std::nullopt},
        StringCase{"empty_entry_name", "[String]\n=v\n", "String", "", std::nullopt},
        StringCase{"missing_entry", "[String]\nOther=v\n", "String", "Key", std::nullopt},
        StringCase{"missing_section", "[Other]\nKey=v\n", "String", "Key", std::nullopt},
        StringCase{"entry_of_next_section", "[String]\nA=1\n[Other]\nKey=v\n", "String", "Key",
                   std::nullopt},
        StringCase{"entry_before_any_section", "Key=v\n[String]\n", "String", "Key", std::nullopt},
        StringCase{"first_entry_wins", "[String]\nkey=first\nKEY=second\n", "String", "Key",
                   "first"},
        StringCase{"first_section_only", "[String]\nA=1\n[string]\nKey=v\n", "String", "Key",
                   std::nullopt},
        StringCase{"section_name_as_it_stands", "[ String ]\nKey=v\n", "String", "Key",
                   std::nullopt},
        StringCase{"header_without_bracket_is_no_section", "[String]\n[Other\nKey=v\n", "String",
                   "Key", "v"},
        StringCase{"empty_file", "", "String", "Key", std::nullopt}),
    [](const testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

// The value is pasted behind "Number=" as it stands, so blanks and quotes in it reach the reader.
struct IntCase {
  const char* name;
  std::string value;  // written as "Number=<value>"
  int expected;
};

void PrintTo(const IntCase& c, std::ostream* os) {
  *os << c.name;
}

class ProfileIntValues : public testing::TestWithParam<IntCase> {
 protected:
  ScratchDir dir_;
};

TEST_P(ProfileIntValues, ReadsLeadingDecimalDigits) {
  const IntCase& c = GetParam();
  dir_.Write("test.ini", "[Option]\nNumber=" + c.value + "\n");
  // The default 7 is expected only for the empty value, which separates "no value" from text
  // without digits, where the answer is 0. Section and entry are asked for in another case than
  // the file has.
  EXPECT_EQ(GetPrivateProfileInt("option", "NUMBER", 7, dir_ / "test.ini"), c.expected);
}

// Reading stops at the first character that is no digit, so "1.9" gives 1 and "0x10" gives 0.
// Quotes are removed before the number is read. 4294967298 is 2 to the power of 32 plus 2, and
// keeping the low 32 bits leaves 2.
INSTANTIATE_TEST_SUITE_P(
    Table, ProfileIntValues,
    testing::Values(IntCase{"plain", "2", 2}, IntCase{"zero", "0", 0},
                    IntCase{"blanks", " \t 2 \t", 2}, IntCase{"plus", "+2", 2},
                    IntCase{"minus", "-1", -1}, IntCase{"trailing_text", "2 ; English", 2},
                    IntCase{"decimal_point", "1.9", 1}, IntCase{"letters", "abc", 0},
                    IntCase{"no_hex", "0x10", 0}, IntCase{"quoted", "\"1\"", 1},
                    IntCase{"empty_gives_default", "", 7},
                    IntCase{"wraps_at_32_bits", "4294967298", 2},
                    IntCase{"largest", "2147483647", INT_MAX}),
    [](const testing::TestParamInfo<IntCase>& info) { return std::string(info.param.name); });

// Each lookup fails at a different stage: no file, no such section, no such entry. The existing
// entry holds 5, which none of them may return.
TEST(ProfileDefaults, MissingFileSectionOrEntryGivesTheDefault) {
  ScratchDir dir;
  dir.Write("test.ini", "[Option]\nOther=5\n");
  const std::string file = dir / "test.ini";
  const std::string missing = dir / "missing.ini";

  EXPECT_EQ(GetPrivateProfileInt("Option", "Language", 3, missing), 3);
  EXPECT_EQ(GetPrivateProfileInt("Nothing", "Other", 3, file), 3);
  // A negative default must come back unchanged.
  EXPECT_EQ(GetPrivateProfileInt("Option", "Language", -4, file), -4);
  EXPECT_EQ(GetPrivateProfileString("Option", "Language", "d", 300, missing), "d");
  // A folder cannot be read as a profile.
  EXPECT_EQ(GetPrivateProfileString("Option", "Other", "d", 300, dir.path()), "d");
  // An empty file name behaves like a file that cannot be read.
  EXPECT_EQ(GetPrivateProfileString("Option", "Other", "d", 300, ""), "d");
}

// The default goes through some processing of its own: trailing spaces are dropped, but a leading
// space and a trailing tab stay. It is also subject to the size limit, so size 4 leaves three
// characters of "abcdef".
TEST(ProfileDefaults, DefaultLosesTrailingSpacesAndIsCut) {
  const std::string missing = "./no-such-folder/none.ini";
  EXPECT_EQ(GetPrivateProfileString("S", "E", " text  ", 300, missing), " text");
  EXPECT_EQ(GetPrivateProfileString("S", "E", "text\t", 300, missing), "text\t");
  EXPECT_EQ(GetPrivateProfileString("S", "E", "abcdef", 4, missing), "abc");
}

// The size counts one place for a terminator, as in a C buffer. The six characters of "abcdef"
// therefore fit at size 7 and lose one at size 6; sizes 1 and 0 both leave an empty text, so 0
// must not wrap around to a huge length.
TEST(ProfileLength, ValueIsCutToSizeLessOne) {
  ScratchDir dir;
  dir.Write("test.ini", "[S]\nE=abcdef\nQ=\"abcdef\"\n");
  const std::string file = dir / "test.ini";
  EXPECT_EQ(GetPrivateProfileString("S", "E", "", 8, file), "abcdef");
  EXPECT_EQ(GetPrivateProfileString("S", "E", "", 7, file), "abcdef");
  EXPECT_EQ(GetPrivateProfileString("S", "E", "", 6, file), "abcde");
  EXPECT_EQ(GetPrivateProfileString("S", "E", "", 1, file), "");
  EXPECT_EQ(GetPrivateProfileString("S", "E", "", 0, file), "");
  // Quotes are stripped before the value is cut.
  EXPECT_EQ(GetPrivateProfileString("S", "Q", "", 7, file), "abcdef");
  // With its quotes the raw value has eight characters. Cutting first would leave the opening
  // quote and "ab"; stripping first gives "abc".
  EXPECT_EQ(GetPrivateProfileString("S", "Q", "", 4, file), "abc");
}

TEST(ProfileFiles, RelativeNamesAreReadFromTheWorkingDirectory) {
  ScratchDir dir;
  dir.Write("option.ini", "[Option]\nLanguage=1\n");
  // Holds another number than the file above it, so the answer tells which of the two was read. It
  // also makes the sub folder that the path with ".." passes through.
  dir.Write("sub/option.ini", "[Option]\nLanguage=2\n");
  // Declared after dir, so the previous working directory is restored before the scratch folder is
  // destroyed.
  const WorkingDirectoryGuard inDir(dir.path());
  EXPECT_EQ(GetPrivateProfileInt("Option", "Language", 9, "./option.ini"), 1);
  EXPECT_EQ(GetPrivateProfileInt("Option", "Language", 9, "option.ini"), 1);
  EXPECT_EQ(GetPrivateProfileInt("Option", "Language", 9, "sub/option.ini"), 2);
  EXPECT_EQ(GetPrivateProfileInt("Option", "Language", 9, "./sub/../option.ini"), 1);
}

// The path stays the same while the file is written, replaced and removed, so a reader that kept
// earlier contents would return an outdated value at the second or third read.
TEST(ProfileFiles, EveryReadSeesTheFileAsItIsNow) {
  ScratchDir dir;
  const std::string file = dir / "test.ini";
  dir.Write("test.ini", "[S]\nE=first\n");
  EXPECT_EQ(GetPrivateProfileString("S", "E", "", 300, file), "first");
  dir.Write("test.ini", "[S]\nE=second\n");
  EXPECT_EQ(GetPrivateProfileString("S", "E", "", 300, file), "second");
  std::filesystem::remove(file);
  // Once the file is gone the default answers, not the last value read.
  EXPECT_EQ(GetPrivateProfileString("S", "E", "gone", 300, file), "gone");
}

}  // namespace
