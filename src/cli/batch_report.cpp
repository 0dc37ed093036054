/*
 * Puts the outcome of a batch into words, as console lines for people and as a JSON report for
 * programs. ConsoleListener hears of the work: OnStarted gives a slot its observer, whose byte
 * counts come back through HeardBytes and feed the overall progress line, and OnFinished closes
 * the slot. Finished reports are held back until those with lower indexes were told, so lines
 * follow the plan's order and not the order in which work ends. progressMutex_ guards the progress
 * counts, orderMutex_ the held-back reports, and mutex_, taken while orderMutex_ is held, the
 * reports already told.
 */
#include "cli/batch_report.h"

#include <cstdio>
#include <utility>

#include "cli/cli_options.h"
#include "cli/error_words.h"
#include "cli/library_log.h"
#include "core/clip_time.h"
#include "core/video/access_units.h"

namespace mirovex::cli {

using batch::ItemReport;
using batch::Outcome;
using batch::Refusal;

namespace {

// Just a count of 1 takes the singular: "1 picture", but "0 pictures".
std::string Counted(std::uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Listed(const std::vector<std::string>& paths) {
  std::string text;
  for (std::size_t i = 0; i < paths.size(); ++i) text += (i ? ", " : "") + paths[i];
  return text;
}

// What a line is about: the MP4 for a join, else the recording. It returns a reference, so the
// empty case needs a static string that outlives the call; the others live as long as the report.
const std::string& Subject(const ItemReport& report) {
  static const std::string none;
  if (report.joined) return report.outputs.empty() ? none : report.outputs.front();
  return report.recordings.empty() ? none : report.recordings.front();
}

// Gives "joined 3 recordings into all.mp4" for a join and "a: converted to a.mp4" otherwise, then
// the range if one was cut, then the bracketed notes.
std::string ConvertedLine(const ItemReport& report) {
  std::string line;
  if (report.joined)
    line = "joined " + Counted(report.recordings.size(), "recording", "recordings") + " into " +
           Listed(report.outputs);
  else
    line = Subject(report) + (report.extracted ? ": extracted to " : ": converted to ") +
           Listed(report.outputs);
  if (!report.range.whole()) line += ", " + RangeText(report.range);
  return line + SummaryNotes(report.summary);
}

// A join's failure: a sentence about one of its recordings names it; an empty range
// names them all, as it is the joined time line that holds no picture; any other names
// the MP4.
std::string JoinErrorLine(const ItemReport& report, const core::ConvertError& error) {
  if (error.cause == core::ErrorCause::kRangeEmpty) {
    // The path is changed on a copy, as the report keeps its error unaltered.
    core::ConvertError all = error;
    all.path = Listed(report.recordings);
    return DescribeError(all);
  }
  if (std::find(report.recordings.begin(), report.recordings.end(), error.path) !=
      report.recordings.end())
    return DescribeError(error);
  // The error's path is none of the recordings here, so ErrorLine puts the MP4 in front, unless
  // the path is the MP4 itself.
  return ErrorLine(Subject(report), error);
}

std::string RefusalLine(const ItemReport& report) {
  const std::string& subject = Subject(report);
  // A join's sentences that use the prefix go on with the conflicting path, so they need no
  // subject before it.
  const std::string prefix = report.joined ? "" : subject + ": ";
  switch (report.refusal) {
    case Refusal::kNone:
      break;
    case Refusal::kNotRecording:
      return subject + ": left out: not a recording (no video head found)";
    case Refusal::kNotRegularFile:
      return subject + ": left out: not a regular file (a pipe, device or socket)";
    case Refusal::kLinkLoop:
      return subject + ": left out: a symbolic link that leads round in a loop";
    case Refusal::kNoRecordingInFolder:
      return subject + ": no recording in this folder or its subfolders";
    case Refusal::kOutputExists:
      // A folder is told apart first, because the hint about -y holds for files only.
      if (report.conflictIsFolder)
        return prefix + report.conflict + " is a folder; nothing is written in its place";
      return prefix + report.conflict +
             (report.wholeSetExists ? " and the other extracted files exist" : " exists") +
             "; not replaced (-y replaces it)";
    case Refusal::kAlreadyConverted:
      return prefix + "skipped: already converted to " + report.conflict +
             " (-y converts it again)";
    case Refusal::kOutputTaken:
      return prefix + "its output " + report.conflict + " is already the output of " + report.other;
    case Refusal::kOutputIsRecording:
      return report.joined
                 ? report.conflict + " would replace the recording itself"
                 : prefix + "its output " + report.conflict + " would replace the recording itself";
    // `conflict` and `other` may be two spellings of one recording; the second is shown only when
    // it differs.
    case Refusal::kRepeatedInJoin:
      return subject + ": not written, as " + report.conflict + " stands twice in the join" +
             (report.other != report.conflict ? " (also as " + report.other + ")" : "");
    case Refusal::kJoinPartUnusable:
      return subject + ": not written, as a recording to join cannot be used";
  }
  // Reached for kNone or a value outside the enum. The switch has no default, so a compiler can
  // warn when a new Refusal lacks a case.
  return subject + ": not converted";
}

}  // namespace

// Keeps a path from standing twice in a line: an error about the recording itself is described as
// it is, one about another path, such as the output, gets the recording in front.
std::string ErrorLine(const std::string& recording, const core::ConvertError& error) {
  if (error.path == recording) return DescribeError(error);
  return recording + ": " + DescribeError(error);
}

// An empty line means there is nothing to tell. The order of the tests matters: an output that
// appeared during the conversion carries both a refusal and an error, and has to be caught before
// RefusalLine, which does not look at the error. JsonItem takes its message from here too, so a
// change of wording shows in both.
std::string ReportLine(const ItemReport& report) {
  if (report.outcome == Outcome::kStopped) return {};
  if (report.outcome == Outcome::kConverted) return ConvertedLine(report);
  if (report.refusal == Refusal::kOutputExists && report.error)
    // The output appeared while converting: refused like one that was there before.
    return (report.joined ? JoinErrorLine(report, *report.error)
                          : ErrorLine(Subject(report), *report.error)) +
           (report.conflictIsFolder ? " as a folder; nothing is written in its place"
                                    : "; not replaced (-y replaces it)");
  if (report.refusal != Refusal::kNone) return RefusalLine(report);
  if (!report.error) return Subject(report) + ": not converted";
  return report.joined ? JoinErrorLine(report, *report.error)
                       : ErrorLine(Subject(report), *report.error);
}

// Empty unless the item was converted and its recording shrank; a failed item has its error line
// instead.
std::string WarningLine(const ItemReport& report) {
  if (report.outcome != Outcome::kConverted || !report.summary.recordingShrank) return {};
  if (report.joined)
    return Subject(report) +
           ": warning: a recording got shorter while it was read; the MP4 holds only what was "
           "read";
  return Subject(report) +
         ": warning: the recording got shorter while it was read; the MP4 holds only what was "
         "read";
}

// The time and byte place the spot for the reader. The meaning of `count` depends on the kind:
// declared bytes for an audio head, pictures left out for a late random access point; the other
// kinds do not read it here.
std::string DamageLine(const core::DamagedSpot& spot) {
  std::string words;
  switch (spot.kind) {
    case core::DamageKind::kJunkBeforeStream:
      words = "bytes before the first start code, left out";
      break;
    case core::DamageKind::kBadNalUnit:
      words = "a NAL unit with a damaged header";
      break;
    case core::DamageKind::kBadParameterSet:
      words = "a parameter set that does not parse, not used";
      break;
    case core::DamageKind::kPictureWithoutSlice:
      words = "stream units without a picture, left out";
      break;
    case core::DamageKind::kZeroRun:
      words = "a long run of zero bytes, cut short";
      break;
    case core::DamageKind::kOversizedPicture:
      // A shift by 20 divides by 1048576, so a limit of 8388608 bytes would read "8 MiB".
      words = "a picture larger than " + std::to_string(core::kMaxPictureBytes >> 20) +
              " MiB: cut there, the bytes up to the next start code left out";
      break;
    case core::DamageKind::kBadAudioHead:
      words =
          "an audio head declaring " + std::to_string(spot.count) + " bytes, taken as video bytes";
      break;
    case core::DamageKind::kBeforeFirstRandomAccess:
      // In a join the recording does not follow on from the one before: the pictures
      // after them follow that one's last.
      words = Counted(spot.count, "picture", "pictures") +
              (spot.followsPartBefore
                   ? " before the first a decoder can start from, which need pictures the "
                     "recording before does not hold, left out; the pictures after them follow "
                     "the recording before"
                   : " before the first a decoder can start from, left out; the pictures after "
                     "them keep their time");
      break;
  }
  return spot.recording + " at " + core::FormatClipTime(spot.timeUs) + ": " + words + " (byte " +
         std::to_string(spot.offset) + ")";
}

// These names go into the JSON report, where a program may compare them, so changing one changes
// the report's format, unlike a change to DamageLine's sentences.
std::string_view DamageKindName(core::DamageKind kind) {
  switch (kind) {
    case core::DamageKind::kJunkBeforeStream:
      return "junk-before-stream";
    case core::DamageKind::kBadNalUnit:
      return "bad-nal-unit";
    case core::DamageKind::kBadParameterSet:
      return "bad-parameter-set";
    case core::DamageKind::kPictureWithoutSlice:
      return "units-without-picture";
    case core::DamageKind::kZeroRun:
      return "zero-run";
    case core::DamageKind::kOversizedPicture:
      return "oversized-picture";
    case core::DamageKind::kBadAudioHead:
      return "bad-audio-head";
    case core::DamageKind::kBeforeFirstRandomAccess:
      return "before-first-random-access";
  }
  return "damage";
}

// Empty when there is nothing to note; otherwise it starts with a space, so it can be put straight
// after a line, as in " (2 damaged spots left out, 1.3 s of silence added where the recording has
// no sound)".
std::string SummaryNotes(const core::ConvertSummary& summary) {
  std::vector<std::string> told;
  if (summary.damagedSpots > 0)
    told.push_back(Counted(summary.damagedSpots, "damaged spot", "damaged spots") + " left out");
  if (summary.silenceAddedMs > 0) {
    // Below a tenth of a second, "0.0 s" would say nothing was added.
    std::string amount;
    if (summary.silenceAddedMs < 100) {
      amount = std::to_string(summary.silenceAddedMs) + " ms";
    } else {
      // Rounds to the nearest tenth in whole numbers: 1250 ms gives 1300 / 100 = 13, so "1.3 s",
      // and 1249 ms gives 12, so "1.2 s".
      const std::int64_t tenths = (summary.silenceAddedMs + 50) / 100;
      amount = std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " s";
    }
    told.push_back(amount + " of silence added where the recording has no sound");
  }
  if (summary.picturesLeftOut > 0)
    told.push_back(Counted(summary.picturesLeftOut, "picture", "pictures") +
                   " no player could show left out");
  std::string notes;
  // The first note opens the bracket and later ones get a comma; the bracket is closed only if one
  // was opened.
  for (std::size_t i = 0; i < told.size(); ++i) notes += (i ? ", " : " (") + told[i];
  if (!told.empty()) notes += ")";
  return notes;
}

// Hours are shown only from 3600 s on: 65 s is "1:05" and 3725 s is "1:02:05". A negative duration
// is shown as "0:00".
std::string DurationText(std::chrono::seconds left) {
  const long long total = std::max<long long>(0, left.count());
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                  total % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
  return text;
}

std::string OverallText(std::size_t finished, std::size_t items, std::uint64_t bytesDone,
                        std::uint64_t bytesTotal, std::chrono::steady_clock::duration elapsed) {
  std::string text = std::to_string(finished) + " of " + std::to_string(items);
  // Too early a guess swings wildly: wait for a second's worth of reading.
  if (elapsed < std::chrono::seconds(1) || bytesDone == 0 || bytesTotal <= bytesDone) return text;
  // The test above leaves bytesDone over 0 and under bytesTotal, so there is a divisor and the
  // unsigned subtraction below cannot wrap. With 200 of 500 bytes read in 10 s, each byte took
  // 0.05 s and the other 300 need 15 s, so "0:15 left".
  const double perByte =
      std::chrono::duration<double>(elapsed).count() / static_cast<double>(bytesDone);
  // Adding 0.5 before the cast rounds to the nearest second, as the cast alone would cut 14.6 to
  // 14.
  const auto left = std::chrono::seconds(
      static_cast<long long>(perByte * static_cast<double>(bytesTotal - bytesDone) + 0.5));
  return text + ", " + DurationText(left) + " left";
}

void ConsoleListener::ExpectRun(std::size_t items, std::uint64_t bytes) {
  std::lock_guard lock(progressMutex_);
  runItems_ = items;
  bytesTotal_ = bytes;
}

// `done` and `total` are for the slot's present item as a whole, so they replace the stored pair
// and are not added to it. A slot number out of range makes at() throw.
void ConsoleListener::HeardBytes(int slot, std::uint64_t done, std::uint64_t total) {
  std::lock_guard lock(progressMutex_);
  slotBytes_.at(static_cast<std::size_t>(slot)) = {done, total};
  ShowOverallLocked();
}

// The caller must hold progressMutex_, as nothing is locked here. Without a started run there is
// no time to measure from.
void ConsoleListener::ShowOverallLocked() {
  // One recording has its own live line; a join too.
  if (!console_.live() || join_ || runItems_ < 2 || !started_) return;
  // Bytes of finished items plus what each slot has read so far: 300 finished with slots at 50 and
  // 20 make 370.
  std::uint64_t done = bytesFinished_;
  for (const SlotBytes& slot : slotBytes_) done += slot.done;
  console_.SetOverall(OverallText(finished_, runItems_, done, bytesTotal_,
                                  std::chrono::steady_clock::now() - *started_));
}

std::size_t ConsoleListener::Finished() const {
  std::lock_guard lock(progressMutex_);
  return finished_;
}

// The slot keeps ownership of the observer it returns; the pointer holds until OnFinished for that
// slot, or until the next OnStarted there replaces it. observers_ is used without a lock, so calls
// for one slot must not overlap.
core::ConvertObserver* ConsoleListener::OnStarted(const batch::Item& item, int slot) {
  {
    // The block lets go of the lock before the observer exists, whose callback takes the same
    // mutex in HeardBytes.
    std::lock_guard lock(progressMutex_);
    // Set by the first item only, so the elapsed time is that of the whole run and not of one
    // item.
    if (!started_) started_ = std::chrono::steady_clock::now();
    slotBytes_.at(static_cast<std::size_t>(slot)) = {};
    ShowOverallLocked();
  }
  auto& observer = observers_.at(static_cast<std::size_t>(slot));
  observer = std::make_unique<ConsoleObserver>(
      console_, slot, item.recording, verbose_, join_ ? "joining" : "converting",
      [this, slot](std::uint64_t done, std::uint64_t total) { HeardBytes(slot, done, total); });
  // Stays set while the item is worked on; OnFinished clears it.
  SetLogRecording(item.recording);
  return observer.get();
}

void ConsoleListener::OnFinished(const ItemReport& report, int slot) {
  // A slot without an observer had no OnStarted for this item. Its report is then still told in
  // order below, but adds nothing to the byte or finished counts.
  if (auto& observer = observers_.at(static_cast<std::size_t>(slot))) {
    SetLogRecording({});
    console_.SetLive(slot, {});
    observer.reset();
    std::lock_guard lock(progressMutex_);
    SlotBytes& bytes = slotBytes_.at(static_cast<std::size_t>(slot));
    // An item that ended early counts with its full size, as its unread bytes are no longer to
    // come: one of 100 bytes that failed at 40 adds 100. If it read more than its total, what it
    // read counts.
    bytesFinished_ += std::max(bytes.done, bytes.total);
    // Cleared under the same lock, or ShowOverallLocked would add these bytes twice, once as
    // finished and once as the slot's.
    bytes = {};
    if (report.outcome != Outcome::kStopped) ++finished_;
    ShowOverallLocked();
  }
  // Held while telling, so that two threads finishing together cannot mix or swap their reports.
  std::lock_guard order(orderMutex_);
  // With nextToTell_ at 0 and reports coming in as 2, 0, 1, report 2 waits, 0 is told at once, and
  // the arrival of 1 lets both 1 and 2 out.
  heldBack_.emplace(report.index, report);
  for (auto next = heldBack_.find(nextToTell_); next != heldBack_.end();
       next = heldBack_.find(nextToTell_)) {
    Tell(next->second);
    heldBack_.erase(next);
    ++nextToTell_;
  }
}

// An index that never reports keeps all later ones waiting; this tells those. nextToTell_ is not
// moved on, so it belongs after the last OnFinished.
void ConsoleListener::TellHeldBack() {
  std::lock_guard order(orderMutex_);
  for (const auto& [index, report] : heldBack_) Tell(report);
  heldBack_.clear();
}

// Both callers hold orderMutex_, which keeps the lines of one report together.
void ConsoleListener::Tell(const ItemReport& report) {
  if (const std::string line = ReportLine(report); !line.empty()) {
    // Skipped (a file of a folder that is no recording, an MP4 already there) fails
    // nothing: a note, which -q leaves out.
    if (report.outcome == Outcome::kConverted || report.outcome == Outcome::kSkipped)
      console_.Note(line);
    else
      console_.Error(line);
  }
  // Comes after the item's own line, and as an error although the item was converted, because the
  // MP4 lacks part of the recording.
  if (const std::string warning = WarningLine(report); !warning.empty()) console_.Error(warning);
  // Without verbose the spots appear only as a number, in the notes of the converted line.
  if (verbose_ && report.outcome == Outcome::kConverted)
    for (const core::DamagedSpot& spot : report.summary.damage) console_.Note(DamageLine(spot));
  // A report is kept even if it had no line to print, so stopped items reach Reports too. The lock
  // covers just the list, not the printing.
  std::lock_guard lock(mutex_);
  reports_.push_back(report);
}

void ConsoleListener::OnSwept(const std::string& folder, int removed) {
  if (verbose_)
    console_.Note(folder + ": removed " + std::to_string(removed) +
                  " partial file(s) left by an interrupted conversion");
}

void ConsoleListener::OnForeignPartials(const std::string& folder, int count,
                                        std::int64_t oldestAgeSeconds) {
  // Both divisions round down: 90000 s is "1 day", 86399 s is "23 hours", and less than an hour is
  // "0 hours".
  const std::int64_t days = oldestAgeSeconds / 86400;
  const std::string age =
      days >= 1 ? Counted(static_cast<std::uint64_t>(days), "day", "days")
                : Counted(static_cast<std::uint64_t>(oldestAgeSeconds / 3600), "hour", "hours");
  console_.Note(
      folder + ": left alone " +
      Counted(static_cast<std::uint64_t>(count), "hidden partial file", "hidden partial files") +
      " of another machine or an earlier start of this one, the oldest " + age +
      " old; if no conversion is writing into this folder, they can be removed");
}

// Returns a copy made under the lock, so the caller's list does not change when more reports are
// told.
std::vector<ItemReport> ConsoleListener::Reports() const {
  std::lock_guard lock(mutex_);
  return reports_;
}

namespace {

// The length of the whole, shortest-form UTF-8 sequence at text[i], or 0 when the
// byte there begins none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  // Bytes 80 to c1 begin no sequence: they are continuation bytes, or leads (c0, c1) that could
  // only give a longer form of ASCII. Bytes from f5 on come out as 3 here, which is why the next
  // line turns them away.
  const std::size_t length = c >= 0xf0 && c <= 0xf4 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
  if (length == 0 || i + length > text.size() || c >= 0xf5) return 0;
  // Every byte after the first must have the form 10xxxxxx, which the mask c0 tests.
  for (std::size_t k = 1; k < length; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return 0;
  // The length is at least 2 by now, so this byte exists.
  const auto next = static_cast<unsigned char>(text[i + 1]);
  // After e0 a second byte below a0 would be a longer form of a code under U+0800; after ed, one
  // from a0 on would be a surrogate, U+D800 to U+DFFF.
  if (length == 3 && ((c == 0xe0 && next < 0xa0) || (c == 0xed && next >= 0xa0))) return 0;
  // The same for four bytes: f0 with less than 90 stays under U+10000, and f4 with 90 or more
  // passes U+10FFFF, the last code point.
  if (length == 4 && ((c == 0xf0 && next < 0x90) || (c == 0xf4 && next >= 0x90))) return 0;
  return length;
}

// Steps from sequence to sequence and stops at the first byte that begins none; an empty text
// passes.
bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Every byte as two lowercase hex digits: a name exactly as the file system has it.
std::string HexBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    // The cast matters where char is signed: a byte such as e9 would otherwise be a negative
    // index. It gives "e9".
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 0xf];
  }
  return out;
}

