/*
 * Turns byte strings into hex texts and back, and runs AES, RSA and digest operations of Crypto++
 * between the two. Keys and ciphertexts pass through hexDecode on the way in, and results pass
 * through hexEncode on the way out, while messages stay raw. Whatever needs randomness builds its
 * own Pool, so calls share no generator or other changing state. Exceptions of the library pass
 * through to the caller; an empty optional marks the few refusals that are found without one.
 */
#include "plugins/security/security_crypto.h"

// Has to stand before md5.h, which tests it while it is being read.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/md5.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

using namespace CryptoPP;

namespace sec {

// A pool of its own for every call, topped up from the system's source.
namespace {
struct Pool {
  AutoSeededRandomPool rng;
  // The false asks for the system's non-blocking source, and 32 is the number of seed bytes.
  Pool() { rng.Reseed(false, 32); }
};

template <class Hash>
std::string digestHex(const void* bytes, size_t n)
{
  Hash h;
  byte d[Hash::DIGESTSIZE];
  h.CalculateDigest(d, static_cast<const byte*>(bytes), n);
  return hexEncode(std::string(reinterpret_cast<const char*>(d), sizeof d));
}
}  // namespace

// The hex texts are the ones of Crypto++'s HexEncoder (upper case, no
// grouping) and HexDecoder (any case, every other character skipped, a last
// odd digit dropped), written out here: the library's encoders work a bit
// at a time, which costs a tenth of a second per MiB.
std::string hexEncode(const std::string& bytes)
{
  static const char digits[] = "0123456789ABCDEF";
  std::string out(2 * bytes.size(), 0);
  char* o = out.data();
  // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index outside digits.
  // Byte 0x2B gives '2', then 'B'.
  for (unsigned char c : bytes) {
    *o++ = digits[c >> 4];
    *o++ = digits[c & 15];
  }
  return out;
}

std::string hexDecode(const std::string& text)
{
  std::string out;
  out.reserve(text.size() / 2);
  // Holds the first digit of an unfinished pair, or -1 for none. "2b:7" stores 2, joins it with b
  // to byte 0x2B, skips the colon and stores 7, which is dropped at the end.
  int high = -1;
  for (char ch : text) {
    int v;
    if (ch >= '0' && ch <= '9') v = ch - '0';
    else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out += static_cast<char>(high << 4 | v);
      high = -1;
    }
  }
  return out;
}

std::string aesKey()
{
  Pool p;
  SecByteBlock key(AES::DEFAULT_KEYLENGTH);
  p.rng.GenerateBlock(key, key.size());
  return hexEncode(std::string(reinterpret_cast<const char*>(key.data()), key.size()));
}

std::string aesEncrypt(const std::string& message, const std::string& keyHex)
{
  const std::string key = hexDecode(keyHex);
  Pool p;
  byte iv[AES::BLOCKSIZE];
  p.rng.GenerateBlock(iv, sizeof iv);
  CBC_Mode<AES>::Encryption enc;
  enc.SetKeyWithIV(reinterpret_cast<const byte*>(key.data()), key.size(), iv, sizeof iv);
  std::string cipher;
  // With true the source pumps the whole message and signals its end inside the constructor, so
  // cipher is complete after this statement. Each filter owns and deletes the one attached to it.
  StringSource(message, true, new StreamTransformationFilter(enc, new StringSink(cipher)));
  return hexEncode(std::string(reinterpret_cast<const char*>(iv), sizeof iv)) + hexEncode(cipher);
}

std::optional<std::string> aesDecrypt(const std::string& textHex, const std::string& keyHex)
{
  const std::string text = hexDecode(textHex);
  const std::string key = hexDecode(keyHex);
  if (text.size() < AES::BLOCKSIZE) return std::nullopt;
  CBC_Mode<AES>::Decryption dec;
  dec.SetKeyWithIV(reinterpret_cast<const byte*>(key.data()), key.size(),
                   reinterpret_cast<const byte*>(text.data()), AES::BLOCKSIZE);
  std::string plain;
  // Bad padding or a length that is not whole blocks throws here, so a partly filled plain is
  // never returned.
  StringSource(reinterpret_cast<const byte*>(text.data()) + AES::BLOCKSIZE, text.size() - AES::BLOCKSIZE, true,
               new StreamTransformationFilter(dec, new StringSink(plain)));
  return plain;
}

std::optional<KeyPair> rsaKeyPair(unsigned bits)
{
  Pool p;
  InvertibleRSAFunction priv;
  priv.Initialize(p.rng, bits);
  RSAFunction pub;
  pub.Initialize(priv.GetModulus(), priv.GetPublicExponent());
  // Level 3 is the thorough check and draws random numbers for its primality tests, hence the
  // pool.
  if (!priv.Validate(p.rng, 3) || !pub.Validate(p.rng, 3)) return std::nullopt;
  KeyPair k;
  std::string der;
  // Ref() lets the temporary sink bind to a non-const reference. The sink appends, so der must be
  // cleared before the public key is written.
  RSA::PrivateKey(priv).DEREncode(StringSink(der).Ref());
  k.privateHex = hexEncode(der);
  der.clear();
  RSA::PublicKey(pub).DEREncode(StringSink(der).Ref());
  k.publicHex = hexEncode(der);
  return k;
}

std::string rsaEncrypt(const std::string& message, const std::string& publicHex)
{
  const std::string der = hexDecode(publicHex);
  RSA::PublicKey key;
  StringSource src(der, true);
  key.BERDecode(src);
  RSAES_OAEP_SHA_Encryptor enc(key);
  Pool p;
  std::string cipher;
  // A modulus of 1024 bits is 128 bytes, of which OAEP with SHA-1 uses 2 * 20 + 2, leaving 86 for
  // the message. A longer message throws.
  StringSource(message, true, new PK_EncryptorFilter(p.rng, enc, new StringSink(cipher)));
  return hexEncode(cipher);
}

std::string rsaDecrypt(const std::string& cipherHex, const std::string& privateHex)
{
  const std::string cipher = hexDecode(cipherHex);
  const std::string der = hexDecode(privateHex);
  RSA::PrivateKey key;
  StringSource src(der, true);
  key.BERDecode(src);
  RSAES_OAEP_SHA_Decryptor dec(key);
  Pool p;
  std::string plain;
  StringSource(cipher, true, new PK_DecryptorFilter(p.rng, dec, new StringSink(plain)));
  return plain;
}

std::string md5Hex(const void* bytes, size_t n) { return digestHex<Weak1::MD5>(bytes, n); }
std::string sha256Hex(const void* bytes, size_t n) { return digestHex<SHA256>(bytes, n); }
std::string sha512Hex(const void* bytes, size_t n) { return digestHex<SHA512>(bytes, n); }

}  // namespace sec
