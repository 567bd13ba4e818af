#pragma once
// An https server for tests on 127.0.0.1 (a port the system picks), with a certificate made at
// test time, and the keys and signatures of the setup-program checks. It runs in the test's own
// thread: it answers while the code under test waits in an event loop.

#include <QByteArray>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSslServer;
class QTcpSocket;

// A key pair in PEM ("BEGIN PRIVATE KEY", "BEGIN PUBLIC KEY").
struct TestKeyPair {
  std::string PrivatePem;
  std::string PublicPem;
};
// A new EC (P-256) or RSA (2048 bits) key pair.
TestKeyPair MakeTestKeyPair(bool rsa = false);
// The SHA-256 signature of data, as `openssl dgst -sha256 -sign` writes it.
std::vector<uint8_t> SignSha256(const std::string& privatePem, const QByteArray& data);

// A self-signed certificate for 127.0.0.1 (subject alternative name IP:127.0.0.1), made once per
// call, with its key.
struct TestCertificate {
  std::string CertificatePem;
  std::string KeyPem;
};
TestCertificate MakeTestCertificate();

class TlsTestServer {
 public:
  struct Answer {
    int Status = 200;
    QByteArray Body;
    std::string Location;  // for a redirect
    // A streamed body in place of Body when ChunkBytes > 0: ChunkBytes bytes every IntervalMs
    // (0: as fast as the client takes them), at most MaxChunks of them, then the connection is
    // closed. The head announces DeclaredLength, or no length when it is negative.
    int ChunkBytes = 0;
    int IntervalMs = 0;
    int MaxChunks = 0;
    int64_t DeclaredLength = -1;
  };
  // A body of `chunk` bytes every `intervalMs`, announced as `declared` bytes.
  static Answer Trickle(int status, int chunk, int intervalMs, int maxChunks, int64_t declared) {
    Answer answer{status, {}, {}};
    answer.ChunkBytes = chunk;
    answer.IntervalMs = intervalMs;
    answer.MaxChunks = maxChunks;
    answer.DeclaredLength = declared;
    return answer;
  }

  explicit TlsTestServer(const TestCertificate& certificate);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // "https://127.0.0.1:<port>"
  std::string Url() const;
  // The answer to GET path; any other path gets 404.
  void Serve(const std::string& path, Answer answer);
  void Serve(const std::string& path, const QByteArray& body) { Serve(path, Answer{200, body, {}}); }
  // Accept, read the request and never answer.
  void SetSilent(bool silent) { silent_ = silent; }
  // The paths asked for, in order.
  const std::vector<std::string>& Requests() const { return requests_; }

 private:
  void Reply(QTcpSocket* socket, const std::string& path);
  void Stream(QTcpSocket* socket, const struct Answer& answer);

  std::unique_ptr<QSslServer> server_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> requests_;
  bool silent_ = false;
};