// A JSON string. A byte that is not part of UTF-8 (a file name may hold any) is given
// as U+FFFD, the replacement character, so the report stays valid JSON; the name's
// bytes themselves are given beside it (see JsonItem), so two names never read alike.
std::string Json(std::string_view text) {
  std::string out = "\"";
  const auto escaped = [&out](unsigned value) {
    // Holds the backslash, the u, four digits and the closing zero, 7 bytes, for values up to
    // ffff.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", value);
    out += buffer;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      escaped(c);
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // A whole, shortest-form UTF-8 sequence is copied; any other byte is replaced.
    if (const std::size_t length = Utf8SequenceAt(text, i); length > 0) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      escaped(0xfffd);
      // Moves on by one byte only, so good text after a broken sequence is kept: e2 82 41 gives
      // two replacement characters and then "A".
      ++i;
    }
  }
  return out + "\"";
}

std::string JsonList(const std::vector<std::string>& texts) {
  std::string out = "[";
  for (std::size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + Json(texts[i]);
  return out + "]";
}

const char* OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kConverted:
      return "converted";
    case Outcome::kFailed:
      return "failed";
    case Outcome::kSkipped:
      return "skipped";
    case Outcome::kStopped:
      return "stopped";
  }
  return "failed";
}

// A null result means there is no refusal to name; JsonItem then writes no "cause".
const char* RefusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return nullptr;
    case Refusal::kNotRecording:
      return "not-a-recording";
    case Refusal::kNotRegularFile:
      return "not-a-regular-file";
    case Refusal::kLinkLoop:
      return "link-loop";
    case Refusal::kNoRecordingInFolder:
      return "no-recording-in-folder";
    case Refusal::kOutputExists:
      return "output-exists";
    case Refusal::kAlreadyConverted:
      return "already-converted";
    case Refusal::kOutputTaken:
      return "output-taken";
    case Refusal::kOutputIsRecording:
      return "output-is-recording";
    case Refusal::kRepeatedInJoin:
      return "repeated-in-join";
    case Refusal::kJoinPartUnusable:
      return "join-part-unusable";
  }
  return nullptr;
}

