// Detached SHA-256 signatures with RSA and EC keys: what verifies and every reason it does not.

#include "Signature.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include "TempDir.h"
#include "TlsTestServer.h"

namespace {

// Shares three key pairs across the suite, built once in SetUpTestSuite and freed in
// TearDownTestSuite; each test gets its own TempDir, so files written by one test never meet
// another.
struct SignatureTest : ::testing::Test {
  // other is made with the same argument as ec, so the "another key" case differs from "EC good"
  // only in which key of that kind is given.
  static void SetUpTestSuite() {
    ec = new TestKeyPair(MakeTestKeyPair(false));
    rsa = new TestKeyPair(MakeTestKeyPair(true));
    other = new TestKeyPair(MakeTestKeyPair(false));
  }
  static void TearDownTestSuite() {
    delete ec;
    delete rsa;
    delete other;
  }
  static TestKeyPair *ec, *rsa, *other;
  TempDir dir;
};
TestKeyPair *SignatureTest::ec = nullptr, *SignatureTest::rsa = nullptr, *SignatureTest::other = nullptr;

// Larger than one read of the check, so that the digest runs over several pieces.
QByteArray Content() {
  QByteArray bytes;
  // Each byte is i * 7 + i / 251 cut to a char, so the pattern does not simply repeat every 256
  // bytes; byte 251 holds 1758 modulo 256, that is 222.
  for (int i = 0; i < 200000; ++i) bytes.append(static_cast<char>(i * 7 + i / 251));
  return bytes;
}

std::vector<uint8_t> Bytes(const QByteArray& a) { return {a.begin(), a.end()}; }

TEST_F(SignatureTest, VerifiesOnlyTheSignedFileWithItsKey) {
  const QByteArray content = Content();
  QByteArray altered = content;
  // Flips the lowest bit of the byte at offset 150000, far from the start, so a digest that
  // stopped early would still verify the altered file.
  altered[150000] = static_cast<char>(altered[150000] ^ 1);
  const auto ecSignature = SignSha256(ec->PrivatePem, content);
  const auto rsaSignature = SignSha256(rsa->PrivatePem, content);
  struct Case {
    const char* name;
    QByteArray file;
    std::vector<uint8_t> signature;
    std::string key;
    bool verified;
  } cases[] = {
      {"EC good", content, ecSignature, ec->PublicPem, true},
      {"RSA good", content, rsaSignature, rsa->PublicPem, true},
      {"file altered", altered, ecSignature, ec->PublicPem, false},
      {"RSA file altered", altered, rsaSignature, rsa->PublicPem, false},
      {"another key", content, ecSignature, other->PublicPem, false},
      {"RSA signature, EC key", content, rsaSignature, ec->PublicPem, false},
      {"empty signature", content, {}, ec->PublicPem, false},
      {"garbage signature", content, Bytes("not a signature at all"), ec->PublicPem, false},
      {"truncated signature", content, {ecSignature.begin(), ecSignature.end() - 3}, ec->PublicPem, false},
      {"no key", content, ecSignature, "", false},
      {"garbage key", content, ecSignature, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", false},
      {"private key given", content, ecSignature, ec->PrivatePem, false},
      {"empty file", QByteArray(), SignSha256(ec->PrivatePem, QByteArray()), ec->PublicPem, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case rewrites the same file, so each check reads only that case's content.
    const auto path = dir / "setup.bin";
    WriteBytes(path, Bytes(c.file));
    const platform::SignatureCheck check = platform::VerifyDetachedSignature(path, c.signature, c.key);
    EXPECT_EQ(check.Verified, c.verified) << check.Reason;
    // Reason is empty exactly when the check verifies: every refusal must say why, and a success
    // says nothing.
    EXPECT_EQ(check.Reason.empty(), c.verified);
  }
}

TEST_F(SignatureTest, MissingFileDoesNotVerify) {
  const auto check = platform::VerifyDetachedSignature(dir / "absent", SignSha256(ec->PrivatePem, "x"), ec->PublicPem);
  EXPECT_FALSE(check.Verified);
  // The reason must name the file, here through the "absent" part of its path.
  EXPECT_NE(check.Reason.find("absent"), std::string::npos);
}

TEST_F(SignatureTest, PublicKeyProblem) {
  // An empty result means the key is usable; any text, including the one for an empty input, is
  // the problem found.
  EXPECT_EQ(platform::PublicKeyProblem(ec->PublicPem), "");
  EXPECT_EQ(platform::PublicKeyProblem(rsa->PublicPem), "");
  EXPECT_NE(platform::PublicKeyProblem(""), "");
  EXPECT_NE(platform::PublicKeyProblem("hello"), "");
}

}  // namespace
