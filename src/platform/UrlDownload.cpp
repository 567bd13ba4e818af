#include "UrlDownload.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <mutex>
#include <openssl/crypto.h>

namespace platform {

namespace {

std::mutex g_testCaMutex;
std::vector<std::string> g_testCaFiles;

QUrl ParseUrl(const std::string& url) { return QUrl(QString::fromStdString(url), QUrl::StrictMode); }

std::string UrlProblem(const QUrl& url) {
  if (!url.isValid()) return "the address is not valid";
  if (url.scheme().compare("https", Qt::CaseInsensitive) != 0)
    return "the address is not https (scheme \"" + url.scheme().toStdString() + "\")";
  if (url.host().isEmpty()) return "the address has no host";
  return {};
}

std::string ToText(const QString& text) { return text.toStdString(); }

// Qt's network thread frees its OpenSSL thread state on its way out, possibly after QThread::wait
// has returned. OpenSSL's own clean-up at exit would free the library under that thread, so it
// is left out (the system reclaims the memory). Takes effect when it comes before OpenSSL's
// first use in the process.
void KeepOpenSslAtExit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

}  // namespace

std::string HttpsAddressProblem(const std::string& url) { return UrlProblem(ParseUrl(url)); }

void SetDownloadCaFilesForTesting(std::vector<std::string> files) {
  std::lock_guard lock(g_testCaMutex);
  g_testCaFiles = std::move(files);
}

DownloadResult UrlDownload(const std::string& address, const DownloadOptions& options, const DownloadSink& sink) {
  KeepOpenSslAtExit();
  DownloadResult result;
  const QUrl url = ParseUrl(address);
  if (std::string problem = UrlProblem(url); !problem.empty()) {
    result.Failure = DownloadFailure::BadAddress;
    result.ErrorText = problem + ": " + address;
    return result;
  }

  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  std::vector<std::string> caFiles = options.ExtraCaFiles;
  {
    std::lock_guard lock(g_testCaMutex);
    caFiles.insert(caFiles.end(), g_testCaFiles.begin(), g_testCaFiles.end());
  }
  for (const std::string& file : caFiles) {
    const QList<QSslCertificate> certificates = QSslCertificate::fromPath(QString::fromStdString(file));
    if (certificates.isEmpty()) {
      result.Failure = DownloadFailure::Network;
      result.ErrorText = "no certificate could be read from " + file;
      return result;
    }
    ssl.addCaCertificates(certificates);
  }

  QNetworkRequest request(url);
  request.setSslConfiguration(ssl);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setTransferTimeout(options.InactivityTimeoutMs);

  // A manager of its own: a shared one keeps the outcome of earlier handshakes with the same
  // host, so a server that would now fail the certificate check could still be accepted.
  QNetworkAccessManager manager;
  manager.setCache(nullptr);
  manager.setAutoDeleteReplies(false);
  QNetworkReply* reply = manager.get(request);

  int64_t received = 0;
  bool endedByUs = false;
  auto endWith = [&](DownloadFailure failure, std::string text) {
    if (endedByUs) return;
    endedByUs = true;
    result.Failure = failure;
    result.ErrorText = std::move(text);
    reply->abort();
  };

  QObject::connect(reply, &QNetworkReply::redirected, reply, [&](const QUrl& target) {
    if (std::string problem = UrlProblem(target); !problem.empty())
      endWith(DownloadFailure::BadAddress, "redirect refused, " + problem + ": " + ToText(target.toString()));
    else
      emit reply->redirectAllowed();
  });
  auto consume = [&] {
    if (endedByUs) return;
    const QByteArray chunk = reply->readAll();
    if (chunk.isEmpty()) return;
    received += chunk.size();
    // The body of an error status is not what was asked for: it is dropped, but it counts
    // against the limit all the same.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() >= 400) {
      if (received > options.MaxBytes)
        endWith(DownloadFailure::Http, "HTTP status " + std::to_string(status.toInt()) + " with a body of more than " +
                                           std::to_string(options.MaxBytes) + " bytes");
      return;
    }
    if (received > options.MaxBytes) {
      endWith(DownloadFailure::TooLarge, "more than " + std::to_string(options.MaxBytes) + " bytes");
      return;
    }
    try {
      if (sink)
        sink(chunk.constData(), static_cast<size_t>(chunk.size()));
      else
        result.Body.append(chunk.constData(), static_cast<size_t>(chunk.size()));
    } catch (const std::exception& e) {
      endWith(DownloadFailure::Sink, e.what());
    } catch (...) {
      endWith(DownloadFailure::Sink, "the received data could not be stored");
    }
  };
  QObject::connect(reply, &QNetworkReply::readyRead, reply, consume);
  if (options.Progress) {
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [&](qint64 bytes, qint64 total) {
      const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
      if (!endedByUs && !(status.isValid() && status.toInt() >= 400)) options.Progress(bytes, total);
    });
  }

  // The whole transfer has its deadline, whatever the pace of the data.
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, reply, [&] {
    endWith(DownloadFailure::TimedOut, "time-out, not complete after " + std::to_string(options.OverallTimeoutMs) + " ms");
  });
  deadline.start(std::max(1, options.OverallTimeoutMs));
  QTimer cancelPoll;
  if (options.Cancel) {
    QObject::connect(&cancelPoll, &QTimer::timeout, reply, [&] {
      if (options.Cancel->load()) endWith(DownloadFailure::Cancelled, "cancelled");
    });
    cancelPoll.start(50);
  }

  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  if (reply->error() == QNetworkReply::NoError) consume();

  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid()) result.HttpStatus = status.toInt();
  result.QtError = static_cast<int>(reply->error());
  if (!endedByUs) {
    if (reply->error() == QNetworkReply::OperationCanceledError) {
      // Qt ends a transfer that passed its time-out as "Operation canceled".
      result.Failure = DownloadFailure::TimedOut;
      result.ErrorText = "time-out, no data for " + std::to_string(options.InactivityTimeoutMs) + " ms";
    } else if (result.HttpStatus >= 400) {
      result.Failure = DownloadFailure::Http;
      result.ErrorText = "HTTP status " + std::to_string(result.HttpStatus) + " " +
                         ToText(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    } else if (reply->error() != QNetworkReply::NoError) {
      result.Failure = DownloadFailure::Network;
      result.ErrorText = ToText(reply->errorString());
    } else if (result.HttpStatus != 0 && (result.HttpStatus < 200 || result.HttpStatus >= 300)) {
      // A redirect that was not followed, or another status without a body to use.
      result.Failure = DownloadFailure::Http;
      result.ErrorText = "HTTP status " + std::to_string(result.HttpStatus);
    }
  }
  if (!result.ok()) result.Body.clear();
  delete reply;
  return result;
}

}  // namespace platform