// Takes microseconds and writes a bare JSON number rounded to the millisecond: 1234567 gives
// 1.235.
std::string Seconds(std::int64_t us) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(us) / 1e6);
  return buffer;
}

// Pictures a second to the thousandth, without trailing zeros: 25, 29.97, 23.976.
std::string Rate(double fps) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", fps);
  // For a finite rate the text has a point and three decimals, so taking zeros off the end stops
  // at the point at the latest: "100.000" becomes "100." and then "100", not "1".
  std::string rate = text;
  while (rate.back() == '0') rate.pop_back();
  if (rate.back() == '.') rate.pop_back();
  return rate;
}

// The damaged spots in `recording`, each with where it lies in it and in the MP4.
std::string JsonDamage(const std::vector<core::DamagedSpot>& spots, const std::string& recording) {
  std::string out;
  for (const core::DamagedSpot& spot : spots) {
    // A join's summary holds the spots of all its recordings; each entry lists its own.
    if (spot.recording != recording) continue;
    out += std::string(out.empty() ? "" : ", ") + "{\"kind\": " + Json(DamageKindName(spot.kind)) +
           ", \"byte\": " + std::to_string(spot.offset) + ", \"time\": " + Seconds(spot.timeUs);
    // `count` is written just for the two kinds whose meaning DamageLine takes from it.
    if (spot.kind == core::DamageKind::kBadAudioHead ||
        spot.kind == core::DamageKind::kBeforeFirstRandomAccess)
      out += ", \"count\": " + std::to_string(spot.count);
    out += "}";
  }
  return "[" + out + "]";
}

