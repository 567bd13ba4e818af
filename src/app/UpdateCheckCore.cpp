/*
 * Checks for a newer release and installs it on request. It fetches a small JSON version document
 * and compares its version with the running one. If the published one is newer and a public key
 * can be read, it asks the user, downloads a detached signature and then the setup program,
 * verifies it and hands it to the desktop to start. RunUpdateCheck fetches and then calls
 * ContinueUpdateCheck, which can also take a fetch made earlier. Questions, downloads and the
 * start go through the callables passed in.
 */
#include "UpdateCheckCore.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "Dialogs.h"
#include "RegularFile.h"
#include "SaveFile.h"
#include "Signature.h"
#include "VelmoraLogger.h"

namespace {

std::optional<int32_t> WholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;  // a quoted number is a string
  const double d = value.toDouble();
  // Accepts only a JSON number that is whole and within 0..2147483647: 3 and 3.0 give 3, while
  // 3.5, -1 and "3" give nothing.
  if (!std::isfinite(d) || d != std::floor(d) || d < 0 || d > 2147483647.0) return std::nullopt;
  return static_cast<int32_t>(d);
}

std::string VersionText(const TProgramVersionNumbers& v) {
  // Writes the parts unpadded, so version 1.2.3 reads "1.2.3", unlike the about box's "V01.02.03".
  return std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." + std::to_string(v.Release);
}

// The public key of the setup program's signature, or the reason there is none.
std::optional<std::string> ReadKey(const std::string& keyFile, std::string& problem) {
  if (keyFile.empty()) {
    problem = "no key is set (setting UpdateKeyFile)";
    return std::nullopt;
  }
  std::string reason;
  std::FILE* in = OpenRegularStream(keyFile, reason);
  if (!in) {
    problem = "the key file " + keyFile + " cannot be read: " + reason;
    return std::nullopt;
  }
  // Reading one byte past the 64 KiB limit tells a file of exactly 64 KiB from a larger one: a
  // larger file fills the buffer and fails the size test.
  std::string pem(64 * 1024 + 1, '\0');
  pem.resize(std::fread(pem.data(), 1, pem.size(), in));
  const bool failed = std::ferror(in) != 0;
  std::fclose(in);
  if (failed || pem.size() > 64 * 1024) {
    problem = "the key file " + keyFile + " cannot be read whole";
    return std::nullopt;
  }
  if (std::string why = platform::PublicKeyProblem(pem); !why.empty()) {
    problem = "the key file " + keyFile + ": " + why;
    return std::nullopt;
  }
  return pem;
}

platform::DownloadOptions SmallOptions(const TUpdateSettings& settings) {
  platform::DownloadOptions small;
  // These small limits serve both the version document and the signature; the setup program gets
  // its own larger ones.
  small.MaxBytes = VersionDocumentMaxBytes;
  small.InactivityTimeoutMs = settings.DocumentTimeoutMs;
  small.OverallTimeoutMs = settings.DocumentDeadlineMs;
  small.ExtraCaFiles = settings.ExtraCaFiles;
  return small;
}

TUpdateOutcome Failed(std::string text, bool afterConsent) {
  TUpdateOutcome outcome;
  outcome.Failure = std::move(text);
  outcome.AfterConsent = afterConsent;
  return outcome;
}

}  // namespace

std::optional<TVersionDocument> ParseVersionDocument(std::string_view text) {
  // Refuses an oversized text before parsing. The document must be an object whose program entry
  // holds a string "url" and a "version" object with whole numbers "maj", "min" and "release"; any
  // other shape gives nothing.
  if (text.size() > static_cast<size_t>(VersionDocumentMaxBytes)) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument json =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
  if (error.error != QJsonParseError::NoError || !json.isObject()) return std::nullopt;
  const QJsonValue entry = json.object().value("ravelin");
  if (!entry.isObject()) return std::nullopt;
  const QJsonValue url = entry.toObject().value("url");
  const QJsonValue version = entry.toObject().value("version");
  if (!url.isString() || !version.isObject()) return std::nullopt;
  const QJsonObject numbers = version.toObject();
  const auto major = WholeNumber(numbers.value("maj"));
  const auto minor = WholeNumber(numbers.value("min"));
  const auto release = WholeNumber(numbers.value("release"));
  if (!major || !minor || !release) return std::nullopt;
  TVersionDocument document;
  document.Url = url.toString().toStdString();
  document.Version = {*major, *minor, *release};
  return document;
}

