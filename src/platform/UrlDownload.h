#pragma once
// Fetching an https address, in place of the system's URL download. Only https is ever asked
// for: any other scheme, given or reached by a redirect, is refused before a request. Nothing is
// cached. The call waits in a local event loop of its own thread (a Qt application object must
// exist): on the application's thread that loop holds back mouse and key input; a long download
// runs on a QThread of its own instead, with Cancel and Progress reaching it from the window.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct DownloadOptions {
  // The body may hold at most this many bytes; more ends the transfer (TooLarge; Http for the
  // body of an error status, which counts as well).
  int64_t MaxBytes = 64 * 1024;
  // The transfer ends when no data arrives for this long (TimedOut).
  int InactivityTimeoutMs = 10000;
  // The transfer ends when it is not complete after this long, however the data trickles in
  // (TimedOut).
  int OverallTimeoutMs = 60000;
  // When set, read every 50 ms: true ends the transfer (Cancelled).
  const std::atomic<bool>* Cancel = nullptr;
  // Called on the downloading thread as the body arrives: bytes so far, and the length the
  // server announced (-1 when it gave none).
  std::function<void(int64_t received, int64_t total)> Progress;
  // PEM files of certificate authorities trusted in addition to the system's (tests and tools).
  std::vector<std::string> ExtraCaFiles;
};

enum class DownloadFailure {
  None,        // the body arrived whole with an HTTP status below 400
  BadAddress,  // not an https address (given or redirected to), or not a valid one
  Http,        // the server answered with a status of 400 or above
  TooLarge,    // the body passed MaxBytes
  TimedOut,    // no data for InactivityTimeoutMs, or not complete after OverallTimeoutMs
  Cancelled,   // Cancel was set
  Sink,        // the sink threw; ErrorText holds its text
  Network,     // anything else Qt reports (no route, refused, TLS ...)
};

struct DownloadResult {
  DownloadFailure Failure = DownloadFailure::None;
  int HttpStatus = 0;       // 0 when no status was received
  int QtError = 0;          // QNetworkReply::NetworkError
  std::string ErrorText;    // Qt's text, or the reason for a refusal, a time-out or a sink failure
  std::string Body;         // the body, when no sink was given
  bool ok() const { return Failure == DownloadFailure::None; }
};

// Receives the body as it arrives; it may throw to end the transfer (the text is kept).
using DownloadSink = std::function<void(const char* data, size_t size)>;

// Fetches url. Without a sink the body is collected in the result. Never throws for a network
// failure: the result says what happened.
DownloadResult UrlDownload(const std::string& url, const DownloadOptions& options, const DownloadSink& sink = {});

// The reason an address is refused ("" when it is an https address with a host).
std::string HttpsAddressProblem(const std::string& url);

// For tests: PEM files of certificate authorities that every download trusts in addition to its
// options' (used by window tests, whose downloads start inside the window's constructor). An
// empty list removes them.
void SetDownloadCaFilesForTesting(std::vector<std::string> files);

}  // namespace platform
