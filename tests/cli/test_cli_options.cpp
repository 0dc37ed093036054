/*
 * Checks how a command line becomes convert options or a usage error, and which paths count as
 * naming an MP4 file. Cases() builds a table of rows through two local helpers, one for accepted
 * and one for refused command lines, and one parameterised test body runs per row. A row with an
 * empty error text has its options compared field by field; a row with a text only has that text
 * looked for in the usage error. Fields a row leaves alone keep the struct's defaults, so an
 * accepted row also checks that options it doesn't give stay unset. Plain tests beside the table
 * cover parsing twice in one process and the file ending.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"

namespace mirovex::cli {
namespace {

struct ArgsCase {
  const char* label;
  std::vector<std::string> args;
  // Expected on success:
  std::vector<std::string> inputs;
  std::string output;
  std::string extract;
  bool overwrite = false;
  // 0 stands for "no -j given". The two can't be confused, because a typed 0 is refused (see
  // jobs_zero).
  int jobs = 0;
  Verbosity verbosity = Verbosity::kNormal;
  bool help = false;
  bool version = false;
  // Microseconds. An absent bound differs from a bound of 0: from_zero expects a set 0, which does
  // not compare equal to an empty optional.
  std::optional<std::int64_t> fromUs, toUs;
  bool join = false;
  // Expected on a usage error: a part of its message.
  std::string error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ArgsCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const ArgsCase& c, std::ostream* os) {
  *os << c.label;
}

class ParseArgsTest : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(ParseArgsTest, GivesOptionsOrUsageError) {
  const ArgsCase& c = GetParam();
  const ParsedArgs parsed = ParseConvertArgs(c.args);
  // The error text alone picks the branch, so a refused row added with an empty text would be
  // tested as an accepted one.
  if (!c.error.empty()) {
    EXPECT_NE(parsed.usageError.find(c.error), std::string::npos)
        << "usage error was: '" << parsed.usageError << "'";
    return;
  }
  // ASSERT ends the row here, as comparing options after an unexpected refusal would only bury the
  // real message.
  ASSERT_EQ(parsed.usageError, "");
  const ConvertOptions& o = parsed.options;
  EXPECT_EQ(o.inputs, c.inputs);
  EXPECT_EQ(o.output, c.output);
  EXPECT_EQ(o.extractFolder, c.extract);
  EXPECT_EQ(o.overwrite, c.overwrite);
  EXPECT_EQ(o.jobs, c.jobs);
  EXPECT_EQ(o.verbosity, c.verbosity);
  EXPECT_EQ(o.showHelp, c.help);
  EXPECT_EQ(o.showVersion, c.version);
  EXPECT_EQ(o.range.fromUs, c.fromUs);
  EXPECT_EQ(o.range.toUs, c.toUs);
  EXPECT_EQ(o.join, c.join);
}

std::vector<ArgsCase> Cases() {
  std::vector<ArgsCase> cases;
  // The returned pointer points into the vector, and the next push_back may move the rows. Finish
  // setting a row's expectations before adding another one.
  auto ok = [&](const char* label, std::vector<std::string> args, std::vector<std::string> inputs) {
    ArgsCase c;
    c.label = label;
    c.args = std::move(args);
    c.inputs = std::move(inputs);
    cases.push_back(c);
    return &cases.back();
  };
  auto bad = [&](const char* label, std::vector<std::string> args, std::string error) {
    ArgsCase c;
    c.label = label;
    c.args = std::move(args);
    c.error = std::move(error);
    cases.push_back(c);
  };

  ok("one_recording", {"cam01.h264"}, {"cam01.h264"});
  ok("several_in_order", {"b.h264", "dir", "a.h265"}, {"b.h264", "dir", "a.h265"});
  ok("short_output", {"-o", "out", "a.h264"}, {"a.h264"})->output = "out";
  ok("long_output_equals", {"--output=out.mp4", "a.h264"}, {"a.h264"})->output = "out.mp4";
  ok("options_after_operands", {"a.h264", "-o", "out", "b.h264"}, {"a.h264", "b.h264"})->output =
      "out";
  ok("overwrite", {"-y", "a.h264"}, {"a.h264"})->overwrite = true;
  ok("overwrite_long", {"--overwrite", "a.h264"}, {"a.h264"})->overwrite = true;
  ok("jobs_separate", {"-j", "3", "a.h264"}, {"a.h264"})->jobs = 3;
  ok("jobs_attached", {"-j12", "a.h264"}, {"a.h264"})->jobs = 12;
  ok("jobs_long", {"--jobs=2", "a.h264"}, {"a.h264"})->jobs = 2;
  ok("jobs_at_limit", {"-j", "1024", "a.h264"}, {"a.h264"})->jobs = 1024;
  ok("extract", {"--extract", "x", "a.h264"}, {"a.h264"})->extract = "x";
  ok("quiet", {"-q", "a.h264"}, {"a.h264"})->verbosity = Verbosity::kQuiet;
  ok("verbose_long", {"--verbose", "a.h264"}, {"a.h264"})->verbosity = Verbosity::kVerbose;
  {
    // Letters are read as flags up to the first that takes a value, and the rest is that value:
    // -y, -q, then -j with 2.
    ArgsCase* c = ok("bundled_flags", {"-yqj2", "a.h264"}, {"a.h264"});
    c->overwrite = true;
    c->verbosity = Verbosity::kQuiet;
    c->jobs = 2;
  }
  ok("double_dash_ends_options", {"--", "-odd.h264"}, {"-odd.h264"});
  ok("help_without_recording", {"-h"}, {})->help = true;
  // Without --help this line would be refused twice over, for -q with -v and for having no
  // recording. Help comes before both checks.
  ok("help_wins_over_missing_input", {"--help", "-q", "-v"}, {})->help = true;
  ok("version", {"--version"}, {})->version = true;

  {
    ArgsCase* c = ok("from_and_to", {"--from", "1:30", "--to=100.5", "a.h264"}, {"a.h264"});
    c->fromUs = 90'000'000;
    c->toUs = 100'500'000;
  }
  // 0 h, 1 min and 35.5 s make 95.5 s, so 95'500'000 us.
  ok("from_only", {"--from=0:01:35.500", "a.h264"}, {"a.h264"})->fromUs = 95'500'000;
  ok("to_only", {"--to", "0.5", "a.h264", "b.h264"}, {"a.h264", "b.h264"})->toUs = 500'000;
  ok("from_zero", {"--from", "0", "a.h264"}, {"a.h264"})->fromUs = 0;
  {
    ArgsCase* c = ok("join_into_a_file", {"--join", "-o", "all.mp4", "b.h264", "a.h264"},
                     {"b.h264", "a.h264"});
    c->join = true;
    c->output = "all.mp4";
  }
  {
    ArgsCase* c = ok("join_with_a_part", {"--join", "--from", "10", "-o", "out", "dir"}, {"dir"});
    c->join = true;
    c->output = "out";
    c->fromUs = 10'000'000;
  }

  bad("nothing", {}, "no recording");
  bad("options_only", {"-y", "-j", "2"}, "no recording");
  bad("unknown_short", {"-x", "a.h264"}, "unknown option -x");
  bad("unknown_long", {"--frobnicate", "a.h264"}, "--frobnicate");
  // --ver begins both --verbose and --version, so it can't be completed to one of them.
  bad("ambiguous_abbreviation", {"--ver", "a.h264"}, "--ver");
  bad("value_for_flag", {"--quiet=1", "a.h264"}, "takes no value");
  bad("output_without_value", {"a.h264", "-o"}, "-o needs a value");
  bad("extract_without_value", {"a.h264", "--extract"}, "--extract needs a value");
  bad("jobs_zero", {"-j", "0", "a.h264"}, "at least 1");
  // The -2 after -j is taken as its value, not as another option, so the complaint is about the
  // range.
  bad("jobs_negative", {"-j", "-2", "a.h264"}, "at least 1");
  bad("jobs_not_a_number", {"-j", "two", "a.h264"}, "'two'");
  bad("jobs_trailing_text", {"-j", "2x", "a.h264"}, "'2x'");
  // This number doesn't fit an int, yet the answer must still be the upper limit and not some
  // wrapped value that passes.
  bad("jobs_huge", {"-j", "99999999999999", "a.h264"}, "at most 1024");
  bad("jobs_int_max", {"-j", "2147483647", "a.h264"}, "at most 1024");
  bad("jobs_just_over", {"-j", "1025", "a.h264"}, "at most 1024");
  bad("quiet_and_verbose", {"-q", "-v", "a.h264"}, "-q and -v");
  bad("output_and_extract", {"-o", "out", "--extract", "x", "a.h264"}, "-o and --extract");
  bad("output_twice", {"-o", "a", "-o", "b", "x.h264"}, "more than once");
  bad("empty_output", {"-o", "", "a.h264"}, "-o needs a path");
  bad("empty_recording_name", {""}, "empty");
  bad("from_not_a_time", {"--from", "soon", "a.h264"},
      "--from needs a time: seconds (95.5) or [h:]mm:ss[.mmm] (1:35.5), not 'soon'");
  // After a minutes part the seconds must stay below 60, so 1:60 is no other way to write 2:00.
  bad("to_with_bad_seconds", {"--to", "1:60", "a.h264"}, "--to needs a time");
  bad("from_negative", {"--from", "-5", "a.h264"}, "not '-5'");
  bad("from_without_value", {"a.h264", "--from"}, "--from needs a value");
  bad("from_twice", {"--from", "1", "--from", "2", "a.h264"}, "--from given more than once");
  // The bounds are 100 s and 90 s. The message prints them in one normal form, whatever form was
  // typed.
  bad("to_before_from", {"--from", "1:40", "--to", "1:30", "a.h264"},
      "--to (1:30.000) must be after --from (1:40.000)");
  // Both are 90 s although written differently. Equal bounds would leave an empty part, so they
  // are refused like reversed ones.
  bad("to_equal_to_from", {"--from", "90", "--to", "1:30", "a.h264"}, "must be after --from");
  bad("to_at_the_start", {"--to", "0", "a.h264"}, "--to (0:00.000) must be after the start");
  bad("range_with_extract", {"--extract", "x", "--to", "5", "a.h264"},
      "--from and --to cannot be used with --extract");
  bad("join_without_output", {"--join", "a.h264", "b.h264"}, "--join needs -o");
  bad("still_with_join", {"--still", "5", "--join", "-o", "x.mp4", "a.h264"},
      "--still cannot be used with");
  bad("still_with_range", {"--still", "5", "--from", "1", "a.h264"}, "--still cannot be used with");
  bad("stills_into_one_file", {"--still", "5", "--still", "6", "-o", "a.png", "a.h264"},
      "give a folder");
  bad("still_no_time", {"--still", "soon", "a.h264"}, "--still needs a time");
  bad("join_with_jobs", {"--join", "-j", "2", "-o", "out", "a.h264"},
      "-j has no meaning with --join");
  bad("join_with_extract", {"--join", "--extract", "x", "a.h264"},
      "--join and --extract cannot be used together");
  return cases;
}

// Labels become test names: they must be unique and hold only letters, digits and underscores, or
// GoogleTest refuses to run the suite.
INSTANTIATE_TEST_SUITE_P(Table, ParseArgsTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ParseArgsTest, RepeatedParsesDoNotShareState) {
  // getopt keeps globals; a second parse must start from the first argument again.
  ASSERT_EQ(ParseConvertArgs({"-j", "2", "a.h264", "b.h264"}).options.inputs.size(), 2u);
  // This line is shorter than the first one, so a scan position left over from that parse would
  // miss the recording. The jobs check below shows that the earlier -j 2 is not carried over
  // either.
  const ParsedArgs second = ParseConvertArgs({"c.h264"});
  EXPECT_EQ(second.options.inputs, std::vector<std::string>{"c.h264"});
  EXPECT_EQ(second.options.jobs, 0);
}

// The ending is compared without regard to case and needs its dot. A trailing slash makes the path
// a folder.
TEST(NamesMp4FileTest, EndingDecides) {
  EXPECT_TRUE(NamesMp4File("out.mp4"));
  EXPECT_TRUE(NamesMp4File("dir/Out.MP4"));
  EXPECT_FALSE(NamesMp4File("out.mp4/"));
  EXPECT_FALSE(NamesMp4File("mp4"));
  EXPECT_FALSE(NamesMp4File("out.m4v"));
}

}  // namespace
}  // namespace mirovex::cli