bool IsNewer(const TProgramVersionNumbers& document, const TProgramVersionNumbers& own) {
  // Compares part by part from the major one: 1.10.0 is newer than 1.9.5, and an equal version is
  // not newer.
  if (document.Major != own.Major) return document.Major > own.Major;
  if (document.Minor != own.Minor) return document.Minor > own.Minor;
  return document.Release > own.Release;
}

std::string SetupFileName(const std::string& url) {
  // Takes the path fully encoded, so an escaped byte keeps its '%'. That character is not allowed
  // and yields DefaultSetupName, and an address ending in '/' gives an empty segment and the
  // default too.
  const QString path = QUrl(QString::fromStdString(url)).path(QUrl::FullyEncoded);
  const std::string segment = path.mid(path.lastIndexOf('/') + 1).toStdString();
  if (segment.empty() || segment == "." || segment == ".." || segment.size() > 255) return DefaultSetupName;
  // Only letters, digits, '.', '_' and '-' pass, so the name cannot carry a path separator out of
  // the updates folder.
  for (const char c : segment) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '_' || c == '-';
    if (!plain) return DefaultSetupName;
  }
  return segment;
}

std::string TUpdateOutcome::MenuMessage() const {
  // A failure comes first. Otherwise a newer version leaves nothing to say, and no newer version
  // gives the up-to-date text.
  if (!Failure.empty()) return Failure;
  return Result ? std::string() : std::string(UpToDateText);
}

std::string DownloadFailureText(const platform::DownloadResult& result) {
  using platform::DownloadFailure;
  // Every failure not listed, cancellation included, falls to the default with the download's own
  // error text.
  switch (result.Failure) {
    case DownloadFailure::None: return {};
    case DownloadFailure::BadAddress:
    case DownloadFailure::Http: return InvalidUrlText;
    case DownloadFailure::TooLarge: return TooLargeText;
    default: return "Other error: " + result.ErrorText + "\nAre you connected to internet?";
  }
}

TVersionFetch FetchVersionDocument(const TUpdateSettings& settings, const TUpdateDownload& download) {
  TVersionFetch fetch;
  if (settings.Server.empty()) {
    VelmoraLogger::info() << "Update check: no update server is set" << std::endl;
    fetch.Outcome = Failed(NoServerText, false);
    return fetch;
  }
  std::string server = settings.Server;
  while (!server.empty() && server.back() == '/') server.pop_back();
  const std::string documentUrl = server + VersionDocumentPath;
  VelmoraLogger::info() << "Update check: " << documentUrl << std::endl;
  const platform::DownloadResult fetched = download(documentUrl, SmallOptions(settings), {});
  if (!fetched.ok()) {
    VelmoraLogger::error() << "Update check: " << documentUrl << ": " << fetched.ErrorText << std::endl;
    fetch.Outcome = Failed(DownloadFailureText(fetched), false);
    return fetch;
  }
  // On success Outcome keeps its default and only Document is set; ContinueUpdateCheck tells the
  // two cases apart by Document alone.
  fetch.Document = ParseVersionDocument(fetched.Body);
  if (!fetch.Document) {
    VelmoraLogger::error() << "Update check: the version document of " << documentUrl << " is not valid"
                           << std::endl;
    fetch.Outcome = Failed(InvalidDocumentText, false);
  }
  return fetch;
}

TUpdateOutcome RunUpdateCheck(const TUpdateSettings& settings, const TProgramVersionNumbers& own,
                              const TUpdateQuestion& question, const TUpdateStart& start,
                              const TUpdateDownload& download, const TUpdateDownload& setupDownload) {
  return ContinueUpdateCheck(settings, own, FetchVersionDocument(settings, download), question, start, download,
                             setupDownload);
}

