// "AudioCmp.pkg" in process, every case run again with a collection at
// every allocation: the transforms' results, the codec's life, and GSM
// frames checked against libgsm's own command-line coder (toast).
#include <filesystem>
#include <fstream>

#include "plugins/libos2d24/tests/os2d_fixture.h"
#include "tests/support/spawn.h"

namespace {

// Values are given as ints so that bytes above 127 can be listed without a narrowing error. Each
// is cast down to one char, and a 0 stays in the string as an ordinary byte, because the length
// rather than a terminator ends it.
std::string bytes(std::initializer_list<int> b)
{
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// The bool parameter picks the collection mode, so a native that holds an address across an
// allocation has a run in which the heap may move under it. Os2dGsmPeer derives from this class
// and gets both modes as well.
class Os2dAudio : public Os2dTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override
  {
    Os2dTest::SetUp();
    // Set after the base set-up has run, so the mode applies to what the test body allocates.
    MMcollectAlways = GetParam() ? 1 : 0;
  }
  // The string kept by `_keep` in the last run; "nil" for nil.
  std::string keptText(size_t i = 0)
  {
    // Three outcomes stay apart here: nothing was kept ("missing"), nil was kept ("nil"), and a
    // string was kept, which may be empty. A test expecting "" therefore can't pass on a nil or on
    // a script that never reached `_keep`.
    if (kept().size() <= i) return "missing";
    return kept()[i] ? *kept()[i] : "nil";
  }
  std::string keep(const std::string& expr, std::vector<std::string> inputs = {})
  {
    // Without the clearing, index 0 would still hold the string of an earlier call, and keptText
    // would answer that one.
    kept().clear();
    setInputs(std::move(inputs));
    const std::string r = run("fun main() = _keep " + expr + ";;");
    // A run whose output mentions an error answers that output in place of the kept string, so the
    // failure text appears in the caller's comparison.
    if (r.find("error") != std::string::npos) return r;
    return keptText();
  }
};

TEST_P(Os2dAudio, PackingAndRate)
{
  // The fields are std::string because many inputs and results contain zero bytes, which a C
  // string would cut short. In the first row the high halves of 0x12 and 0x34 pack to 0x13 and the
  // odd 0x56 is dropped. In the third, the top two bits of four bytes, 11 10 01 00, pack to 0xE4
  // and the three left over are dropped.
  const struct {
    std::string expr;
    // The noise gate centres on 128: 129, 127, 130, 128 are four samples within 5 of it, enough
    // for a run of 3 but not for a run of 5. Normalising scales the largest deviation to full
    // range: 118, 128, 138 deviate by -10, 0, 10 and become 1, 128, 255, while {0, 130} already
    // reaches -128 and stays. In 16 bits -100, 0, 50 become -32767, 0, 16383.
    std::string in;
    std::string out;
  } cases[] = {
      {"_AudioCrunch4bit _input 0", bytes({0x12, 0x34, 0x56}), bytes({0x13})},
      {"_AudioCrunch4bit _input 0", bytes({0xAB, 0xCD, 0xEF, 0x01}), bytes({0xAC, 0xE0})},
      {"_AudioCrunch2bit _input 0", bytes({0xC0, 0x80, 0x40, 0x00, 1, 2, 3}), bytes({0xE4})},
      {"_AudioDecrunch4bit _input 0", bytes({0xAB}), bytes({0xA0, 0xB0})},
      {"_AudioDecrunch2bit _input 0", bytes({0xE4}), bytes({0xC0, 0x80, 0x40, 0x00})},
      {"_AudioUninterpol2 _input 0", bytes({1, 2, 3, 4, 5}), bytes({1, 3})},
      {"_AudioInterpol2 _input 0", bytes({10, 20}), bytes({10, 15, 20, 20})},
      {"_AudioInterpol2 _input 0", bytes({200}), bytes({200, 200})},
      {"_AudioInterpol2 _input 0", bytes({255, 254}), bytes({255, 254, 254, 254})},
      {"_AudioInterpol2 _input 0", "", ""},
      {"_AudioCrunch4bit _input 0", "", ""},
      {"_AudioGsmEncode _input 0 _AudioGsmInit", std::string(159, '\x80'), ""},
      {"_AudioGsmDecode _input 0 _AudioGsmInit", "", ""},
      {"_AudioGsmDecode _input 0 _AudioGsmInit", bytes({0, 0}), std::string(320, '\x80')},
      {"_AudioGsmDecode16 _input 0 _AudioGsmInit", bytes({0, 0}), std::string(640, '\0')},
      {"_AudioNoiseGate8 _input 0 5 3", bytes({200, 129, 127, 130, 128, 200}), bytes({200, 128, 128, 128, 128, 200})},
      {"_AudioNoiseGate8 _input 0 5 5", bytes({200, 129, 127, 130, 128, 200}), bytes({200, 129, 127, 130, 128, 200})},
      {"_AudioNoiseGate8 _input 0 5 0", bytes({128, 128, 128}), bytes({128, 128, 128})},
      // 16-bit: 3, -2, 100, 1, 0 at level 3 with run 2 silences all but 100
      {"_AudioNoiseGate16 _input 0 3 2", bytes({3, 0, 0xFE, 0xFF, 100, 0, 1, 0, 0, 0}),
       bytes({0, 0, 0, 0, 100, 0, 0, 0, 0, 0})},
      {"_AudioNormalyse8 _input 0", bytes({118, 128, 138}), bytes({1, 128, 255})},
      {"_AudioNormalyse8 _input 0", bytes({128, 128}), bytes({128, 128})},
      {"_AudioNormalyse8 _input 0", bytes({0, 130}), bytes({0, 130})},
      {"_AudioNormalyse16 _input 0", bytes({0x9C, 0xFF, 0, 0, 50, 0}), bytes({0x01, 0x80, 0, 0, 0xFF, 0x3F})},
      {"_AudioNormalyse16 _input 0", bytes({0x01, 0x80, 5, 0}), bytes({0x01, 0x80, 5, 0})},
  };
  for (const auto& c : cases) EXPECT_EQ(keep(c.expr, {c.in}), c.out) << c.expr << "\n" << log();
  // Nil in gives nil out, which keptText tells apart from the empty result that an empty input
  // gives above.
  for (const char* f : {"_AudioCrunch4bit", "_AudioDecrunch2bit", "_AudioInterpol2", "_AudioNormalyse16"})
    EXPECT_EQ(keep(std::string(f) + " nil"), "nil") << f;
  EXPECT_EQ(keep("_AudioNoiseGate16 nil 1 1"), "nil");
}

TEST_P(Os2dAudio, LevelsAndTheNoiseLevel)
{
  // Input 0 has one byte, less than a 16-bit sample, and gives level 0. Input 3 has a spare third
  // byte that must not count. The 8-bit level takes its bytes as signed, so 0x80 counts 128 and
  // 0xFF counts 1, unlike the noise gate, which centres on 128.
  setInputs({bytes({7}), bytes({0x00, 0x80, 0, 0}), bytes({0x80, 0x7F, 0x01, 0xFF}), std::string(2, '\x80') + "x"});
  EXPECT_EQ(run("fun main() = [(_AudioGetLevel16 _input 0) (_AudioGetLevel16 _input 1) (_AudioGetLevel8 _input 2) "
                "(_AudioGetLevel8 \"\") (_AudioGetLevel8 nil) (_AudioGetLevel16 nil) (_AudioGetLevel16 _input 3)];;"),
            // (32768 + 0) / 2; (128 + 127 + 1 + 1) / 4; 0x8080 = -32640
            "[0 16384 64 0 nil nil 32640]");
  EXPECT_EQ(run("fun main() = [(_AudioGsmSetNoiseLevel 7) (_AudioGsmSetNoiseLevel nil) (_AudioGsmSetNoiseLevel 50)];;"),
            "[7 -1 50]");
}

TEST_P(Os2dAudio, QuietFramesAtTheNoiseLevel)
{
  std::string alternating;
  // The samples alternate between 0 and 1 around the 8-bit centre 128.
  for (int i = 0; i < 160; i++) alternating += static_cast<char>(i % 2 ? 0x81 : 0x80);
  const std::string silent(160, '\x80');
  setInputs({silent, alternating});
  // At the default 50: silence is one quiet byte; a step of one (256 in 16 bits) is coded.
  EXPECT_EQ(keep("_AudioGsmEncode _input 0 _AudioGsmInit", {silent}), bytes({0}));
  const std::string coded = keep("_AudioGsmEncode _input 0 _AudioGsmInit", {alternating});
  // A coded frame is one flag byte of 1 followed by the 33 bytes of a GSM frame; a quiet one is
  // the single byte 0.
  ASSERT_EQ(coded.size(), 34u);
  EXPECT_EQ(coded[0], 1);
  // At level 0 or below even pure silence is coded in full, which Os2dGsmPeer needs for its
  // comparison with toast.
  for (const char* level : {"0", "-5"}) {
    const std::string r = keep("_AudioGsmEncode _input 0 (_AudioGsmSetNoiseLevel " + std::string(level) + "; _AudioGsmInit)",
                               {silent});
    ASSERT_EQ(r.size(), 34u) << level;
    EXPECT_EQ(r[0], 1) << level;
  }
  // The level outlives the run that sets it, as Os2dGsmPeer::SetUp relies on, so the default is
  // put back.
  run("fun main() = _AudioGsmSetNoiseLevel 50;;");
}

TEST_P(Os2dAudio, TheCodecLivesUntilDestroyed)
{
  setInputs({std::string(320, '\x10')});
  // The first destroy answers 1 and the second 0. The four coding natives then get a handle that
  // is no longer live and must answer nil, without a log line.
  EXPECT_EQ(run("fun main() = let _AudioGsmInit -> c in\n"
                "  let _AudioGsmDestroy c -> a in let _AudioGsmDestroy c -> b in\n"
                "  [a b (_AudioGsmEncode _input 0 c) (_AudioGsmDecode \"\\z\" c) (_AudioGsmEncode16 _input 0 c) "
                "(_AudioGsmDecode16 \"\\z\" c)];;"),
            "[1 0 nil nil nil nil]");
  EXPECT_TRUE(lines().empty()) << log();
  EXPECT_EQ(run("fun main() = [(_AudioGsmDestroy nil) (_AudioGsmEncode \"x\" nil) (_AudioGsmDecode16 \"\" nil)];;"),
            "[0 nil nil]");
  // The three calls with a nil codec leave one line between them.
  EXPECT_EQ(logged(), std::vector<std::string>{"MMpullPointer: Kivo pointer is NIL\n"});
  EXPECT_EQ(lines()[0].mask, 2);
  // A codec the script drops is freed at unload (the sanitizer's leak check).
  EXPECT_EQ(run("fun main() = let _AudioGsmInit -> c in 0;;"), "0");
}

TEST_P(Os2dAudio, StreamsNeverReadPastTheirEnd)
{
  // A coded frame cut short and a coded frame of garbage give silence;
  // every flag still counts a frame.
  const std::string cut = bytes({0}) + bytes({1, 0xD0, 0x00});
  // The flag 0 gives 160 samples of silence and the cut frame, three bytes where 33 are due, gives
  // 160 more: 320 bytes of 0x80.
  EXPECT_EQ(keep("_AudioGsmDecode _input 0 _AudioGsmInit", {cut}), std::string(320, '\x80'));
  EXPECT_EQ(keep("_AudioGsmDecode16 _input 0 _AudioGsmInit", {bytes({7})}), std::string(320, '\0'));
  const std::string rejected = bytes({1}) + std::string(33, '\0');  // libgsm wants the 0xD magic
  EXPECT_EQ(keep("_AudioGsmDecode16 _input 0 _AudioGsmInit", {rejected}), std::string(320, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Collecting, Os2dAudio, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "EveryAllocation" : "AsNeeded"; });

// ---- against toast ----------------------------------------------------------------------

std::string readFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream is closed at the end of the statement, so the data is in the file before a
// command opens it.
void writeFile(const std::string& path, const std::string& data)
{
  std::ofstream(path, std::ios::binary) << data;
}

class Os2dGsmPeer : public Os2dAudio {
 protected:
  void SetUp() override
  {
    Os2dAudio::SetUp();
    dir_ = makeTempDir("gsm");
    // With quiet frames switched off each frame carries the flag 1 and 33 bytes, which is what
    // withoutFlags expects and what toast's output can be compared with.
    run("fun main() = _AudioGsmSetNoiseLevel 0;;");
  }
  void TearDown() override
  {
    removeTree(dir_);
    Os2dAudio::TearDown();
  }
  // sox's 16-bit little-endian samples: frames of 160, a tone over noise.
  std::string soxSamples(int frames)
  {
    int status = -1;
    const std::string raw = dir_ + "/tone.raw";
    // The length in samples of the input (one 8 kHz channel), made before the effects.
    commandOutput("sox -r 8000 -n -r 8000 -e signed -b 16 -c 1 -L " + raw + " synth " +
                      std::to_string(frames * 160) + "s sine 440 vol 0.5 2>&1",
                  &status);
    EXPECT_EQ(status, 0);
    return readFile(raw);
  }
  // toast over 16-bit samples, or untoast of its frames: -l linear, -c to standard output.
  std::string toast(const std::string& in, bool decode)
  {
    const std::string path = dir_ + (decode ? "/frames.gsm" : "/in.raw");
    writeFile(path, in);
    int status = -1;
    const std::string out =
        commandOutput(std::string("toast ") + (decode ? "-d " : "") + "-l -c " + path + " 2>/dev/null", &status);
    EXPECT_EQ(status, 0);
    return out;
  }
  // Steps over 34 bytes at a time, checks the flag and keeps the 33 bytes behind it; withFlags
  // does the reverse.
  static std::string withoutFlags(const std::string& stream)
  {
    std::string frames;
    for (size_t at = 0; at < stream.size(); at += 34) {
      EXPECT_EQ(stream[at], 1);
      frames += stream.substr(at + 1, 33);
    }
    return frames;
  }
  static std::string withFlags(const std::string& frames)
  {
    std::string stream;
    for (size_t at = 0; at < frames.size(); at += 33) stream += "\x01" + frames.substr(at, 33);
    return stream;
  }
  // The output goes through a file and is read back in binary, so zero bytes survive. The same
  // file is overwritten by each command.
  std::string commandOutput(const std::string& command, int* status)
  {
    const std::string out = dir_ + "/out";
    TSrunCommand(command + " > " + out, status);
    return readFile(out);
  }
  std::string dir_;
};

TEST_P(Os2dGsmPeer, SixteenBitFramesAreToastsOwn)
{
  const std::string pcm = soxSamples(25);
  ASSERT_EQ(pcm.size(), 25u * 320);
  const std::string frames = toast(pcm, false);
  ASSERT_EQ(frames.size(), 25u * 33);
  EXPECT_EQ(withoutFlags(keep("_AudioGsmEncode16 _input 0 _AudioGsmInit", {pcm})), frames);
  // In two calls on one codec: the state carries over.
  kept().clear();
  // The cut falls on a frame boundary, 11 frames and then 14, so no samples are left over between
  // the calls. A codec that started afresh in the second call would differ from toast's single
  // pass.
  setInputs({pcm.substr(0, 11 * 320), pcm.substr(11 * 320)});
  run("fun main() = let _AudioGsmInit -> c in (_keep _AudioGsmEncode16 _input 0 c; _keep _AudioGsmEncode16 _input 1 "
      "c);;");
  ASSERT_EQ(kept().size(), 2u);
  EXPECT_EQ(withoutFlags(keptText(0) + keptText(1)), frames);
  // Decoding toast's frames gives what untoast gives.
  EXPECT_EQ(keep("_AudioGsmDecode16 _input 0 _AudioGsmInit", {withFlags(frames)}), toast(frames, true));
}

TEST_P(Os2dGsmPeer, EightBitSamplesAreCodedAsTheirSixteenBitValues)
{
  std::string u;
  // The samples run from 78 to 178, both sides of the centre 128.
  for (int i = 0; i < 10 * 160; i++) u += static_cast<char>(128 + ((i * 37) % 101) - 50);
  std::string wide;
  for (unsigned char b : u) {
    // An 8-bit sample is moved to centre 0 and scaled: 78 becomes -12800 and 178 becomes 12800.
    // The two bytes are then stored low byte first, as toast -l reads them here.
    const int16_t s = static_cast<int16_t>((b - 128) * 256);
    wide += static_cast<char>(s & 0xFF);
    wide += static_cast<char>((s >> 8) & 0xFF);
  }
  const std::string frames = toast(wide, false);
  EXPECT_EQ(withoutFlags(keep("_AudioGsmEncode _input 0 _AudioGsmInit", {u})), frames);
  const std::string pcm = toast(frames, true);
  std::string narrow;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2) {
    const int16_t s = static_cast<int16_t>(static_cast<uint8_t>(pcm[i]) | (static_cast<uint8_t>(pcm[i + 1]) << 8));
    // Narrowing keeps the high byte, so it rounds down: -1 gives 127 and 255 gives 128.
    narrow += static_cast<char>(((s >> 8) + 128) & 0xFF);
  }
  EXPECT_EQ(keep("_AudioGsmDecode _input 0 _AudioGsmInit", {withFlags(frames)}), narrow);
}

INSTANTIATE_TEST_SUITE_P(Collecting, Os2dGsmPeer, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "EveryAllocation" : "AsNeeded"; });

}  // namespace
