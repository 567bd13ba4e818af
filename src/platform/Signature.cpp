/*
 * Checks a detached SHA-256 signature over a file against a public key given as PEM text, and
 * reports a reason for each failure instead of throwing. ReadKey parses and vets the key for both
 * PublicKeyProblem and VerifyDetachedSignature, so a bad key is described the same way in both.
 * The file is streamed through an EVP digest-verify context and finished against the signature
 * bytes.
 */
#include "Signature.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>

#include "RegularFile.h"

namespace platform {

namespace {

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;

// Takes the oldest queued OpenSSL error, empties the queue and appends the error's text in
// parentheses; with an empty queue only `what` comes back.
std::string OpenSslError(const std::string& what) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return what;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return what + " (" + text + ")";
}

PkeyPtr ReadKey(const std::string& pem, std::string& problem) {
  // Clears the queue so that an error left by earlier work is not reported as this key's.
  ERR_clear_error();
  // The 1 MiB cap (1u << 20 = 1,048,576 bytes) also keeps the size within the int that
  // BIO_new_mem_buf takes.
  if (pem.empty() || pem.size() > 1u << 20) {
    problem = "no public key";
    return nullptr;
  }
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (!bio) {
    problem = OpenSslError("out of memory");
    return nullptr;
  }
  PkeyPtr key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  if (!key) {
    problem = OpenSslError("not a PEM public key");
    return nullptr;
  }
  // Only RSA and EC base types pass; an Ed25519 key, for example, parses but is refused here.
  const int type = EVP_PKEY_get_base_id(key.get());
  if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC) {
    problem = "the public key is neither RSA nor EC";
    return nullptr;
  }
  return key;
}

}  // namespace

std::string PublicKeyProblem(const std::string& publicKeyPem) {
  std::string problem;
  // The key is parsed and dropped; only the problem text is kept, empty when ReadKey succeeded.
  ReadKey(publicKeyPem, problem);
  return problem;
}

SignatureCheck VerifyDetachedSignature(const std::filesystem::path& file, const std::vector<uint8_t>& signature,
                                       const std::string& publicKeyPem) {
  SignatureCheck check;
  PkeyPtr key = ReadKey(publicKeyPem, check.Reason);
  if (!key) return check;
  if (signature.empty()) {
    check.Reason = "the signature is empty";
    return check;
  }
  std::string reason;
  // The stream is closed by fclose on every return path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(OpenRegularStream(file, reason), &std::fclose);
  if (!in) {
    check.Reason = "cannot read " + file.string() + ": " + reason;
    return check;
  }
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) {
    check.Reason = OpenSslError("the check could not be prepared");
    return check;
  }
  std::vector<char> buffer(1 << 16);
  // fread gives 0 both at end of file and on error; ferror below tells them apart. A 150,000-byte
  // file goes in pieces of 65,536, 65,536 and 18,928 bytes.
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in.get())) > 0;) {
    if (EVP_DigestVerifyUpdate(ctx.get(), buffer.data(), n) != 1) {
      check.Reason = OpenSslError("the file could not be digested");
      return check;
    }
  }
  if (std::ferror(in.get())) {
    check.Reason = "read error in " + file.string();
    return check;
  }
  // 1 means a match, 0 a mismatch, and a negative value a malformed signature or another failure;
  // only 1 sets Verified.
  const int verified = EVP_DigestVerifyFinal(ctx.get(), signature.data(), signature.size());
  if (verified == 1) {
    check.Verified = true;
  } else {
    check.Reason = OpenSslError(verified == 0 ? "the signature does not match the file and the key"
                                              : "the signature is not valid");
  }
  // Empties the queue on the success path too, so the next call starts with none.
  ERR_clear_error();
  return check;
}

}  // namespace platform