// One entry for one recording of the report. `part` counts from 0 and is written from 1, and only
// for a join.
std::string JsonItem(const ItemReport& report, const std::string& recording, std::size_t part) {
  std::string out = "    {\"recording\": " + Json(recording);
  if (!IsUtf8(recording)) out += ", \"recordingBytes\": " + Json(HexBytes(recording));
  out += ", \"outcome\": " + Json(OutcomeName(report.outcome));
  if (report.joined) {
    out += ", \"join\": {\"part\": " + std::to_string(part + 1) +
           ", \"of\": " + std::to_string(report.recordings.size()) + "}";
  }
  if (!report.outputs.empty()) {
    out += ", \"outputs\": " + JsonList(report.outputs);
    // One name that is not UTF-8 is enough to give the bytes of all outputs, so both lists have
    // the same length and order.
    if (!std::ranges::all_of(report.outputs, [](const std::string& o) { return IsUtf8(o); })) {
      std::vector<std::string> bytes;
      for (const std::string& output : report.outputs) bytes.push_back(HexBytes(output));
      out += ", \"outputsBytes\": " + JsonList(bytes);
    }
  }
  // The error goes before the refusal: for an output that appeared while converting both are set,
  // and the cause is then the error's.
  if (report.error) {
    out += ", \"cause\": " + Json(CauseName(report.error->cause));
    if (!DetailName(report.error->detail).empty())
      out += ", \"detail\": " + Json(DetailName(report.error->detail));
    if (report.error->atByte) out += ", \"atByte\": " + std::to_string(*report.error->atByte);
  } else if (const char* name = RefusalName(report.refusal))
    out += ", \"cause\": " + Json(name);
  // A stopped item gets no message, as ReportLine is empty for it.
  if (report.outcome != Outcome::kConverted && report.outcome != Outcome::kStopped)
    out += ", \"message\": " + Json(ReportLine(report));
  // Each end is written only if it was given, so a range open at one side shows one key.
  if (report.range.fromUs) out += ", \"from\": " + Seconds(*report.range.fromUs);
  if (report.range.toUs) out += ", \"to\": " + Seconds(*report.range.toUs);
  if (report.outcome == Outcome::kConverted) {
    const core::ConvertSummary& s = report.summary;
    out += ", \"frameRate\": " + Rate(s.frameRate);
    // Extracted streams get the frame rate alone; the other figures are given for an MP4.
    if (!report.extracted) {
      // In a join these figures are those of the whole MP4, repeated in each part's entry, so they
      // must not be added up; only "damage" is per recording. Seconds takes microseconds, hence
      // the factor of 1000: 250 ms becomes 0.250.
      out += ", \"pictures\": " + std::to_string(s.pictures) +
             ", \"sound\": " + (s.audioFrames > 0 ? "true" : "false") +
             ", \"audioFrames\": " + std::to_string(s.audioFrames) +
             ", \"damagedSpots\": " + std::to_string(s.damagedSpots) +
             ", \"damage\": " + JsonDamage(s.damage, recording) +
             ", \"silenceAddedSeconds\": " + Seconds(s.silenceAddedMs * 1000) +
             ", \"picturesLeftOut\": " + std::to_string(s.picturesLeftOut) +
             ", \"recordingShrank\": " + (s.recordingShrank ? "true" : "false");
    }
  }
  return out + "}";
}

}  // namespace

// The list has an entry per recording, not per report: a join of three gives three. The totals are
// the caller's counts and are not worked out from the entries.
std::string JsonReport(const std::vector<ItemReport>& reports, const batch::Counts& counts,
                       bool interrupted) {
  std::string out = "{\n  \"recordings\": [";
  bool first = true;
  for (const ItemReport& told : reports) {
    const ItemReport* report = &told;
    for (std::size_t i = 0; i < report->recordings.size(); ++i) {
      out += (first ? "\n" : ",\n") + JsonItem(*report, report->recordings[i], i);
      first = false;
    }
  }
  // With no entry the list closes on the same line as "[]"; otherwise the bracket gets a line of
  // its own.
  out += first ? "],\n" : "\n  ],\n";
  out += "  \"converted\": " + std::to_string(counts.converted) +
         ",\n  \"failed\": " + std::to_string(counts.failed) +
         ",\n  \"skipped\": " + std::to_string(counts.skipped) +
         ",\n  \"damagedSpots\": " + std::to_string(counts.damagedSpots) +
         ",\n  \"interrupted\": " + (interrupted ? "true" : "false") + "\n}\n";
  return out;
}

}  // namespace mirovex::cli