TUpdateOutcome ContinueUpdateCheck(const TUpdateSettings& settings, const TProgramVersionNumbers& own,
                                   const TVersionFetch& fetch, const TUpdateQuestion& question,
                                   const TUpdateStart& start, const TUpdateDownload& download,
                                   const TUpdateDownload& setupDownload) {
  // A fetch without a document already carries its failure.
  if (!fetch.Document) return fetch.Outcome;
  const TVersionDocument* document = &*fetch.Document;
  const std::string version = VersionText(document->Version);
  VelmoraLogger::info() << "Update check: published " << version << ", running " << VersionText(own) << std::endl;
  // A version that is not newer ends with a default outcome: no failure and nothing started.
  if (!IsNewer(document->Version, own)) return {};

  TUpdateOutcome outcome;
  outcome.Result = true;
  const std::string& url = document->Url;
  // The published address is checked before the user is asked anything. A refused address returns
  // a failure rather than the outcome marked as newer.
  if (std::string problem = platform::HttpsAddressProblem(url); !problem.empty()) {
    VelmoraLogger::error() << "Update check: setup program refused, " << problem << ": " << url << std::endl;
    return Failed(InvalidUrlText, false);
  }
  const std::string caption = "Version available : " + version;

  // Without a key nothing can be verified: the user is pointed to the address instead.
  std::string keyProblem;
  // Without a usable key the user only sees the address, and the result still reports a newer
  // version.
  const std::optional<std::string> key = ReadKey(settings.KeyFile, keyProblem);
  if (!key) {
    VelmoraLogger::warning() << "Update check: " << keyProblem << "; nothing is downloaded" << std::endl;
    question("New version is available.\nDownload it from:\n" + url, caption,
             unsigned{platform::MB_OK} | platform::MB_ICONINFORMATION);
    return outcome;
  }

  const int answer = question("New version is available.\nWould you download it ?", caption,
                              unsigned{platform::MB_YESNO} | platform::MB_ICONQUESTION);
  // Any other answer ends with a newer version reported and nothing downloaded.
  if (answer != platform::IDYES && answer != platform::IDOK) return outcome;

  // The signature first: without one the setup program is not worth downloading.
  const std::string signatureUrl = url + ".sig";
  // From here on every failure is marked as coming after the user's consent.
  const platform::DownloadResult signature = download(signatureUrl, SmallOptions(settings), {});
  if (!signature.ok()) {
    VelmoraLogger::error() << "Update check: " << signatureUrl << ": " << signature.ErrorText << std::endl;
    return Failed(DownloadFailureText(signature), true);
  }

  const std::filesystem::path target = settings.UpdatesFolder / SetupFileName(url);
  try {
    std::error_code ec;
    std::filesystem::create_directories(settings.UpdatesFolder, ec);
    // Committed only once it verifies: an unverified download leaves nothing behind.
    SaveFile file(target);
    platform::DownloadOptions large;
    large.MaxBytes = SetupProgramMaxBytes;
    large.InactivityTimeoutMs = settings.SetupTimeoutMs;
    large.OverallTimeoutMs = settings.SetupDeadlineMs;
    large.ExtraCaFiles = settings.ExtraCaFiles;
    // An empty setupDownload falls back to the download used for the small files.
    const TUpdateDownload& fetchSetup = setupDownload ? setupDownload : download;
    const platform::DownloadResult setup =
        fetchSetup(url, large, [&file](const char* data, size_t size) { file.write(data, size); });
    // A cancelled download is not a failure: the outcome still says a newer version exists.
    if (setup.Failure == platform::DownloadFailure::Cancelled) {
      VelmoraLogger::info() << "Update check: the download of " << url << " was cancelled" << std::endl;
      return outcome;
    }
    if (setup.Failure == platform::DownloadFailure::Sink) {
      VelmoraLogger::error() << "Update check: " << target.string() << ": " << setup.ErrorText << std::endl;
      // A Sink failure means the chunk could not be written to the file, so it is reported as not
      // saved rather than as a network error.
      return Failed(NotSavedText + setup.ErrorText, true);
    }
    if (!setup.ok()) {
      VelmoraLogger::error() << "Update check: " << url << ": " << setup.ErrorText << std::endl;
      return Failed(DownloadFailureText(setup), true);
    }
    const std::vector<uint8_t> signatureBytes(signature.Body.begin(), signature.Body.end());
    // Verification reads the temporary file before commit, so the target name appears only for a
    // setup program that passed.
    const platform::SignatureCheck check =
        platform::VerifyDetachedSignature(file.temporaryPath(), signatureBytes, *key);
    if (!check.Verified) {
      VelmoraLogger::error() << "Update check: " << url << " failed the signature check: " << check.Reason
                             << std::endl;
      return Failed("The setup program " + url + " did not pass the signature check and was not started.", true);
    }
    file.commit();
  } catch (const std::exception& e) {
    // Only the file here can fail: its folder, its creation, its flush or its rename.
    VelmoraLogger::error() << "Update check: " << target.string() << ": " << e.what() << std::endl;
    return Failed(NotSavedText + std::string(e.what()), true);
  }

  VelmoraLogger::info() << "Update check: " << target.string() << " verified, started" << std::endl;
  // If the desktop cannot open the file, the check ends in a failure after consent, while the
  // verified file stays saved.
  if (!start(target)) {
    VelmoraLogger::error() << "Update check: the desktop could not open " << target.string() << std::endl;
    return Failed("The setup program " + target.string() + " could not be started.", true);
  }
  outcome.Started = target;
  return outcome;
}
