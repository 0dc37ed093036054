/*
 * Checks the language files in the source tree as data: valid UTF-8, an answer for each listed
 * key, and the same places to fill as the English text. The fixture takes a file name as its
 * parameter, builds the path from MIROVEX_SOURCE_DIR and reads values through the program's own
 * profile reader. The encoding check goes through iconv instead, so a mistake in the program's
 * decoder cannot hide a bad file.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "lang/profile.h"

namespace {

// The keys are listed by hand, so a key added to the language files is checked only once it is
// added here as well.
constexpr const char* kKeys[] = {
    "Translate.Title",          "Translate.VideoPath",
    "Translate.Choice",         "Translate.OutPath",
    "Translate.Path",           "Translate.AudioPATH",
    "Translate.Start",          "Translate.NoVideoFile",
    "Translate.NoPath",         "Translate.StartTranslate",
    "Translate.TranslateData",  "Translate.AnalyFail",
    "Translate.TranslateAudio", "Translate.AudioNotSupport",
    "Translate.CreateVideo",    "Translate.TranslateSuccess",
    "Translate.TranslateFail",  "Translate.TranslateOver",
    "Desktop.Split1",           "Error.ChangeFont",
    "Translate.Stop",           "Translate.Continue",
    "Translate.StopQuestion",   "Translate.Stopped",
    "Translate.OpenFolder",     "Translate.DropNotRecording",
    "Outcome.DamagedSpots",     "Outcome.SilenceAdded",
    "Outcome.PicturesLeftOut",  "Outcome.RecordingShrank",
    "Translate.NoRecordingsIn", "Translate.NameAfterRecording",
    "Translate.StartTip",       "Translate.Remove",
    "Translate.MoveUp",         "Translate.MoveDown",
    "Translate.Open",           "Translate.ColName",
    "Translate.ColLength",      "Translate.ColResolution",
    "Translate.ColCodec",       "Translate.ColFps",
    "Translate.ColSound",       "Translate.ColSize",
    "Translate.ColState",       "Translate.SoundYes",
    "Translate.SoundNo",        "Translate.SizeMB",
    "Translate.RowWaiting",     "Translate.RowConverting",
    "Translate.RowDone",        "Translate.RowDoneNotes",
    "Translate.NoteDamaged",    "Translate.NoteSilence",
    "Translate.NotePictures",   "Translate.RowFailed",
    "Translate.RowStopped",     "Translate.ListAdded",
    "Translate.ListAlready",    "Translate.NotRecordings",
    "Translate.ListNothing",    "Translate.ListProgress",
    "Translate.ListConverted",  "Translate.ListFailed",
    "Translate.ListStopped",    "Translate.ListFailedStopped",
    "Translate.ColFrom",        "Translate.ColTo",
    "Translate.FromTip",        "Translate.ToTip",
    "Translate.TimeNotTime",    "Translate.TimeOrder",
    "Translate.RangeToFix",     "Translate.RangeNotUsed",
    "Translate.JoinList",       "Translate.JoinTip",
    "Translate.RowJoining",     "Translate.RowJoined",
    "Translate.ListJoined",     "Translate.JoinFailed",
};

// The places a text fills in ("%s", "%1", ...), sorted.
std::string Placeholders(const std::string& text) {
  // Only the character after each percent sign is kept, so "%2 of %1" gives "12", the same as "%1
  // of %2". Sorting lets a translation reorder its places, while repeated marks stay and must
  // match in number. A percent sign at the very end, as in "100%", has no next character and is
  // skipped.
  std::string marks;
  for (std::size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size();
       at = text.find('%', at + 1)) {
    const char next = text[at + 1];
    if (next == 's' || (next >= '1' && next <= '9')) marks += next;
  }
  std::sort(marks.begin(), marks.end());
  return marks;
}

// Strict check through the C library, independent of the program's own decoding.
bool IsValidUtf8(const std::string& bytes) {
  const iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // One UTF-8 byte becomes at most four bytes of UTF-32, so the output cannot run out of room; the
  // extra four keep the buffer non-empty for empty input. Naming the byte order in UTF-32LE also
  // keeps a byte order mark out of the output.
  std::string out(4 * bytes.size() + 4, '\0');
  // iconv takes a non-const pointer for its input but advances only the pointer, not the bytes
  // behind it.
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* to = out.data();
  std::size_t toLeft = out.size();
  // An invalid sequence and a character cut off at the end both make iconv return -1.
  const bool ok = iconv(cd, &in, &inLeft, &to, &toLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  return ok && inLeft == 0;
}

class LanguageFile : public testing::TestWithParam<const char*> {
 protected:
  std::string Path() const {
    return (std::filesystem::path(MIROVEX_SOURCE_DIR) / "Language" / GetParam()).string();
  }
  // The empty default makes a missing key look like an empty value, so one check for emptiness
  // covers both.
  std::string Value(const char* key) const {
    return GetPrivateProfileString("String", key, "", 300, Path());
  }
};

TEST_P(LanguageFile, IsUtf8) {
  std::ifstream in(Path(), std::ios::binary);
  ASSERT_TRUE(in) << Path();
  // The empty braces stand for the end-of-stream iterator, so the whole file is read, byte for
  // byte because of the binary mode.
  const std::string contents{std::istreambuf_iterator<char>(in), {}};
  EXPECT_TRUE(IsValidUtf8(contents));
}

TEST_P(LanguageFile, AnswersEveryKey) {
  for (const char* key : kKeys) {
    const std::string value = Value(key);
    EXPECT_FALSE(value.empty()) << key;
    EXPECT_LT(value.size(), 300u) << key;
  }
}

// A translation that drops or adds a place to fill shows a wrong or a raw text.
TEST_P(LanguageFile, FillsTheSamePlacesAsEnglish) {
  // Read afresh for each language; for English.lang the text is compared with itself and matches
  // trivially.
  const std::string english =
      (std::filesystem::path(MIROVEX_SOURCE_DIR) / "Language" / "English.lang").string();
  for (const char* key : kKeys)
    EXPECT_EQ(Placeholders(Value(key)),
              Placeholders(GetPrivateProfileString("String", key, "", 300, english)))
        << key;
}

TEST_P(LanguageFile, KeepsTheWindowFont) {
  // Both font probes must stay off: no shipped language needs Arial on Linux.
  EXPECT_NE(Value("Desktop.Split1"), "\xA7\xA3\xA7\xDA\xA7\xD5\x20\x31");
  EXPECT_NE(Value("Error.ChangeFont"), "ChangeF");
}

INSTANTIATE_TEST_SUITE_P(Shipped, LanguageFile,
                         testing::Values("Russian.lang", "SimpChinese.lang", "English.lang"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, so the dot and the extension have to go.
                           return std::filesystem::path(info.param).stem().string();
                         });

}  // namespace
