// The https download against servers of the test's own on 127.0.0.1: what arrives, what is
// refused before any request, limits, time-outs and certificate checks.

#include "UrlDownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>

#include "QtTestApplication.h"
#include "TempDir.h"
#include "TlsTestServer.h"

using platform::DownloadFailure;
using platform::DownloadOptions;
using platform::UrlDownload;

namespace {

// Trusts a certificate written to a CA file for each test; the certificate itself is made once for
// the suite.
struct UrlDownloadTest : ::testing::Test {
  static void SetUpTestSuite() { certificate = new TestCertificate(MakeTestCertificate()); }
  static void TearDownTestSuite() { delete certificate; }
  static TestCertificate* certificate;

  TempDir dir;
  std::string caFile;
  void SetUp() override {
    caFile = (dir / "ca.pem").string();
    std::ofstream(caFile) << certificate->CertificatePem;
  }
  // Builds options for one download that add the test certificate to the trusted ones, with a cap
  // of 1 << 20 = 1048576 bytes and a 5000 ms inactivity time-out unless a case asks for others.
  DownloadOptions Trusting(int64_t maxBytes = 1 << 20, int timeoutMs = 5000) const {
    DownloadOptions options;
    options.MaxBytes = maxBytes;
    options.InactivityTimeoutMs = timeoutMs;
    options.ExtraCaFiles = {caFile};
    return options;
  }
};
TestCertificate* UrlDownloadTest::certificate = nullptr;

// Gives a plain server the time to see a connection that might have been made.
void Settle() {
  // Pumps the event loop for 200 ms in 20 ms slices, so that a connection that was made reaches
  // the QTcpServer before the test asks for it.
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST_F(UrlDownloadTest, FetchesIntoMemoryOrSink) {
  TlsTestServer server(*certificate);
  QByteArray body(100000, 'a');
  // The last byte differs from the rest, so a body cut short or padded by one byte cannot match.
  body[99999] = 'z';
  server.Serve("/file", body);

  const auto memory = UrlDownload(server.Url() + "/file", Trusting());
  ASSERT_TRUE(memory.ok()) << memory.ErrorText;
  EXPECT_EQ(memory.HttpStatus, 200);
  EXPECT_EQ(memory.Body, body.toStdString());

  std::string sunk;
  const auto sinked =
      UrlDownload(server.Url() + "/file", Trusting(), [&](const char* d, size_t n) { sunk.append(d, n); });
  ASSERT_TRUE(sinked.ok()) << sinked.ErrorText;
  EXPECT_EQ(sunk, body.toStdString());
  // With a sink, every byte goes to it and Body stays empty.
  EXPECT_TRUE(sinked.Body.empty());
}

TEST_F(UrlDownloadTest, ErrorStatusesAndSizeLimit) {
  TlsTestServer server(*certificate);
  server.Serve("/hundred", QByteArray(100, 'x'));
  server.Serve("/broken", TlsTestServer::Answer{500, "oops", {}});
  // A body of exactly MaxBytes passes, and one byte over fails as TooLarge while HttpStatus still
  // reports 200. An error status takes precedence over the size limit, so the four-byte "oops"
  // under a limit of 2 still ends as Http with 500.
  struct Case {
    const char* path;
    int64_t maxBytes;
    DownloadFailure failure;
    int status;
  } cases[] = {
      {"/hundred", 100, DownloadFailure::None, 200},
      {"/hundred", 99, DownloadFailure::TooLarge, 200},
      {"/missing", 1000, DownloadFailure::Http, 404},
      {"/broken", 1000, DownloadFailure::Http, 500},
      {"/broken", 2, DownloadFailure::Http, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + std::string(" max ") + std::to_string(c.maxBytes));
    const auto result = UrlDownload(server.Url() + c.path, Trusting(c.maxBytes));
    EXPECT_EQ(result.Failure, c.failure) << result.ErrorText;
    EXPECT_EQ(result.HttpStatus, c.status);
    if (!result.ok()) {
      // A failed download never hands back a partial body.
      EXPECT_TRUE(result.Body.empty());
    }
  }
}

// Servers that never end: an error status with an endless body, and a body that trickles in too
// slowly for the inactivity time-out to see. Each request ends by its own limits.
TEST_F(UrlDownloadTest, EndlessBodiesEndAtTheLimitOrTheDeadline) {
  TlsTestServer server(*certificate);
  // The error body runs past the 64 KiB (65536-byte) cap set below, and that cap, not the 60000 ms
  // deadline, must end the request.
  server.Serve("/endless-404", TlsTestServer::Trickle(404, 16384, 0, 4096, -1));
  // In the argument order of the /setup server below, this server sends 10 bytes every 100 ms. No
  // gap nears the 5000 ms inactivity time-out, so only the 700 ms deadline can end the request,
  // about 70 bytes in.
  server.Serve("/trickle", TlsTestServer::Trickle(200, 10, 100, 600, 6000));
  struct Case {
    const char* path;
    int deadlineMs;  // the endless body must meet its limit well before its deadline
    DownloadFailure failure;
    const char* text;
  } cases[] = {
      {"/endless-404", 60000, DownloadFailure::Http, "HTTP status 404 with a body of more than 65536 bytes"},
      {"/trickle", 700, DownloadFailure::TimedOut, "time-out, not complete after 700 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    DownloadOptions options = Trusting(64 * 1024, 5000);
    // OverallTimeoutMs bounds the whole request, while InactivityTimeoutMs bounds only the gaps
    // between data.
    options.OverallTimeoutMs = c.deadlineMs;
    const auto result = UrlDownload(server.Url() + c.path, options);
    EXPECT_EQ(result.Failure, c.failure);
    EXPECT_EQ(result.ErrorText, c.text);
    EXPECT_TRUE(result.Body.empty());
  }
}

TEST_F(UrlDownloadTest, ProgressIsReportedAndCancelEndsTheTransfer) {
  TlsTestServer server(*certificate);
  // 2 KB every 2 s of an announced 60 KB.
  server.Serve("/setup", TlsTestServer::Trickle(200, 2048, 2000, 30, 30 * 2048));
  // Progress sets this flag from inside the download the first time any bytes have arrived; the
  // transfer must then stop before the next 2 KB piece, due 2 s later.
  std::atomic<bool> cancel{false};
  std::vector<std::pair<int64_t, int64_t>> progress;
  int64_t atCancel = 0;
  QElapsedTimer sinceCancel;
  DownloadOptions options = Trusting(1 << 20, 10000);
  options.Cancel = &cancel;
  options.Progress = [&](int64_t received, int64_t total) {
    progress.emplace_back(received, total);
    if (received > 0 && !cancel) {
      cancel = true;
      atCancel = received;
      sinceCancel.start();
    }
  };
  std::string sunk;
  const auto result = UrlDownload(server.Url() + "/setup", options, [&](const char* d, size_t n) { sunk.append(d, n); });
  EXPECT_EQ(result.Failure, DownloadFailure::Cancelled);
  // This bound is well under the 2000 ms gap between pieces, so ending must not wait for more
  // data.
  EXPECT_LT(sinceCancel.elapsed(), 1000);
  // Nothing more after the cancel: 2 KB, or 4 KB when the first two came together.
  ASSERT_FALSE(progress.empty());
  // The last report is the one that set cancel, with the announced total 30 * 2048 = 61440.
  EXPECT_EQ(progress.back(), (std::pair<int64_t, int64_t>{atCancel, 30 * 2048}));
  EXPECT_TRUE(atCancel == 2048 || atCancel == 4096) << atCancel;
  // The sink got exactly the bytes reported, and nothing after the cancel.
  EXPECT_EQ(sunk.size(), static_cast<size_t>(atCancel));
}

TEST_F(UrlDownloadTest, OtherSchemesGetNoConnection) {
  QTcpServer plain;
  ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
  const std::string port = std::to_string(plain.serverPort());
  // Plain http, ftp, file, a bare host and port, https with no host, and an empty text are each
  // refused as BadAddress before any connection is made.
  for (const std::string& url : std::vector<std::string>{"http://127.0.0.1:" + port + "/Download/versions.txt",
                                "ftp://127.0.0.1:" + port + "/x", "file:///etc/passwd", "127.0.0.1:" + port,
                                "https:///nohost", ""}) {
    SCOPED_TRACE(url);
    const auto result = UrlDownload(url, Trusting());
    EXPECT_EQ(result.Failure, DownloadFailure::BadAddress);
    EXPECT_FALSE(result.ErrorText.empty());
  }
  Settle();
  // The plain server on a real port shows that no connection was tried.
  EXPECT_FALSE(plain.hasPendingConnections());
}

TEST_F(UrlDownloadTest, RedirectsOnlyToHttps) {
  QTcpServer plain;
  ASSERT_TRUE(plain.listen(QHostAddress::LocalHost, 0));
  TlsTestServer server(*certificate);
  server.Serve("/target", QByteArray("here"));
  // A 302 to another https path of the same server is followed. A 302 to the plain server's http
  // address is refused as BadAddress with "redirect" in the text, and that server again sees no
  // connection.
  server.Serve("/to-https", TlsTestServer::Answer{302, {}, server.Url() + "/target"});
  server.Serve("/to-http",
               TlsTestServer::Answer{302, {}, "http://127.0.0.1:" + std::to_string(plain.serverPort()) + "/target"});

  const auto followed = UrlDownload(server.Url() + "/to-https", Trusting());
  ASSERT_TRUE(followed.ok()) << followed.ErrorText;
  EXPECT_EQ(followed.Body, "here");

  const auto refused = UrlDownload(server.Url() + "/to-http", Trusting());
  EXPECT_EQ(refused.Failure, DownloadFailure::BadAddress);
  EXPECT_NE(refused.ErrorText.find("redirect"), std::string::npos);
  Settle();
  EXPECT_FALSE(plain.hasPendingConnections());
}

TEST_F(UrlDownloadTest, UntrustedServerIsRefusedEvenAfterATrustedRequest) {
  TlsTestServer server(*certificate);
  server.Serve("/file", QByteArray("data"));
  ASSERT_TRUE(UrlDownload(server.Url() + "/file", Trusting()).ok());
  // This request goes to the same server right after a trusted request; without the extra CA it
  // must still fail as Network, so trust from the earlier request does not carry over.
  const auto untrusted = UrlDownload(server.Url() + "/file", DownloadOptions{});
  EXPECT_EQ(untrusted.Failure, DownloadFailure::Network);
  EXPECT_FALSE(untrusted.ErrorText.empty());
  EXPECT_TRUE(untrusted.Body.empty());
}

TEST_F(UrlDownloadTest, SilentServerEndsWithTimeOut) {
  TlsTestServer server(*certificate);
  server.SetSilent(true);
  QElapsedTimer timer;
  timer.start();
  // The time-out leaves a loaded machine (sanitizers, parallel tests) the time to finish the
  // handshake and send the request, so that the silence timed is the server's.
  const auto result = UrlDownload(server.Url() + "/file", Trusting(1000, 2000));
  EXPECT_EQ(result.Failure, DownloadFailure::TimedOut) << result.ErrorText;
  EXPECT_NE(result.ErrorText.find("time-out"), std::string::npos);
  // Far above the 2 s time-out: only a transfer that never ends would pass this.
  EXPECT_LT(timer.elapsed(), 30000);
  // Exactly one request reached the silent server, so the time-out came from its silence and no
  // second request was made.
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(UrlDownloadTest, SinkFailureEndsTheTransfer) {
  TlsTestServer server(*certificate);
  server.Serve("/file", QByteArray(5000, 'b'));
  const auto result = UrlDownload(server.Url() + "/file", Trusting(),
                                  [](const char*, size_t) { throw std::runtime_error("disk full"); });
  EXPECT_EQ(result.Failure, DownloadFailure::Sink);
  // The sink's exception message becomes ErrorText as it is, with Failure set to Sink.
  EXPECT_EQ(result.ErrorText, "disk full");
}

}  // namespace
