// The "security" plug-in: the package "SecurityEngine.pkg-1.0". Each native
// copies its arguments out of the heap, lets security_crypto do the work and
// pushes one result; no state is kept between calls. A failure of the
// library (or of the C++ library under it, such as memory for a huge
// input) is logged with mask 0 and answered with nil, never raised.
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "plugins/plugin.h"
#include "plugins/plugin_table.h"
#include "plugins/security/security_crypto.h"

namespace {

PluginKernel ww;

std::string bytesOf(Mmachine* m, int32_t word)
{
  const int32_t p = OTOP(word);
  return std::string(ww.MMstartstr(m, p), static_cast<size_t>(ww.MMsizestr(m, p)));
}

int pushText(Mmachine* m, const std::optional<std::string>& text)
{
  if (!text) return ww.MMpush(m, NIL);
  return ww.Mpushstrblocn(m, text->data(), static_cast<int32_t>(text->size()));
}

// Runs f, logging "<native> Error : <what> \n" for anything it throws.
template <class F>
std::optional<std::string> guarded(const char* native, F f)
{
  try {
    return f();
  } catch (const std::exception& e) {
    ww.MMechostr(0, "%s Error : %s \n", native, e.what());
  } catch (...) {
    ww.MMechostr(0, "%s Error : %s \n", native, "unknown exception");
  }
  return std::nullopt;
}

// Two string arguments (a below b), popped; nil when either is nil.
template <class F>
int twoStrings(Mmachine* m, const char* native, F f)
{
  const int32_t b = ww.MMpull(m);
  const int32_t a = ww.MMpull(m);
  if (a == NIL || b == NIL) return ww.MMpush(m, NIL);
  const std::string x = bytesOf(m, a), y = bytesOf(m, b);  // copied before any allocation
  return pushText(m, guarded(native, [&] { return f(x, y); }));
}

// The digest is taken over the string in place: nothing allocates until the
// hex text is pushed.
template <std::string (*Digest)(const void*, size_t)>
int digest(Mmachine* m, const char* native)
{
  const int32_t s = ww.MMpull(m);
  if (s == NIL) return ww.MMpush(m, NIL);
  const int32_t p = OTOP(s);
  const char* bytes = ww.MMstartstr(m, p);
  const size_t n = static_cast<size_t>(ww.MMsizestr(m, p));
  return pushText(m, guarded(native, [&] { return std::optional(Digest(bytes, n)); }));
}

int _RSAgetKeyPair(Mmachine* m)
{
  const int32_t size = ww.MMget(m, 0);
  if (size == NIL) return 0;
  std::optional<sec::KeyPair> pair;
  bool failed = false;
  try {
    const int32_t bits = OTOI(size);
    // A negative size would reach the library as a size of four billion bits.
    if (bits < 0) throw std::invalid_argument("modulus size " + std::to_string(bits) + " is negative");
    pair = sec::rsaKeyPair(static_cast<unsigned>(bits));
  } catch (const std::exception& e) {
    ww.MMechostr(0, "_RSAgetKeyPair Error : %s \n", e.what());
    failed = true;
  }
  if (!pair) {
    if (!failed) ww.MMechostr(0, "_RSAgetKeyPair Privilege Error\n");
    ww.MMset(m, 0, NIL);
    return 0;
  }
  if (int rc = pushText(m, pair->privateHex)) return rc;
  if (int rc = pushText(m, pair->publicHex)) return rc;
  if (int rc = ww.MMpush(m, ITOO(2))) return rc;
  if (int rc = ww.MBdeftab(m)) return rc;
  const int32_t tuple = ww.MMpull(m);
  ww.MMset(m, 0, tuple);
  return 0;
}

int _RSAencryptMessage(Mmachine* m)
{
  return twoStrings(m, "_RSAencryptMessage",
                    [](const std::string& msg, const std::string& key) { return sec::rsaEncrypt(msg, key); });
}

int _RSAdecryptMessage(Mmachine* m)
{
  return twoStrings(m, "_RSAdecryptMessage",
                    [](const std::string& text, const std::string& key) { return sec::rsaDecrypt(text, key); });
}

int _AESgetKey(Mmachine* m) { return pushText(m, guarded("_AESgetKey", [] { return std::optional(sec::aesKey()); })); }

int _AESencryptMessage(Mmachine* m)
{
  return twoStrings(m, "_AESencryptMessage",
                    [](const std::string& msg, const std::string& key) { return sec::aesEncrypt(msg, key); });
}

int _AESdecryptMessage(Mmachine* m)
{
  return twoStrings(m, "_AESdecryptMessage",
                    [](const std::string& text, const std::string& key) { return sec::aesDecrypt(text, key); });
}

int _MD5value(Mmachine* m) { return digest<sec::md5Hex>(m, "_MD5value"); }
int _SHA256value(Mmachine* m) { return digest<sec::sha256Hex>(m, "_SHA256value"); }
int _SHA512value(Mmachine* m) { return digest<sec::sha512Hex>(m, "_SHA512value"); }

const NativeDefinition sSecurityDef[] = {
    {"_RSAgetKeyPair", 1, "fun [I] [S S]", _RSAgetKeyPair},
    {"_RSAencryptMessage", 2, "fun [S S] S", _RSAencryptMessage},
    {"_RSAdecryptMessage", 2, "fun [S S] S", _RSAdecryptMessage},
    {"_AESgetKey", 0, "fun [] S", _AESgetKey},
    {"_AESencryptMessage", 2, "fun [S S] S", _AESencryptMessage},
    {"_AESdecryptMessage", 2, "fun [S S] S", _AESdecryptMessage},
    {"_MD5value", 1, "fun [S] S", _MD5value},
    {"_SHA256value", 1, "fun [S] S", _SHA256value},
    {"_SHA512value", 1, "fun [S] S", _SHA512value},
};

int LoadSecurity(Mmachine* m)
{
  ww.MMechostr(2, "\n");
  ww.MMechostr(2, " > Loading Security Support\n");
  const int rc = ww.PKhardpak2(m, "SecurityEngine.pkg-1.0", sizeof sSecurityDef / sizeof sSecurityDef[0], sSecurityDef);
  ww.MMechostr(2, " > Successfully Loaded\n\n");
  return rc;
}

}  // namespace

int KivoSecurityLoadPlugin(Mmachine* m, CBmachine* table)
{
  ww.bind(table);
  return LoadSecurity(m);
}

int KivoSecurityUnloadPlugin()
{
  ww.MMechostr(2, "\n");
  ww.MMechostr(2, " > Unloading Security Support\n");
  ww.MMechostr(2, " > Successfully unloaded\n\n");
  return 0;
}

KIVO_PLUGIN(security) = {
    .name = "security",
    .load = KivoSecurityLoadPlugin,
    .unload = KivoSecurityUnloadPlugin};
