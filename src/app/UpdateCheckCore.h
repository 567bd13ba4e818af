#pragma once
// The update check without windows: the version document the maker's server publishes, the
// comparison with the program's own version, and the whole check (document, question, signed
// setup program, start). The window gives it the question box, the start of the file and the
// download as functions, so the check runs the same from the menu, at start-up, in the
// `updatecheck` tool and in tests.
//
// Version document (JSON; other keys are ignored):
//   { "ravelin": { "url": "<https address of the setup program>",
//                  "version": { "maj": 3, "min": 2, "release": 1 } } }
// "maj", "min" and "release" must be JSON numbers with whole values from 0 to 2^31-1; "url" a
// JSON string.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UrlDownload.h"

struct TProgramVersionNumbers {
  int32_t Major = 0, Minor = 0, Release = 0;
};

struct TVersionDocument {
  std::string Url;  // the setup program of the newest version
  TProgramVersionNumbers Version;
};

// Limits of the version document and of its signature.
inline constexpr int64_t VersionDocumentMaxBytes = 64 * 1024;
inline constexpr int64_t SignatureMaxBytes = 64 * 1024;
// Limit of the setup program: 1 GiB.
inline constexpr int64_t SetupProgramMaxBytes = int64_t{1} << 30;
// The path of the version document on the update server.
inline constexpr const char* VersionDocumentPath = "/Download/versions.txt";
// The setup program's file name when the address gives no usable one.
inline constexpr const char* DefaultSetupName = "SetupRavelin";

// The document in `text`, or nothing when it is not JSON, lacks a key or holds a value of the
// wrong type or range. Text longer than VersionDocumentMaxBytes is refused as well.
std::optional<TVersionDocument> ParseVersionDocument(std::string_view text);

// True when `document` is newer than `own`: a greater major; or the same major and a greater
// minor; or the same major and minor and a greater release.
bool IsNewer(const TProgramVersionNumbers& document, const TProgramVersionNumbers& own);

// The file name of the setup program downloaded from `url`: the address's last path segment
// when it holds only letters, digits, ".", "_" and "-" (and is not "." or ".."), else
// DefaultSetupName.
std::string SetupFileName(const std::string& url);

struct TUpdateSettings {
  std::string Server;                 // "https://host:port"; empty: no check at all
  std::string KeyFile;                // PEM public key of the setup program's signature
  std::filesystem::path UpdatesFolder;  // where the setup program is kept
  int DocumentTimeoutMs = 10000;      // the document and its signature, without data
  int SetupTimeoutMs = 60000;         // the setup program, without data
  int DocumentDeadlineMs = 30000;     // the document and its signature, whole
  int SetupDeadlineMs = 30 * 60000;   // the setup program, whole
  std::vector<std::string> ExtraCaFiles;  // trusted in addition to the system's (tests, tools)
};

// The box of the check: text, caption and MB_ flags of platform/Dialogs.h; returns a MsgResult.
using TUpdateQuestion = std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;
// Hands a verified setup program to the desktop; false when that failed.
using TUpdateStart = std::function<bool(const std::filesystem::path& file)>;
// platform::UrlDownload or a stand-in.
using TUpdateDownload = std::function<platform::DownloadResult(const std::string& url, const platform::DownloadOptions&,
                                                               const platform::DownloadSink&)>;

struct TUpdateOutcome {
  // True when the document names a newer version and nothing failed after the user's consent.
  bool Result = false;
  // Non-empty when the check failed: the text the menu shows in place of its own.
  std::string Failure;
  // The failure came after the user agreed to download: it is shown at start-up too.
  bool AfterConsent = false;
  // The setup program that was handed to the desktop (empty when none).
  std::filesystem::path Started;
  // The text the menu shows: Failure, else "This version is up to date." when Result is false,
  // else nothing.
  std::string MenuMessage() const;
};

// Texts of the check.
inline constexpr const char* UpToDateText = "This version is up to date.";
inline constexpr const char* NoServerText = "No update server is set (setting UpdateServer).";
inline constexpr const char* InvalidDocumentText = "Could not check for updates: the version document is not valid.";
inline constexpr const char* InvalidUrlText = "URL is invalid";
inline constexpr const char* TooLargeText = "Buffer length invalid, or insufficient memory";
// The start of the text when the setup program could not be written here (the reason follows).
inline constexpr const char* NotSavedText = "The setup program could not be saved: ";

// The failure text of a download that did not succeed (InvalidUrlText, TooLargeText or
// "Other error: <reason>\nAre you connected to internet?").
std::string DownloadFailureText(const platform::DownloadResult& result);

// The first part of the check, which needs no window: the document from settings.Server. Either
// Document is set, or Outcome holds what ended the check (a failure, or nothing to do).
struct TVersionFetch {
  std::optional<TVersionDocument> Document;
  TUpdateOutcome Outcome;
};
TVersionFetch FetchVersionDocument(const TUpdateSettings& settings, const TUpdateDownload& download);

// The rest of the check, after a fetch: the comparison with `own`, the question, the signature
// and the setup program (through setupDownload when given, else download), and its start. A
// setup download that ends as Cancelled ends the check as a No would: result true, no message,
// nothing kept.
TUpdateOutcome ContinueUpdateCheck(const TUpdateSettings& settings, const TProgramVersionNumbers& own,
                                   const TVersionFetch& fetch, const TUpdateQuestion& question,
                                   const TUpdateStart& start, const TUpdateDownload& download,
                                   const TUpdateDownload& setupDownload = {});

// Runs the whole check: FetchVersionDocument, then ContinueUpdateCheck. Every step is logged.
// Never throws; what failed is in the outcome.
TUpdateOutcome RunUpdateCheck(const TUpdateSettings& settings, const TProgramVersionNumbers& own,
                              const TUpdateQuestion& question, const TUpdateStart& start,
                              const TUpdateDownload& download, const TUpdateDownload& setupDownload = {});
