/*
 * Runs the update check from the command line, with message boxes and the start of the setup
 * program replaced by callbacks that record them, then prints what was recorded.
 * RunUpdateCheckTool parses the options into update settings and the own version, and makes a Qt
 * application object when none exists. It then calls RunUpdateCheck with the box callback, the
 * start callback and platform::UrlDownload. Afterwards the queued log messages are drained to the
 * error stream, and the result, the setup paths and the box texts are written to the output stream
 * in that order.
 */
#include "UpdateCheckTool.h"

#include <QCoreApplication>
#include <charconv>
#include <memory>
#include <string>
#include <vector>

#include "Dialogs.h"
#include "UpdateCheckCore.h"
#include "UrlDownload.h"
#include "VelmoraLogger.h"

namespace {

constexpr const char* Usage =
    "usage: updatecheck --server URL --own MAJ.MIN.REL --dest DIR [--key FILE] [--ca FILE]\n"
    "                   [--answer yes|no] [--timeout-ms N]\n";

// Accepts only a non-negative decimal that fills the whole text: "7" passes, while "-1", "7a", ""
// and values beyond int32_t fail. For "-1", value already holds -1 when false is returned.
bool ParseNumber(const std::string& text, int32_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool ParseVersion(const std::string& text, TProgramVersionNumbers& version) {
  const size_t a = text.find('.');
  const size_t b = a == std::string::npos ? a : text.find('.', a + 1);
  if (b == std::string::npos) return false;
  return ParseNumber(text.substr(0, a), version.Major) && ParseNumber(text.substr(a + 1, b - a - 1), version.Minor) &&
         ParseNumber(text.substr(b + 1), version.Release);
}

// Only '\n' is escaped, so each box text stays on one output line; a '\r' is written unchanged.
std::string OneLine(const std::string& text) {
  std::string line;
  for (const char c : text) {
    if (c == '\n')
      line += "\\n";
    else
      line += c;
  }
  return line;
}

}  // namespace

int RunUpdateCheckTool(int argc, const char* const* argv, FILE* out, FILE* err) {
  TUpdateSettings settings;
  TProgramVersionNumbers own;
  bool haveServer = false, haveOwn = false, answerYes = true;
  // Arguments are taken strictly in option-value pairs. A repeated option replaces its earlier
  // value, except --ca, which adds one more certificate file each time.
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(err, "%s needs a value\n%s", option.c_str(), Usage);
      return 2;
    }
    const std::string value = argv[++i];
    if (option == "--server") {
      settings.Server = value;
      haveServer = true;
    } else if (option == "--own") {
      haveOwn = ParseVersion(value, own);
      if (!haveOwn) {
        std::fprintf(err, "--own: not MAJ.MIN.REL: %s\n%s", value.c_str(), Usage);
        return 2;
      }
    } else if (option == "--dest") {
      settings.UpdatesFolder = value;
    } else if (option == "--key") {
      settings.KeyFile = value;
    } else if (option == "--ca") {
      settings.ExtraCaFiles.push_back(value);
    } else if (option == "--answer") {
      if (value != "yes" && value != "no") {
        std::fprintf(err, "--answer: yes or no, not %s\n%s", value.c_str(), Usage);
        return 2;
      }
      answerYes = value == "yes";
    } else if (option == "--timeout-ms") {
      int32_t ms = 0;
      // Zero is refused on top of ParseNumber's non-negative rule, so a time-out is at least 1 ms.
      if (!ParseNumber(value, ms) || ms == 0) {
        std::fprintf(err, "--timeout-ms: not a positive whole number: %s\n%s", value.c_str(), Usage);
        return 2;
      }
      settings.DocumentTimeoutMs = settings.SetupTimeoutMs = ms;
    } else {
      std::fprintf(err, "unknown option %s\n%s", option.c_str(), Usage);
      return 2;
    }
  }
  if (!haveServer || !haveOwn || settings.UpdatesFolder.empty()) {
    std::fprintf(err, "--server, --own and --dest are needed\n%s", Usage);
    return 2;
  }

  // Held in a unique_ptr so an application made here is destroyed on return; an existing
  // application is used as it is.
  std::unique_ptr<QCoreApplication> app;
  int appArgc = 1;
  char appName[] = "updatecheck";
  char* appArgv[] = {appName, nullptr};
  if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(appArgc, appArgv);

  std::vector<std::string> boxes, started;
  const TUpdateOutcome outcome = RunUpdateCheck(
      settings, own,
      [&](const std::string& text, const std::string&, unsigned flags) {
        // The low four bits select the button set. An OK-only box is recorded and acknowledged,
        // and any other set is treated as a question and answered by --answer.
        if ((flags & 0x0F) == platform::MB_OK) {
          boxes.push_back(text);
          return int{platform::IDOK};
        }
        return int{answerYes ? platform::IDYES : platform::IDNO};
      },
      [&](const std::filesystem::path& file) {
        // Records the setup program instead of starting it and reports the start as successful.
        started.push_back(file.string());
        return true;
      },
      platform::UrlDownload);

  VelmoraLogger& logger = VelmoraLogger::getInstance();
  // Drains the queued log messages, cutting trailing line breaks and skipping empty texts, so each
  // message prints as one "severity : text" line.
  while (VelmoraLogger::hasMessages()) {
    const VelmoraLogger::LogMessage m = logger.popMessage();
    std::string text = m.text;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty()) std::fprintf(err, "%s : %s\n", VelmoraLogger::severityName(m.severity).c_str(), text.c_str());
  }

  std::fprintf(out, "result %d\n", outcome.Result ? 1 : 0);
  for (const std::string& file : started) std::fprintf(out, "setup %s\n", file.c_str());
  for (const std::string& text : boxes) std::fprintf(out, "message %s\n", OneLine(text).c_str());
  if (const std::string text = outcome.MenuMessage(); !text.empty())
    std::fprintf(out, "message %s\n", OneLine(text).c_str());
  std::fflush(out);
  // Returns 0 whatever the check's outcome, which appears only in the printed result line.
  return 0;
}
