/*
 * Makes test keys, signatures and a self-signed certificate with OpenSSL, and runs a Qt TLS server
 * on a local port that answers GET requests from a table of paths. Keys and certificates are
 * produced in memory and returned as PEM text through memory BIOs. The server gathers each
 * connection's bytes until a blank line ends the head and records the path of the request line.
 * Unless it is silent, it then answers from answers_: either a fixed body with its length or a
 * body streamed in chunks by a timer owned by the socket.
 */
#include "TlsTestServer.h"

#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTimer>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace {

// As the download does (UrlDownload.cpp): no clean-up of OpenSSL at exit while Qt's network
// thread may still be freeing its state.
void KeepOpenSslAtExit() { OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr); }

// Takes ownership of bio: its memory content is copied into the string and bio is freed, so
// callers must not use it afterwards.
std::string BioText(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<size_t>(size));
  BIO_free(bio);
  return text;
}

std::string PrivatePem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return BioText(bio);
}

std::string PublicPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PUBKEY(bio, key);
  return BioText(bio);
}

EVP_PKEY* NewKey(bool rsa) {
  KeepOpenSslAtExit();
  EVP_PKEY* key = rsa ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{2048})
                      : EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  if (!key) throw std::runtime_error("key generation failed");
  return key;
}

void AddExtension(X509* certificate, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Issuer and subject are the same certificate, since it signs itself.
  X509V3_set_ctx(&ctx, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!extension) throw std::runtime_error("certificate extension failed");
  // The certificate keeps its own copy, so this one is freed.
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

}  // namespace

TestKeyPair MakeTestKeyPair(bool rsa) {
  EVP_PKEY* key = NewKey(rsa);
  TestKeyPair pair{PrivatePem(key), PublicPem(key)};
  EVP_PKEY_free(key);
  return pair;
}

std::vector<uint8_t> SignSha256(const std::string& privatePem, const QByteArray& data) {
  KeepOpenSslAtExit();
  // A read-only memory BIO over the string, freed once the key has been parsed.
  BIO* bio = BIO_new_mem_buf(privatePem.data(), static_cast<int>(privatePem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  if (!key) throw std::runtime_error("not a private key");
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  size_t size = 0;
  std::vector<uint8_t> signature;
  if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestSignUpdate(ctx, data.constData(), static_cast<size_t>(data.size())) == 1 &&
      EVP_DigestSignFinal(ctx, nullptr, &size) == 1) {
    signature.resize(size);
    if (EVP_DigestSignFinal(ctx, signature.data(), &size) == 1)
      signature.resize(size);
    else
      signature.clear();
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  // Any failed step leaves signature empty, so one check covers them all, after the key and
  // context are freed.
  if (signature.empty()) throw std::runtime_error("signing failed");
  return signature;
}

TestCertificate MakeTestCertificate() {
  EVP_PKEY* key = NewKey(false);
  X509* certificate = X509_new();
  // Version value 2 is X.509 version 3, which the extensions below need.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  // Valid from an hour ago until a day ahead, in seconds from now.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                             0);
  X509_set_issuer_name(certificate, name);
  AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(certificate, NID_subject_alt_name, "IP:127.0.0.1");
  X509_sign(certificate, key, EVP_sha256());
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  TestCertificate made{BioText(bio), PrivatePem(key)};
  X509_free(certificate);
  EVP_PKEY_free(key);
  return made;
}

TlsTestServer::TlsTestServer(const TestCertificate& certificate) : server_(std::make_unique<QSslServer>()) {
  KeepOpenSslAtExit();
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(QSslCertificate(QByteArray::fromStdString(certificate.CertificatePem)));
  // Read as an EC key, as MakeTestCertificate makes.
  configuration.setPrivateKey(QSslKey(QByteArray::fromStdString(certificate.KeyPem), QSsl::Ec));
  // The server asks no certificate of the client.
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_->setSslConfiguration(configuration);
  // Port 0 lets the system pick a free port, which Url reads back from serverPort.
  if (!server_->listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the test server cannot listen");
  QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
    // Each signal drains every connection waiting at that moment.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      // One buffer per connection, because a request head can arrive over several reads.
      auto request = std::make_shared<QByteArray>();
      // The socket deletes itself once disconnected, and the handlers connected with it as context
      // go with it.
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
        request->append(socket->readAll());
        const qsizetype end = request->indexOf("\r\n\r\n");
        if (end < 0) return;
        // The second word of the request line is the path: "GET /a HTTP/1.1" gives "/a"; a line of
        // fewer words records an empty path.
        const QList<QByteArray> first = request->left(request->indexOf("\r\n")).split(' ');
        const std::string path = first.size() >= 2 ? first[1].toStdString() : std::string();
        // Cleared, dropping any bytes past the head, so a later request on the connection is
        // parsed from its start.
        request->clear();
        requests_.push_back(path);
        if (!silent_) Reply(socket, path);
      });
    }
  });
}

TlsTestServer::~TlsTestServer() = default;

std::string TlsTestServer::Url() const { return "https://127.0.0.1:" + std::to_string(server_->serverPort()); }

// A later Serve of the same path replaces the earlier answer.
void TlsTestServer::Serve(const std::string& path, struct Answer answer) { answers_[path] = std::move(answer); }

void TlsTestServer::Reply(QTcpSocket* socket, const std::string& path) {
  const auto found = answers_.find(path);
  // A path never served gets status 404 with the body "not found".
  const struct Answer answer = found != answers_.end() ? found->second : TlsTestServer::Answer{404, "not found", {}};
  if (answer.ChunkBytes > 0) {
    Stream(socket, answer);
    return;
  }
  QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.Status) + " X\r\n";
  if (!answer.Location.empty()) head += "Location: " + QByteArray::fromStdString(answer.Location) + "\r\n";
  // "Connection: close" and the disconnect after the write limit each connection to one answer.
  head += "Content-Length: " + QByteArray::number(answer.Body.size()) + "\r\nConnection: close\r\n\r\n";
  socket->write(head + answer.Body);
  socket->disconnectFromHost();
}

void TlsTestServer::Stream(QTcpSocket* socket, const struct Answer& answer) {
  QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.Status) + " X\r\n";
  // A negative DeclaredLength sends no Content-Length, so the body ends only when the connection
  // closes; a declared length need not match the bytes sent.
  if (answer.DeclaredLength >= 0) head += "Content-Length: " + QByteArray::number(answer.DeclaredLength) + "\r\n";
  head += "Connection: close\r\n\r\n";
  socket->write(head);
  // Bounded by MaxChunks; the timer goes with the socket.
  auto* timer = new QTimer(socket);
  auto sent = std::make_shared<int>(0);
  const QByteArray chunk(answer.ChunkBytes, 'c');
  const int maxChunks = answer.MaxChunks;
  // Each tick writes one chunk, unless the socket has left the connected state, which stops the
  // timer instead.
  QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent, chunk, maxChunks] {
    if (socket->state() != QAbstractSocket::ConnectedState) {
      timer->stop();
      return;
    }
    if (socket->bytesToWrite() > 4 * chunk.size()) return;  // a client that does not read
    socket->write(chunk);
    // With MaxChunks 3: one chunk goes out below, a tick sends the second and the next tick sends
    // the third, then stops and disconnects.
    if (++*sent >= maxChunks) {
      timer->stop();
      socket->disconnectFromHost();
    }
  });
  // The first chunk goes out at once; with IntervalMs 0 the timer fires whenever the event loop is
  // idle.
  socket->write(chunk);
  ++*sent;
  timer->start(answer.IntervalMs);
}
