/*
 * Reads the command line in two stages: AnswerInfoOptions works on the raw argv, while the other
 * two functions take the list Qt leaves. RecordingArguments and UnknownOptions split that list
 * between them: before a "--", an argument starting with '-' goes to the second and other
 * non-empty ones to the first.
 */
#include "shell/command_line.h"

#include <QDir>
#include <QUrl>
#include <cstring>
#include <string_view>

#ifndef MIROVEX_VERSION
#define MIROVEX_VERSION "unknown"
#endif

namespace {

constexpr const char* kHelpText =
    "Usage: mirovex [OPTION]... [RECORDING]...\n"
    "Opens the Mirovex window, which converts a video recorder's recording (.h264, .h265)\n"
    "to MP4: video copied, audio as AAC. The first RECORDING fills the recording field.\n"
    "\n"
    "  -h, --help      show this text\n"
    "      --version   show the version\n"
    "\n"
    "Qt's own options (-platform NAME, -style NAME, ...) are taken as well.\n"
    "\n"
    "The option file is ./option.ini, else $XDG_CONFIG_HOME/mirovex/option.ini\n"
    "(~/.config/mirovex/option.ini), else the installed default. Its entry\n"
    "  [Option]\n"
    "  Language=0|1|2\n"
    "chooses Russian, Simplified Chinese or English; without it the desktop's locale\n"
    "(LANGUAGE, LC_ALL, LC_MESSAGES, LANG) does. See mirovex(1).\n"
    "For many recordings at once, without a window, use mirovex-convert(1).\n";

}  // namespace

// The first match wins, so "--version --help" prints just the version. The single-dash long forms
// are accepted too.
std::optional<int> AnswerInfoOptions(int argc, const char* const* argv, std::FILE* out) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help" || arg == "-help") {
      std::fputs(kHelpText, out);
      return 0;
    }
    if (arg == "--version" || arg == "-version") {
      std::fprintf(out, "mirovex %s\n", MIROVEX_VERSION);
      return 0;
    }
  }
  return std::nullopt;
}

QStringList RecordingArguments(const QStringList& arguments) {
  QStringList paths;
  bool optionsEnded = false;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    // Only the first "--" is a marker; a second one is taken as a recording's name.
    if (!optionsEnded && arg == QLatin1String("--")) {
      optionsEnded = true;
      continue;
    }
    if (!optionsEnded && arg.startsWith(QLatin1Char('-'))) continue;
    // An empty argument would otherwise resolve to the working folder itself.
    if (arg.isEmpty()) continue;
    const QUrl url(arg);
    const QString path = url.isLocalFile() ? url.toLocalFile() : arg;
    paths << QDir::cleanPath(QDir::current().absoluteFilePath(path));
  }
  return paths;
}

QStringList UnknownOptions(const QStringList& arguments) {
  QStringList unknown;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& arg = arguments[i];
    if (arg == QLatin1String("--")) break;
    if (arg.startsWith(QLatin1Char('-'))) unknown << arg;
  }
  return unknown;
}
