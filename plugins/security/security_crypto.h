// The security plug-in's cryptography over Crypto++, free of the machine:
// keys, ciphertexts and digests travel as hex texts (upper case, no
// separators, written; any case and any separators, read), messages as raw
// bytes. Library failures are thrown as exceptions; the natives catch them.
#pragma once
#include <cstddef>
#include <optional>
#include <string>

namespace sec {

std::string hexEncode(const std::string& bytes);
// Skips every character that is not a hex digit.
std::string hexDecode(const std::string& text);

// 16 random bytes, as hex.
std::string aesKey();
// Hex of a fresh 16-byte IV followed by hex of the AES-CBC ciphertext
// (PKCS #7 padding); the key is 16, 24 or 32 bytes once decoded.
std::string aesEncrypt(const std::string& message, const std::string& keyHex);
// The plain bytes; nullopt when the text decodes to fewer than 16 bytes
// (no IV at all).
std::optional<std::string> aesDecrypt(const std::string& textHex, const std::string& keyHex);

struct KeyPair {
  std::string privateHex;  // DER of a PKCS #8 PrivateKeyInfo
  std::string publicHex;   // DER of an X.509 SubjectPublicKeyInfo
};
// A new key pair of `bits` modulus bits and exponent 17; nullopt when either
// key fails the library's full validation.
std::optional<KeyPair> rsaKeyPair(unsigned bits);
// RSAES-OAEP with SHA-1 and MGF1.
std::string rsaEncrypt(const std::string& message, const std::string& publicHex);
std::string rsaDecrypt(const std::string& cipherHex, const std::string& privateHex);

// Upper-case hex of the digest of n bytes.
std::string md5Hex(const void* bytes, size_t n);
std::string sha256Hex(const void* bytes, size_t n);
std::string sha512Hex(const void* bytes, size_t n);

}  // namespace sec
