// The security package through real scripts, checked against Debian's
// openssl tool: digests, AES-CBC texts both ways, RSA-OAEP key pairs and
// messages both ways, and the error lines of the library's failures. Every
// test runs twice: plainly and with a collection at every allocation.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <cryptopp/filters.h>
#include <cryptopp/hex.h>

#include "plugins/plugin.h"
#include "plugins/security/security_crypto.h"
#include "plugins/tests/plugin_harness.h"

// The plug-in under test, by its registration.
extern const PluginEntry kivoPlugin_security;

namespace {

// Brings openssl's lower-case digests to the plug-in's form. The unsigned cast matters because
// toupper is undefined for negative values other than EOF.
std::string upper(std::string s)
{
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string bytes(const std::string& hex) { return sec::hexDecode(hex); }

// The bool parameter becomes MMcollectAlways, so each TEST_P body runs once with the flag off and
// once with it on. Scripts hand values back through _keep, and log lines are read through lines().
class SecurityTest : public PluginScriptTest, public ::testing::WithParamInterface<bool> {
 public:
  void SetUp() override
  {
    PluginScriptTest::SetUp();
    ASSERT_EQ(loadPlugin(kivoPlugin_security.load), 0);
    // Drops the lines logged by the load, which tests that compare the whole log would otherwise
    // find.
    clearOutput();
    dir_ = makeTempDir("security");
    // Set last, so that loading the plug-in runs without the forced collections.
    MMcollectAlways = GetParam();
  }
  void TearDown() override
  {
    // The flag is global and would otherwise stay on for the base class's teardown and the tests
    // that follow.
    MMcollectAlways = 0;
    removeTree(dir_);
    PluginScriptTest::TearDown();
  }

  // Runs main() and gives what it kept, in order.
  std::vector<std::optional<std::string>> keep(const std::string& source)
  {
    // Emptied first, so a test may call keep() several times and index each result from 0. The
    // script's main must end in 0, or the expectation below fails.
    kept().clear();
    EXPECT_EQ(run(source), "0") << source << "\n" << log();
    return kept();
  }
  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  // openssl's first word of output (the digest of `dgst -r`).
  std::string tool(const std::string& command)
  {
    // Gives back all of the standard output, binary bytes included; checkDigests cuts out the
    // first word itself. Errors go to a file of their own, so they cannot mix with the output and
    // can be shown when the status is not 0.
    int status = -1;
    std::string out = runTool(command + " 2>" + file("stderr"), &status);
    EXPECT_EQ(status, 0) << command << "\n" << readFile(file("stderr"));
    return out;
  }
  // Picks lines by the word "Error" in their text, whatever their mask, so tests check the mask
  // separately.
  std::vector<LoggedLine> errorLines()
  {
    std::vector<LoggedLine> out;
    for (const LoggedLine& l : lines())
      if (l.text.find("Error") != std::string::npos) out.push_back(l);
    return out;
  }

  std::string dir_;
};

// The name generator ends the test names in "always" or "plain" instead of an index.
INSTANTIATE_TEST_SUITE_P(Collecting, SecurityTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "always" : "plain"; });

TEST_P(SecurityTest, RegistersNineNativesAndLogsLoadAndUnload)
{
  // SetUp has already loaded the plug-in once. The record is emptied and the environment renewed
  // so that the rows and lines compared below come from this second load alone.
  pluginRecord().clear();
  freshEnvironment();
  ASSERT_EQ(loadPlugin(kivoPlugin_security.load), 0);
  EXPECT_EQ(pluginRecord().package, "SecurityEngine.pkg-1.0");
  const std::vector<RegisteredRow> rows = {
      {"_RSAgetKeyPair", 1, "fun [I] [S S]", 0},     {"_RSAencryptMessage", 2, "fun [S S] S", 0},
      {"_RSAdecryptMessage", 2, "fun [S S] S", 0},   {"_AESgetKey", 0, "fun [] S", 0},
      {"_AESencryptMessage", 2, "fun [S S] S", 0},   {"_AESdecryptMessage", 2, "fun [S S] S", 0},
      {"_MD5value", 1, "fun [S] S", 0},              {"_SHA256value", 1, "fun [S] S", 0},
      {"_SHA512value", 1, "fun [S] S", 0},
  };
  // Compares the whole table, so a missing, extra or reordered native fails as well as a changed
  // type.
  EXPECT_EQ(pluginRecord().rows, rows);
  const std::vector<LoggedLine> load = {{2, "\n"}, {2, " > Loading Security Support\n"}, {2, " > Successfully Loaded\n\n"}};
  EXPECT_EQ(lines(), load);
  // Without this the load lines would still precede the unload lines in the comparison.
  lines().clear();
  EXPECT_EQ(kivoPlugin_security.unload(), 0);
  const std::vector<LoggedLine> unload = {
      {2, "\n"}, {2, " > Unloading Security Support\n"}, {2, " > Successfully unloaded\n\n"}};
  EXPECT_EQ(lines(), unload);
}

// The plug-in's own hex coding reads and writes exactly what Crypto++'s
// HexEncoder (upper case, no grouping) and HexDecoder do.
TEST(HexTexts, AgreeWithTheLibrarysCoders)
{
  using namespace CryptoPP;
  // Covers a lone digit, an odd count, separators, text with no hex digit and digits between other
  // letters: "G0H1" decodes to the single byte 01. The explicit length 6 keeps the null inside the
  // string, and the literal is split because "\x80c" would be read as one longer escape.
  const std::string texts[] = {"", "0", "0F", "0f1", "2b:7e:15", "2B-7E 15\n16", "xyz", "G0H1", "00ff80",
                               std::string("a\0b\xff\x80" "c", 6), "ABCDEFabcdef0123456789"};
  for (const std::string& t : texts) {
    std::string decoded, encoded;
    StringSource(t, true, new HexDecoder(new StringSink(decoded)));
    // The final true asks the library's encoder for upper case.
    StringSource(t, true, new HexEncoder(new StringSink(encoded), true));
    EXPECT_EQ(sec::hexDecode(t), decoded) << t;
    EXPECT_EQ(sec::hexEncode(t), encoded) << t;
  }
}

// ---- digests -------------------------------------------------------------------

std::vector<std::string> digestInputs()
{
  // The 128 bytes with the top bit set, which would show a signed char going wrong.
  std::string high;
  for (int c = 0x80; c <= 0xff; c++) high += static_cast<char>(c);
  // One MiB of input. The fixed seed makes the bytes the same in the plain and the collecting run.
  std::string random(1 << 20, 0);
  std::mt19937 gen(26);
  for (char& c : random) c = static_cast<char>(gen());
  return {"", "abc", std::string("a\0b\0\0c", 6), high, random};
}

// Keeps three digests for each input in the order MD5, SHA-256, SHA-512, so algorithm a of input i
// is at 3 * i + a. The results for nil follow.
void checkDigests(SecurityTest* t, const char* label)
{
  const std::vector<std::string> inputs = digestInputs();
  t->setInputs(inputs);
  const std::vector<std::optional<std::string>> got = t->keep(
      "fun d(i) = (_keep _MD5value _input i; _keep _SHA256value _input i; _keep _SHA512value _input i);;\n"
      "fun main() = (d 0; d 1; d 2; d 3; d 4; _keep _MD5value nil; _keep _SHA256value nil;"
      " _keep _SHA512value nil; 0);;");
  // Five inputs give 3 * 5 + 3 = 18 results. The assert also guards the fixed indexes used below.
  ASSERT_EQ(got.size(), 3 * inputs.size() + 3) << label;
  for (size_t i = 0; i < inputs.size(); i++) {
    writeFile(t->file("in"), inputs[i]);
    const char* algorithms[] = {"-md5", "-sha256", "-sha512"};
    for (int a = 0; a < 3; a++) {
      std::string out = t->tool(std::string("openssl dgst -r ") + algorithms[a] + " " + t->file("in"));
      // With -r the digest comes first and a space ends it, so the file name after it is cut off.
      EXPECT_EQ(got[3 * i + a], upper(out.substr(0, out.find(' ')))) << label << " input " << i << algorithms[a];
    }
  }
  // Fixed values that do not depend on the installed openssl: index 0 is MD5 of the empty input,
  // while 4 and 5 are SHA-256 and SHA-512 of "abc", since 3 * 1 + 1 = 4.
  EXPECT_EQ(got[0], "D41D8CD98F00B204E9800998ECF8427E");
  EXPECT_EQ(got[4], "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
  EXPECT_EQ(got[5],
            "DDAF35A193617ABACC417349AE20413112E6FA4E89A97EA20A9EEEE64B55D39A"
            "2192992A274FC1A836BA3C23A3FEEBBD454D4423643CE80E2A9AC94FA54CA49F");
  // Indexes 15 to 17, the three calls with nil, which must give nil and log nothing.
  for (size_t k = 3 * inputs.size(); k < got.size(); k++) EXPECT_EQ(got[k], std::nullopt);
  EXPECT_TRUE(t->errorLines().empty());
}

TEST_P(SecurityTest, DigestsEqualOpensslForATableOfInputs) { checkDigests(this, GetParam() ? "collecting" : "plain"); }

// ---- AES -----------------------------------------------------------------------

const char* const kSpKey = "2B7E151628AED2A6ABF7158809CF4F3C";
const char* const kSpIv = "000102030405060708090A0B0C0D0E0F";
// These 128 digits are 64 bytes, four whole blocks. Padding therefore adds a full block, and
// kSpCipher has 80 bytes, or 160 digits.
const char* const kSpPlain =
    "6BC1BEE22E409F96E93D7E117393172AAE2D8A571E03AC9C9EB76FAC45AF8E51"
    "30C81C46A35CE411E5FBC1191A0A52EFF69F2445DF4F9B17AD2B417BE66C3710";
const char* const kSpCipher =
    "7649ABAC8119B246CEE98E9B12E9197D5086CB9B507219EE95DB113A917678B2"
    "73BED6B8E3C1743B7116E69E222295163FF1CAA1681FAC09120ECA307586E1A7"
    "8CB82807230E1321D3FAE00D18CC2012";

TEST_P(SecurityTest, AesTextsAreFreshAndDecryptToTheMessage)
{
  setInputs({"", "attack at dawn", std::string("\0\x01\xff", 3)});
  for (int i = 0; i < 3; i++) {
    const std::string n = std::to_string(i);
    // Encrypts the same input twice under one key, then decrypts both texts. The kept order is
    // key, first text, second text and the two decrypted messages.
    const auto got = keep("fun main() = let _AESgetKey -> k in let _AESencryptMessage _input " + n +
                          " k -> a in let _AESencryptMessage _input " + n +
                          " k -> b in (_keep k; _keep a; _keep b; _keep _AESdecryptMessage a k;"
                          " _keep _AESdecryptMessage b k; 0);;");
    ASSERT_EQ(got.size(), 5u);
    // A key of 16 bytes takes 32 digits.
    EXPECT_EQ(got[0]->size(), 32u);
    EXPECT_EQ(got[0]->find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Padding adds at least one byte, so a message that fills its last block gains another.
    // Lengths 0, 14 and 3 each give one block, hence 32 digits of IV and 32 of ciphertext.
    const size_t blocks = pluginRecord().inputs[i].size() / 16 + 1;
    EXPECT_EQ(got[1]->size(), 32 + 32 * blocks);
    EXPECT_NE(got[1], got[2]) << "a fresh IV for every message";
    EXPECT_EQ(got[3], pluginRecord().inputs[i]);
    EXPECT_EQ(got[4], pluginRecord().inputs[i]);
  }
  EXPECT_TRUE(errorLines().empty());
}

TEST_P(SecurityTest, AesTextsAgreeWithOpensslForEveryKeySize)
{
  std::string plain = "The plug-in and openssl read each other's texts.";
  // The null and the high bytes show that neither direction treats the message as a C string. They
  // bring it to 51 bytes, so the last block is partly padding.
  plain += std::string("\0\x80\xff", 3);
  writeFile(file("plain"), plain);
  setInputs({plain});
  for (int bytesInKey : {16, 24, 32}) {
    std::string key;
    // Builds a repeatable key text without a table. For 16 the index runs 0, 7, 14, 5 and so on,
    // giving "07E5..."; doubling the text then yields two digits for every key byte.
    for (int i = 0; i < bytesInKey; i++) key += "0123456789ABCDEF"[(i * 7 + bytesInKey) % 16];
    key += key;
    key.resize(2 * bytesInKey);
    const std::string cipher = "-aes-" + std::to_string(8 * bytesInKey) + "-cbc";
    // the plug-in's text, decrypted by openssl
    const auto got = keep("fun main() = (_keep _AESencryptMessage _input 0 \"" + key + "\"; 0);;");
    ASSERT_TRUE(got.at(0)) << log();
    // The first 32 digits are the IV, which openssl takes as an option. Only what follows them
    // goes into the file as bytes.
    writeFile(file("ct"), bytes(got[0]->substr(32)));
    EXPECT_EQ(tool("openssl enc -d " + cipher + " -K " + key + " -iv " + got[0]->substr(0, 32) + " -in " + file("ct")),
              plain)
        << cipher;
    // openssl's ciphertext, decrypted by the plug-in
    const std::string iv = "F0E1D2C3B4A5968778695A4B3C2D1E0F";
    const std::string theirs = tool("openssl enc " + cipher + " -K " + key + " -iv " + iv + " -in " + file("plain"));
    // openssl writes the ciphertext without its IV, so the IV is put in front to match the layout
    // aesDecrypt reads.
    const auto back =
        keep("fun main() = (_keep _AESdecryptMessage \"" + iv + sec::hexEncode(theirs) + "\" \"" + key + "\"; 0);;");
    EXPECT_EQ(back.at(0), plain) << cipher;
  }
  EXPECT_TRUE(errorLines().empty());
}

TEST_P(SecurityTest, AesPublishedVectorAndItsPaddingFailure)
{
  writeFile(file("plain"), bytes(kSpPlain));
  // Checks the constants against openssl first, so a failure further down points to the plug-in
  // and not to the table.
  EXPECT_EQ(sec::hexEncode(tool(std::string("openssl enc -aes-128-cbc -K ") + kSpKey + " -iv " + kSpIv + " -in " +
                                file("plain"))),
            kSpCipher);
  // The same text is decrypted under its own key and then under another one. The input is fixed,
  // so the wrong key spoils the padding in the same way on every run.
  const auto got =
      keep(std::string("fun main() = (_keep _AESdecryptMessage \"") + kSpIv + kSpCipher + "\" \"" + kSpKey +
           "\"; _keep _AESdecryptMessage \"" + kSpIv + kSpCipher + "\" \"00000000000000000000000000000000\"; 0);;");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], bytes(kSpPlain));
  EXPECT_EQ(got[1], std::nullopt);
  const std::vector<LoggedLine> expected = {
      {0, "_AESdecryptMessage Error : StreamTransformationFilter: invalid PKCS #7 block padding found \n"}};
  // Exactly one line is expected, which also shows that the first call logged nothing.
  EXPECT_EQ(errorLines(), expected);
}

TEST_P(SecurityTest, AesKeyTextsAndTheirFailures)
{
  // One script expression with its expected outcome. A line of "*" accepts one error whose text
  // starts with the filter's name, leaving the library's wording after it open; other lines must
  // match in full.
  struct Case {
    const char* expression;
    std::optional<std::string> result;
    const char* line;  // the error line, or null for none
  };
  const std::string spText = std::string(kSpIv) + kSpCipher;
  const std::string plain = bytes(kSpPlain);
  // SP and KEY are script variables defined in the loop below. The 40-digit keys decode to 20
  // bytes, which is no AES key length, and the 30-digit text to 15 bytes, one short of an IV.
  // Appending "AB" makes the ciphertext 81 bytes, which is not a whole number of blocks.
  const Case cases[] = {
      // separators and case are skipped by the decoder
      {"_AESdecryptMessage SP \"2b:7e:15:16:28:ae:d2:a6:ab:f7:15:88:09:cf:4f:3c\"", plain, nullptr},
      {"_AESdecryptMessage SP \"2B7E 1516-28AE.D2A6 abf7 1588 09CF 4F3C\"", plain, nullptr},
      {"_AESdecryptMessage strcat \"00:01:02:03 \" strcat (_input 0) \"\" \"2b7e151628aed2a6abf7158809cf4f3c\"", plain,
       nullptr},
      {"_AESencryptMessage \"x\" \"000102030405060708090A0B0C0D0E0F10111213\"", std::nullopt,
       "_AESencryptMessage Error : AES/CBC: 20 is not a valid key length \n"},
      {"_AESdecryptMessage SP \"000102030405060708090A0B0C0D0E0F10111213\"", std::nullopt,
       "_AESdecryptMessage Error : AES/CBC: 20 is not a valid key length \n"},
      // fewer than 16 decoded bytes: no IV, nil without a line
      {"_AESdecryptMessage \"000102030405060708090A0B0C0D0E\" KEY", std::nullopt, nullptr},
      {"_AESdecryptMessage \"\" KEY", std::nullopt, nullptr},
      // the IV alone, and a cut block
      {"_AESdecryptMessage \"000102030405060708090A0B0C0D0E0F\" KEY", std::nullopt, "*"},
      {"_AESdecryptMessage strcat SP \"AB\" KEY", std::nullopt, "*"},
      {"_AESencryptMessage nil KEY", std::nullopt, nullptr},
      {"_AESencryptMessage \"x\" nil", std::nullopt, nullptr},
      {"_AESdecryptMessage nil KEY", std::nullopt, nullptr},
      {"_AESdecryptMessage SP nil", std::nullopt, nullptr},
  };
  // Drops the first 8 digits, or 4 bytes, of the text. The strcat case supplies them again as
  // "00:01:02:03 ", so the joined text mixes separated and plain digits and still decrypts.
  setInputs({spText.substr(8)});
  for (const Case& c : cases) {
    // The log grows across runs, so each case must start from an empty one.
    lines().clear();
    const auto got = keep(std::string("var SP = \"") + spText + "\";; var KEY = \"" + kSpKey +
                          "\";;\nfun main() = (_keep " + c.expression + "; 0);;");
    ASSERT_EQ(got.size(), 1u) << c.expression;
    EXPECT_EQ(got[0], c.result) << c.expression;
    const std::vector<LoggedLine> errors = errorLines();
    if (!c.line) {
      // The streamed part is evaluated only when the expectation fails, so at(0) is not reached on
      // an empty list.
      EXPECT_TRUE(errors.empty()) << c.expression << ": " << errors.at(0).text;
    } else if (std::string(c.line) == "*") {
      ASSERT_EQ(errors.size(), 1u) << c.expression;
      EXPECT_EQ(errors[0].mask, 0);
      EXPECT_EQ(errors[0].text.rfind("_AESdecryptMessage Error : StreamTransformationFilter: ", 0), 0u)
          << errors[0].text;
    } else {
      // Comparing the whole vector checks the count, the mask and the text together.
      EXPECT_EQ(errors, (std::vector<LoggedLine>{{0, c.line}})) << c.expression;
    }
  }
}

// ---- RSA -----------------------------------------------------------------------

TEST_P(SecurityTest, RsaKeyPairsAndMessagesAgreeWithOpenssl)
{
  // The 27 bytes are 24 of text, the written null, 0x80 and the literal's own closing null. They
  // fit well within the limit for this key size.
  const std::string message = std::string("eighty-six bytes at most\0\x80", 27);
  setInputs({message});
  const auto pair = keep(
      "fun main() = let _RSAgetKeyPair 1024 -> [priv pub] in (_keep priv; _keep pub;"
      " _keep _RSAencryptMessage _input 0 pub; 0);;");
  ASSERT_EQ(pair.size(), 3u);
  // The optionals are dereferenced from here on, so a failed key pair must stop the test and show
  // the log.
  ASSERT_TRUE(pair[0] && pair[1] && pair[2]) << log();
  writeFile(file("priv.der"), bytes(*pair[0]));
  writeFile(file("pub.der"), bytes(*pair[1]));
  const std::string privText = tool("openssl pkey -inform DER -in " + file("priv.der") + " -noout -text");
  // The parenthesis is left open because openssl may add more, such as the number of primes, after
  // the size.
  EXPECT_NE(privText.find("Private-Key: (1024 bit"), std::string::npos) << privText;
  EXPECT_NE(privText.find("publicExponent: 17 (0x11)"), std::string::npos) << privText;
  EXPECT_NE(tool("openssl asn1parse -inform DER -in " + file("priv.der")).find("rsaEncryption"), std::string::npos)
      << "PKCS #8 names its algorithm";
  const std::string pubText = tool("openssl pkey -pubin -inform DER -in " + file("pub.der") + " -noout -text");
  EXPECT_NE(pubText.find("Public-Key: (1024 bit)"), std::string::npos) << pubText;
  EXPECT_NE(pubText.find("Exponent: 17 (0x11)"), std::string::npos) << pubText;
  // RSA ciphertext is as long as the modulus: 1024 bits are 128 bytes, or 256 digits, however
  // short the message.
  EXPECT_EQ(pair[2]->size(), 256u);

  // the plug-in's ciphertext, decrypted by openssl
  writeFile(file("ct"), bytes(*pair[2]));
  // openssl's OAEP uses SHA-1 unless told otherwise, which is what the plug-in uses, so no digest
  // option is passed.
  EXPECT_EQ(tool("openssl pkeyutl -decrypt -keyform DER -inkey " + file("priv.der") +
                 " -pkeyopt rsa_padding_mode:oaep -in " + file("ct")),
            message);
  // openssl's ciphertext, decrypted by the plug-in
  writeFile(file("plain"), message);
  const std::string theirs = tool("openssl pkeyutl -encrypt -pubin -keyform DER -inkey " + file("pub.der") +
                                  " -pkeyopt rsa_padding_mode:oaep -in " + file("plain"));
  // openssl's raw bytes must become hex before they can stand in a script literal, while the
  // private key was kept as hex already.
  const auto back = keep("fun main() = (_keep _RSAdecryptMessage \"" + sec::hexEncode(theirs) + "\" \"" + *pair[0] +
                         "\"; 0);;");
  EXPECT_EQ(back.at(0), message);
  EXPECT_TRUE(errorLines().empty());
}

TEST_P(SecurityTest, RsaKeysOfOpensslOnceInPkcs8)
{
  // k.pem has to exist before the second and fourth commands, which derive k8.der and pub.der from
  // it. k1.der is a key of its own, unrelated to the ciphertext.
  tool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out " + file("k.pem"));
  tool("openssl pkcs8 -topk8 -nocrypt -outform DER -in " + file("k.pem") + " -out " + file("k8.der"));
  tool("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -outform DER -out " + file("k1.der"));
  tool("openssl pkey -in " + file("k.pem") + " -pubout -outform DER -out " + file("pub.der"));
  writeFile(file("plain"), "from openssl");
  const std::string theirs = tool("openssl pkeyutl -encrypt -pubin -keyform DER -inkey " + file("pub.der") +
                                  " -pkeyopt rsa_padding_mode:oaep -in " + file("plain"));
  const std::string ct = sec::hexEncode(theirs);
  // Three calls in one script: decrypt with k8.der, try k1.der, and encrypt with openssl's public
  // key.
  const auto got = keep("fun main() = (_keep _RSAdecryptMessage \"" + ct + "\" \"" +
                        sec::hexEncode(readFile(file("k8.der"))) + "\"; _keep _RSAdecryptMessage \"" + ct + "\" \"" +
                        sec::hexEncode(readFile(file("k1.der"))) + "\"; _keep _RSAencryptMessage \"x\" \"" +
                        sec::hexEncode(readFile(file("pub.der"))) + "\"; 0);;");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "from openssl");
  EXPECT_EQ(got[1], std::nullopt) << "PKCS #1 is not PKCS #8";
  EXPECT_TRUE(got[2]);
  const std::vector<LoggedLine> errors = errorLines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].mask, 0);
  // The BER message shows that the second call stopped while reading the key, before any
  // decryption. Only the start is compared, as the library may add detail.
  EXPECT_EQ(errors[0].text.rfind("_RSAdecryptMessage Error : BER decode error", 0), 0u) << errors[0].text;
}

