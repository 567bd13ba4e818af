#pragma once
// Checking a detached signature of a file, in place of the system's check of a signed
// executable: the publisher is whoever holds the private key of the configured public key.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

struct SignatureCheck {
  bool Verified = false;
  std::string Reason;  // why it did not verify (empty when verified)
};

// Verifies `signature` over the bytes of `file` with SHA-256 and the RSA or EC public key in
// publicKeyPem (a "BEGIN PUBLIC KEY" block). The signature is the form that
// `openssl dgst -sha256 -sign key.pem -out file.sig file` writes: PKCS#1 v1.5 for RSA, DER
// ECDSA for EC. The file is read in pieces, never whole. Never throws.
SignatureCheck VerifyDetachedSignature(const std::filesystem::path& file, const std::vector<uint8_t>& signature,
                                       const std::string& publicKeyPem);

// The reason publicKeyPem cannot serve VerifyDetachedSignature ("" when it can).
std::string PublicKeyProblem(const std::string& publicKeyPem);

}  // namespace platform