TEST_P(SecurityTest, RsaLimitsAndFailures)
{
  // One message at the limit of 86 bytes and one just over it.
  setInputs({std::string(86, 'x'), std::string(87, 'y')});
  const auto pair = keep(
      "fun main() = let _RSAgetKeyPair 1024 -> [priv pub] in (_keep priv; _keep pub;"
      " _keep _RSAencryptMessage _input 0 pub; _keep _RSAencryptMessage _input 1 pub; 0);;");
  ASSERT_EQ(pair.size(), 4u);
  ASSERT_TRUE(pair[0] && pair[1] && pair[2]) << log();
  // The refused message must come back as nil without ending the script, so four values are still
  // kept.
  EXPECT_EQ(pair[3], std::nullopt);
  EXPECT_EQ(errorLines(), (std::vector<LoggedLine>{{0,
                                                     "_RSAencryptMessage Error : RSA/OAEP-MGF1(SHA-1): message length "
                                                     "of 87 exceeds the maximum of 86 for this public key \n"}}));
  std::string changed = *pair[2];
  // Digit 10 is the upper half of byte 5. A '0' becomes '1' and anything else becomes '0', so the
  // text always differs while its length stays valid.
  changed[10] = changed[10] == '0' ? '1' : '0';
  // Here line is only the start of the expected text, and an empty one demands that nothing be
  // logged.
  struct Case {
    std::string expression;
    std::optional<std::string> result;
    std::string line;  // the error line's start, "" for none
  };
  // Quoted here so that they can be pasted into the expressions as script strings.
  const std::string priv = "\"" + *pair[0] + "\"", pub = "\"" + *pair[1] + "\"";
  // Each key is also tried in the other's place, where reading it must fail. The nil cases expect
  // no line, because the native answers nil before it calls the library.
  const Case cases[] = {
      {"_RSAdecryptMessage \"" + *pair[2] + "\" " + priv, std::string(86, 'x'), ""},
      {"_RSAdecryptMessage \"" + changed + "\" " + priv, std::nullopt,
       "_RSAdecryptMessage Error : RSA/OAEP-MGF1(SHA-1): invalid ciphertext \n"},
      {"_RSAdecryptMessage \"" + *pair[2] + "\" " + pub, std::nullopt, "_RSAdecryptMessage Error : BER decode error"},
      {"_RSAencryptMessage \"x\" " + priv, std::nullopt, "_RSAencryptMessage Error : BER decode error"},
      {"_RSAencryptMessage \"x\" \"\"", std::nullopt, "_RSAencryptMessage Error : "},
      {"_RSAencryptMessage nil " + pub, std::nullopt, ""},
      {"_RSAencryptMessage \"x\" nil", std::nullopt, ""},
      {"_RSAdecryptMessage nil " + priv, std::nullopt, ""},
      {"_RSAdecryptMessage \"00\" nil", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    lines().clear();
    const auto got = keep("fun main() = (_keep " + c.expression + "; 0);;");
    ASSERT_EQ(got.size(), 1u);
    // The expressions hold whole keys, so failure messages show just their first 40 characters.
    EXPECT_EQ(got[0], c.result) << c.expression.substr(0, 40);
    const std::vector<LoggedLine> errors = errorLines();
    if (c.line.empty()) {
      EXPECT_TRUE(errors.empty()) << c.expression.substr(0, 40);
    } else {
      ASSERT_EQ(errors.size(), 1u) << c.expression.substr(0, 40);
      EXPECT_EQ(errors[0].mask, 0);
      EXPECT_EQ(errors[0].text.rfind(c.line, 0), 0u) << errors[0].text;
    }
  }
}

TEST_P(SecurityTest, RsaKeySizesTheLibraryRefuses)
{
  // A nil size returns at once with the argument still in its place on the stack, so the result is
  // nil and nothing is logged.
  EXPECT_EQ(run("fun main() = _RSAgetKeyPair nil;;"), "nil");
  EXPECT_TRUE(lines().empty());
  // The library refuses 8 bits, while the native itself rejects -5 before converting it to
  // unsigned. The parentheses make the negative number a single argument.
  for (const char* size : {"8", "(-5)"}) {
    lines().clear();
    EXPECT_EQ(run(std::string("fun main() = _RSAgetKeyPair ") + size + ";;"), "nil") << size;
    ASSERT_EQ(lines().size(), 1u) << size;
    EXPECT_EQ(lines()[0].mask, 0);
    // The " : " belongs to the line for a thrown exception. The line for a key pair that fails
    // validation lacks it, so this also tells the two paths apart.
    EXPECT_EQ(lines()[0].text.rfind("_RSAgetKeyPair Error : ", 0), 0u) << lines()[0].text;
    // The native's format puts a space before the newline, and that ending is part of what
    // scripts' logs show.
    EXPECT_EQ(lines()[0].text.substr(lines()[0].text.size() - 2), " \n");
  }
}

}  // namespace
