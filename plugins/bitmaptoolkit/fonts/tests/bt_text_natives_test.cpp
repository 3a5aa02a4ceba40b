// The text natives through the script harness with the 2-D plug-in and the
// toolkit loaded: font objects, measuring, and drawing compared with the
// same calls made in process on the font records.
#include <opencv2/imgproc.hpp>

#include <filesystem>
#include <fstream>

#include "font_test_support.h"
#include "plugins/bitmaptoolkit/fonts/text_layout.h"
#include "plugins/bitmaptoolkit/tests/bt_fixture.h"

using namespace fonttest;

namespace {

// Takes the place of a file font's renderer so that a test can make one chosen draw fail. Loading
// succeeds without reading anything, each draw that does not raise leaves a small dot at its
// origin, and text measures 10 pixels per byte, so line breaks and dot positions can be worked out
// by hand.
class FailingRenderer : public cv::freetype::FreeTypeFont {
public:
    // Counted from 0. The default -1 never matches, because draws starts at 0 and only grows.
    int raiseOnDraw = -1;  // the draw call that raises
    int draws = 0;
    // Where the raise happened, kept so that a test can build the exact log line it expects.
    std::string file, function;
    int line = 0;
    bool loadFontData(cv::String, int) override { return true; }
    bool loadFontData(char*, size_t, int) override { return true; }
    void setSplitNumber(int) override {}
    void putText(cv::InputOutputArray img, const cv::String&, cv::Point org, int, cv::Scalar color, int, int,
                 bool) override {
        // The old count is compared and then raised, so the failing call is counted too. With
        // raiseOnDraw = 1 the first call compares 0 and draws, the second compares 1 and raises,
        // and draws ends at 2.
        if (draws++ == raiseOnDraw) {
            // The + 1 names the cv::error line just below, so the two statements must stay on
            // adjacent lines or the recorded line number no longer matches the raised one.
            file = __FILE__, function = CV_Func, line = __LINE__ + 1;
            cv::error(cv::Error::StsAssert, "drawing refused", CV_Func, __FILE__, __LINE__);
        }
        // A filled circle of radius 1 touches only the pixels next to org, so a dot tells which
        // baseline and left edge the layout passed in.
        cv::circle(img, org, 1, color, -1);
    }
    cv::Size getTextSize(const cv::String& text, int fontHeight, int, int*) override {
        // "aaa" is 30 wide and "aaa bbb" is 70, whatever the font height. The baseline argument is
        // not written.
        return cv::Size(10 * static_cast<int>(text.size()), fontHeight);
    }
};

// Gives each test its own directory of font files and helpers that reach from script results to
// the records and pixels behind them. A typical test runs a script, fetches the font or bitmap it
// returned, and compares that with the same work done in process.
class BtText : public BtTest {
protected:
    void SetUp() override {
        BtTest::SetUp();
        btfonts::reset();
        // The process id keeps test processes running side by side out of each other's files.
        // Tests within one process reuse the name one after another, as TearDown removes the
        // directory.
        dir_ = std::filesystem::temp_directory_path() / ("kivo-bt-text-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        // F.ttf, Fb.ttf and Fi.ttf form one family whose suffix marks the style. There is no file
        // for bold and italic together, which the style variant test relies on. Overwriting lets
        // set-up succeed over files left by a run that did not reach TearDown.
        std::filesystem::copy_file(kSans, dir_ / "F.ttf", std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(kDejaVu + "DejaVuSans-Bold.ttf", dir_ / "Fb.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(kDejaVu + "DejaVuSans-Oblique.ttf", dir_ / "Fi.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        // This file exists but does not hold a font, so it exercises a failed load and not a
        // missing path. The temporary stream closes at the end of the statement, so the text is on
        // disk before the test body starts.
        std::ofstream(dir_ / "Text.ttf") << "not a font\n";
    }
    void TearDown() override {
        BtTest::TearDown();
        btfonts::reset();
        // Removed last, so the font files are still there while the base fixture tears down and
        // the font state is reset.
        std::filesystem::remove_all(dir_);
    }
    std::string path(const char* name) { return (dir_ / name).string(); }

    int32_t field(int32_t tuple, int i) { return MMfetch(&m, OTOP(tuple), i); }
    // The pointer is borrowed from the script's object, so it must not be deleted here. Callers
    // check it for null before they dereference it.
    ObjBTFont* fontAt(int32_t word) { return static_cast<ObjBTFont*>(ww.MMreadPointer(&m, word)); }
    // A copy of a bitmap's pixels as a matrix.
    cv::Mat pixelsOf(int32_t bitmap) {
        const ObjBitmapRecord r = record(bitmap);
        // The first matrix only wraps the bitmap's memory, with bytesPerLine as its stride.
        // clone() makes the result own its pixels, so it stays valid when later script runs change
        // or free the bitmap, and packs the rows without padding.
        return cv::Mat(r.height, r.width, CV_8UC(r.bytesPerPixel), r.pixelBytes(), r.bytesPerLine).clone();
    }
    std::filesystem::path dir_;
};

// Uses EXPECT throughout, so one run reports each field that differs, with the case named by what.
void expectSameRecord(const ObjBTFont& a, const ObjBTFont& b, const std::string& what) {
    EXPECT_EQ(a.face, b.face) << what;
    EXPECT_EQ(a.scale, b.scale) << what;
    EXPECT_EQ(a.thickness, b.thickness) << what;
    EXPECT_EQ(a.lineType, b.lineType) << what;
    EXPECT_EQ(a.lineSpacing, b.lineSpacing) << what;
    EXPECT_EQ(a.margin, b.margin) << what;
    EXPECT_EQ(a.pixelHeight, b.pixelHeight) << what;
    EXPECT_EQ(a.isFileFont, b.isFileFont) << what;
    EXPECT_EQ(a.refSize, b.refSize) << what;
    // Only the presence of a renderer is compared: the two records are built separately, so their
    // renderer pointers would differ even when the fonts are equal.
    EXPECT_EQ(a.renderer.empty(), b.renderer.empty()) << what;
}

}  // namespace

TEST_F(BtText, BuiltInFontsMeasureAsTheirRecords) {
    // args is the script's spelling and the other members are the values it should resolve to. The
    // table fixes the defaults: a nil size becomes 16, nil flags become 256, a nil name becomes
    // empty and nil spacing stays unset. A size of 0 is kept as 0, and an unknown face name is
    // accepted.
    struct Case {
        const char* args;  // name size flags spacing
        std::string name;
        int size, flags;
        std::optional<float> spacing;
    } cases[] = {
        {"\"Times New Roman\" 24 nil nil", "Times New Roman", 24, 256, std::nullopt},
        {"\"ARIAL black\" 64 0 0.0", "ARIAL black", 64, 0, 0.0f},
        {"\"georgia\" 16 (BT_FONT_ITALIC + BT_FONT_BOLD) 1.0", "georgia", 16, 17, 1.0f},
        {"\"Script\" nil BT_FONT_HOLLOW nil", "Script", 16, 4096, std::nullopt},
        {"nil 15 nil nil", "", 15, 256, std::nullopt},
        {"\"no such face\" 0 256 nil", "no such face", 0, 256, std::nullopt},
    };
    // The first text mixes a CR LF pair, a lone CR and a Latin-1 byte above 0x7F, so measuring has
    // to deal with both kinds of break and a non-ASCII character. The second has plain spaces for
    // wrapping.
    setInputs({"Hello\r\nW\xF6rld\rand more", "one two three four five six"});
    // The second pass collects at every allocation, so a native that holds a script value across
    // an allocation without protecting it is likely to give a wrong result here.
    for (int collect : {0, 1})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.args) + (collect ? " collecting at every allocation" : ""));
            MMcollectAlways = collect;
            const int32_t t = value(std::string("fun main() = let _CRBTfont _channel ") + c.args +
                                    " -> f in [f (_BTGETtextSize f _input 0) "
                                    "(_BTGETtextAreaHeight f _input 1 BT_TEXT_WORD_WRAP 90) "
                                    "(_BTGETtextAreaHeight f _input 1 0 90)];;");
            // Switched off before the first ASSERT, which leaves the test on failure and would
            // otherwise carry the setting into later tests.
            MMcollectAlways = 0;
            ASSERT_NE(t, NIL);
            auto expected = BTmakeStrokeFont(c.name, c.size, c.flags, c.spacing);
            ASSERT_NE(fontAt(field(t, 0)), nullptr);
            expectSameRecord(*fontAt(field(t, 0)), *expected, c.args);
            const cv::Size size = BTtextSize(*expected, "Hello\r\nW\xF6rld\rand more");
            EXPECT_EQ(ScriptTest::show(field(t, 1)),
                      "[" + std::to_string(size.width) + " " + std::to_string(size.height) + "]");
            // The script passes the wrap flag by name and the in-process call passes 16, so this
            // also ties the constant to its value.
            EXPECT_EQ(ScriptTest::show(field(t, 2)),
                      std::to_string(BTtextAreaHeight(*expected, "one two three four five six", 16, 90)));
            // Without the wrap flag the width of 90 has no effect: the text has no line breaks, so
            // its height is one line pitch plus the margin above and below.
            EXPECT_EQ(ScriptTest::show(field(t, 3)), std::to_string(2 * expected->margin + BTlinePitch(*expected)));
        }
}

TEST_F(BtText, BuiltInFontsOfNegativeSizesAreRefused) {
    clearOutput();
    EXPECT_EQ(run("fun main() = [(_CRBTfont _channel \"arial\" (0 - 1) nil nil) "
                  "(_CRBTfont _channel nil (0 - 16) BT_FONT_HOLLOW 1.0) "
                  "(_CRBTfont _channel \"script\" (0 - 1073741823) nil nil)];;"),
              "[nil nil nil]");
    // One line for each refused call, the same for a named face, a nil name and an extreme size,
    // so the sign is checked whatever the other arguments are.
    EXPECT_EQ(lines(), std::vector<LoggedLine>(3, {2, "_CRBTfont error: a font size cannot be negative\n"}));
}

// The renderer's own check names its source file from the source root,
// whatever machine built it.
TEST_F(BtText, ARendererErrorNamesItsFileFromTheSourceRoot) {
    setInputs({path("F.ttf")});
    clearOutput();
    // Unlike a built-in font, a file font accepts the size -16 when it is created. The check fires
    // only when the text is drawn, inside the renderer, and its exception comes back as a log
    // line.
    run("fun main() = let _CRBTfontFromFile _channel _P _input 0 (0 - 16) nil nil -> f in "
        "let _CRbitmap _channel 40 40 -> b in _BTDRAWtextBitmap b f [0 0] 0 0 \"x\";;");
    // The text stops before the line number, so edits that move the check within its source file
    // do not break the test.
    const std::string want = "error on cv::putText : _fontHeight >= 0 in plugins/bitmaptoolkit/fonts/freetype_font.cpp:putText:";
    const std::vector<LoggedLine> seen = lines();
    // An ASSERT, because the checks below index seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].mask, 16);
    // rfind with position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(seen[0].text.rfind(want, 0), 0u) << seen[0].text;
}

TEST_F(BtText, FileFontsChooseTheirStyleVariant) {
    setInputs({path("F.ttf"), path("Missing.ttf"), path("Text.ttf")});
    // flags is the script's spelling, value its number and file the variant that should be loaded.
    // With bold and italic both set (17) the bold file is chosen.
    struct Case {
        const char* flags;
        int value;
        const char* file;
    } cases[] = {{"(BT_FONT_BOLD + BT_FONT_ITALIC)", 17, "Fb.ttf"}, {"BT_FONT_BOLD", 1, "Fb.ttf"},
                 {"BT_FONT_ITALIC", 16, "Fi.ttf"},                  {"nil", 256, "F.ttf"},
                 {"(BT_FONT_HOLLOW + 256)", 4352, "F.ttf"}};
    for (int collect : {0, 1})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.flags) + (collect ? " collecting at every allocation" : ""));
            MMcollectAlways = collect;
            const int32_t t = value(std::string("fun main() = let _CRBTfontFromFile _channel _P _input 0 30 ") + c.flags +
                                    " 1.0 -> f in [f (_BTGETtextSize f \"Sized\")];;");
            MMcollectAlways = 0;
            ASSERT_NE(t, NIL);
            std::string chosen;
            // The expected font is made straight from the variant file with the style bits 1 and
            // 16 cleared, so no second variant lookup takes place: 17 becomes 0, while 4352 and
            // 256 are unchanged.
            auto expected = BTmakeFileFont(path(c.file), 30, c.value & ~(1 | 16), 1.0f, &chosen);
            ASSERT_TRUE(expected);
            ASSERT_NE(fontAt(field(t, 0)), nullptr);
            expectSameRecord(*fontAt(field(t, 0)), *expected, c.file);
            const cv::Size size = BTtextSize(*expected, "Sized");
            EXPECT_EQ(ScriptTest::show(field(t, 1)),
                      "[" + std::to_string(size.width) + " " + std::to_string(size.height) + "]");
        }
    clearOutput();
    // A missing file and an unreadable one get the same "not found" warning, and the bold request
    // on Text.ttf is reported under the plain name. A nil path answers nil without a line, hence
    // three nils but two warnings.
    EXPECT_EQ(run("fun main() = [(_CRBTfontFromFile _channel _P _input 1 16 nil nil) "
                  "(_CRBTfontFromFile _channel _P _input 2 16 BT_FONT_BOLD nil) "
                  "(_CRBTfontFromFile _channel nil 16 nil nil)];;"),
              "[nil nil nil]");
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "Warning on _CRBTfontFromFile : " + path("Missing.ttf") + ", not found"},
                                                {16, "Warning on _CRBTfontFromFile : " + path("Text.ttf") + ", not found"}}));
}

TEST_F(BtText, DestroyedFontsAnswerNil) {
    // The tuple's first element destroys the font, so the later ones all use a handle whose font
    // is gone. The order of the elements matters: moved to the end, the destroy would leave the
    // other calls a live font.
    EXPECT_EQ(run("fun main() = let _CRBTfont _channel \"arial\" 16 nil nil -> f in "
                  "let _CRbitmap _channel 20 20 -> b in "
                  "[(_DSBTfont f) (_BTGETtextSize f \"x\") (_BTGETtextAreaHeight f \"x\" 0 10) "
                  "(_BTDRAWtextBitmap b f [0 0] 0 0 \"x\") (_BTDRAWtextAreaBitmap b f [0 0 10 10] nil 0 0 \"x\") "
                  "(_DSBTfont nil)];;"),
              "[0 nil nil nil nil nil]");
    // Only the destruction itself is logged. Calls on the destroyed font, and destroying nil, are
    // silent.
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "ObjBTFont destroyed.\n"}}));
    // A channel's end destroys the fonts it holds, once each.
    clearOutput();
    ASSERT_NE(value("fun main() = _CRBTfontFromFile _channel _P \"" + path("F.ttf") + "\" 16 nil nil;;"), NIL);
    OBJdelChn(&m, ITOO(7));
    // Keeps only the font lines, so messages about other objects on the channel do not affect the
    // count.
    std::vector<LoggedLine> fontLines;
    for (const LoggedLine& l : lines())
        if (l.text.find("ObjBTFont") != std::string::npos) fontLines.push_back(l);
    EXPECT_EQ(fontLines, (std::vector<LoggedLine>{{16, "ObjBTFont destroyed.\n"}}));
}

TEST_F(BtText, PointPlacementForBuiltInAndFileFonts) {
    struct Font {
        // The script expression and an in-process record of the same font. The record supplies the
        // sizes from which the expected positions are computed.
        std::string script;
        std::unique_ptr<ObjBTFont> record;
    };
    std::vector<Font> fonts;
    fonts.push_back({"_CRBTfont _channel \"arial\" 20 nil nil", BTmakeStrokeFont("arial", 20, 256, std::nullopt)});
    std::string chosen;
    fonts.push_back({"_CRBTfontFromFile _channel _P \"" + kSerif + "\" 20 nil nil",
                     BTmakeFileFont(kSerif, 20, 256, std::nullopt, &chosen)});
    setInputs({"Place me", "Place\r\nme\rnow\nplease"});
    for (const Font& font : fonts) {
        const cv::Size size = BTlineSize(*font.record, "Place me");
        // The script's point is [x 10] and at is the left end of the baseline it should give. With
        // 0 in the vertical bits y is the top of the line, with 4 its middle and with 8 the
        // baseline itself. In the low bits 1 puts the right edge at x, and both 2 and 3 centre on
        // it. Halves round down: a width of 81 centred on 100 starts at 100 - 40 = 60.
        struct Case {
            int flags, x;
            cv::Point at;
        } cases[] = {
            {0, 10, {10, 10 + size.height}},
            {4, 10, {10, 10 + size.height / 2}},
            {8, 10, {10, 10}},
            {1, 100, {100 - size.width, 10 + size.height}},
            {2, 100, {100 - size.width / 2, 10 + size.height}},
            {3, 100, {100 - size.width / 2, 10 + size.height}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(font.script + " flags " + std::to_string(c.flags));
            const int32_t b = value("fun main() = let _CRbitmap _channel 220 70 -> b in (_FILLbitmap b 1122867; "
                                    "_BTDRAWtextBitmap b " + font.script + " [" + std::to_string(c.x) + " 10] " +
                                    std::to_string(c.flags) + " 16777215 _input 0);;");
            ASSERT_NE(b, NIL);
            cv::Mat expected(70, 220, CV_8UC3, cv::Scalar(0x11, 0x22, 0x33));  // 0x112233: blue 0x11
            BTdrawLine(expected, *font.record, "Place me", c.at, cv::Scalar(255, 255, 255));
            EXPECT_TRUE(sameBytes(pixelsOf(b), expected));
        }
        // Line breaks become single spaces.
        const int32_t b = value("fun main() = let _CRbitmap _channel 220 70 -> b in (_FILLbitmap b 0; "
                                "_BTDRAWtextBitmap b " + font.script + " [4 4] 0 255 _input 1);;");
        ASSERT_NE(b, NIL);
        cv::Mat expected(70, 220, CV_8UC3, cv::Scalar(0, 0, 0));
        // The CR LF pair counts as one break, so it gives one space and not two. The script's
        // colour 255 is pure red, the last channel of a blue-first pixel.
        BTdrawLine(expected, *font.record, "Place me now please",
                   cv::Point(4, 4 + BTlineSize(*font.record, "Place me now please").height), cv::Scalar(0, 0, 255));
        EXPECT_TRUE(sameBytes(pixelsOf(b), expected));
    }
}

TEST_F(BtText, EightBitColoursAndTheAlphaLayer) {
    const std::string font = "(_CRBTfontFromFile _channel _P \"" + kSans + "\" 24 0 nil)";  // one-bit glyphs
    // On an 8-bit bitmap the level comes from the colour's blue byte, bits 16 to 23, so 255 *
    // 65536 draws at 255.
    int32_t b = value("fun main() = let _CRbitmap8 _channel 120 40 -> b in (_FILLbitmap8 b 0; "
                      "_BTDRAWtextBitmap8 b " + font + " [2 2] 0 (255 * 65536) \"Grey\");;");
    ASSERT_NE(b, NIL);
    double low, high;
    cv::minMaxLoc(pixelsOf(b), &low, &high);
    EXPECT_EQ(high, 255);
    // The colour 255 has no blue and so draws at level 0. The background of 100 makes those pixels
    // visible.
    b = value("fun main() = let _CRbitmap8 _channel 120 40 -> b in (_FILLbitmap8 b 100; "
              "_BTDRAWtextBitmap8 b " + font + " [2 2] 0 255 \"Grey\");;");
    ASSERT_NE(b, NIL);
    const cv::Mat grey = pixelsOf(b);
    EXPECT_GT(cv::countNonZero(grey == 0), 0);
    // One-bit glyphs leave no blended edge levels, so nothing but the background 100 and the drawn
    // 0 may appear.
    EXPECT_EQ(cv::countNonZero((grey != 0) & (grey != 100)), 0);

    // Covers an opacity beyond one byte and a missing one.
    for (const char* opacity : {"448", "nil"}) {
        SCOPED_TRACE(opacity);
        const int32_t t = value("fun main() = let _CRbitmap _channel 120 40 -> b in let _CRbitmap8 _channel 120 40 -> a in "
                                "(_FILLbitmap b 0; _FILLbitmap8 a 0; let _CRalphaBitmap _channel b a 0 0 -> p in "
                                "(_BTDRAWtextAlphaBitmap p " + font + " [2 2] 0 16777215 " + opacity +
                                " \"Alpha\"; _GETalphaBitmaps p));;");
        ASSERT_NE(t, NIL);
        cv::Mat colour = pixelsOf(field(t, 0)), alpha = pixelsOf(field(t, 1)), drawn;
        cv::cvtColor(colour, drawn, cv::COLOR_BGR2GRAY);
        EXPECT_GT(cv::countNonZero(alpha), 0);
        // The text is white, so each coloured pixel stays above 0 in grey. The two masks must then
        // agree exactly: the glyphs land on the same pixels in both layers.
        EXPECT_TRUE(sameBytes(drawn > 0, alpha > 0));
        // Only the low byte of the opacity counts: 448 & 255 = 192. nil means fully opaque, 255.
        const int level = std::string(opacity) == "nil" ? 255 : 448 & 255;
        EXPECT_EQ(cv::countNonZero((alpha != 0) & (alpha != level)), 0);
    }
}

TEST_F(BtText, FailureLinesOfThePointAndAreaNatives) {
    // Each case runs in a fresh program with this set of objects. noAlpha has no 8-bit layer, and
    // uneven pairs a colour layer 40 wide with an alpha layer 20 wide.
    const std::string prelude =
        "fun main() = let _CRBTfont _channel \"arial\" 12 nil nil -> f in "
        "let _CRbitmap _channel 40 30 -> b in let _CRbitmap8 _channel 40 30 -> a in "
        "let _CRbitmap8 _channel 20 30 -> small in "
        "let _CRalphaBitmap _channel b a 0 0 -> p in let _CRalphaBitmap _channel b nil 0 0 -> noAlpha in "
        "let _CRalphaBitmap _channel b small 0 0 -> uneven in ";
    // The messages are pinned per native and are not uniform: some end in a newline and some do
    // not, and an empty text returns the bitmap silently except in _BTDRAWtextAreaAlphaBitmap,
    // which logs and answers nil. For the area natives an x equal to the bitmap's width of 40 is
    // already outside, and a width or height of 0 is refused like a negative one.
    struct Case {
        const char* call;
        const char* result;
        std::vector<LoggedLine> lines;
    } cases[] = {
        {"_BTDRAWtextBitmap nil f [0 0] 0 0 \"x\"", "nil", {{16, "input bitmap, text or coordinates are NIL"}}},
        {"_BTDRAWtextBitmap b nil [0 0] 0 0 \"x\"", "nil", {{16, "input bitmap, text or coordinates are NIL"}}},
        {"_BTDRAWtextBitmap b f nil 0 0 \"x\"", "nil", {{16, "input bitmap, text or coordinates are NIL"}}},
        {"_BTDRAWtextBitmap b f [0 0] 0 0 nil", "nil", {{16, "input bitmap, text or coordinates are NIL"}}},
        {"_BTDRAWtextBitmap b f [nil 0] 0 0 \"x\"", "nil", {{16, "coordinates x or y are NIL"}}},
        {"_BTDRAWtextBitmap8 a f [0 nil] 0 0 \"x\"", "nil", {{16, "coordinates x or y are NIL"}}},
        {"_BTDRAWtextBitmap b f [0 0] 0 0 \"\"", "b", {}},
        {"_BTDRAWtextAlphaBitmap p f [0 0] 0 0 0 nil", "nil", {{16, "input bitmap, text or coordinates are NIL"}}},
        {"_BTDRAWtextAlphaBitmap noAlpha f [0 0] 0 0 0 \"x\"", "nil", {{16, "input bitmap8, is empty"}}},
        {"_BTDRAWtextAlphaBitmap p f [0 nil] 0 0 0 \"x\"", "nil", {{16, "coordinates x or y are NIL"}}},
        {"_BTDRAWtextAlphaBitmap p f [0 0] 0 0 0 \"\"", "p", {}},
        {"_BTDRAWtextAreaBitmap nil f [0 0 9 9] nil 0 0 \"x\"", "nil", {{16, "input bitmap, text or coordinates are NIL"}}},
        {"_BTDRAWtextAreaBitmap b f nil nil 0 0 \"x\"", "nil", {{16, "input bitmap, text or coordinates are NIL"}}},
        {"_BTDRAWtextAreaBitmap b f [0 0 nil 9] nil 0 0 \"x\"", "nil",
         {{16, "coordinates x, y, or size width, height are NIL"}}},
        {"_BTDRAWtextAreaBitmap b f [40 0 9 9] nil 0 0 \"x\"", "nil",
         {{2, "_BTDRAWtextAreaBitmap : error, tried to write text outside the bitmap"}}},
        {"_BTDRAWtextAreaBitmap8 a f [0 30 9 9] nil 0 0 \"x\"", "nil",
         {{2, "_BTDRAWtextAreaBitmap : error, tried to write text outside the bitmap"}}},
        {"_BTDRAWtextAreaBitmap b f [0 0 0 9] nil 0 0 \"x\"", "nil",
         {{2, "_BTDRAWtextAreaBitmap : error, negative rect bounds"}}},
        {"_BTDRAWtextAreaBitmap8 a f [0 0 9 0] nil 0 0 \"x\"", "nil",
         {{2, "_BTDRAWtextAreaBitmap : error, negative rect bounds"}}},
        {"_BTDRAWtextAreaBitmap b f [0 0 9 9] nil 0 0 \"\"", "b", {}},
        {"_BTDRAWtextAreaAlphaBitmap p nil [0 0 9 9] nil 0 0 0 \"x\"", "nil",
         {{16, "input bitmap, text or coordinates are NIL\n"}}},
        {"_BTDRAWtextAreaAlphaBitmap p f [0 0 9 9] nil 0 0 0 \"\"", "nil",
         {{2, "_BTDRAWtextAreaAlphaBitmap : text is nil\n"}}},
        {"_BTDRAWtextAreaAlphaBitmap noAlpha f [0 0 9 9] nil 0 0 0 \"x\"", "nil", {{16, "input bitmap8, is empty"}}},
        {"_BTDRAWtextAreaAlphaBitmap uneven f [0 0 9 9] nil 0 0 0 \"x\"", "nil",
         {{2, "_BTDRAWtextAreaAlphaBitmap : error, colour and alpha layers differ in size\n"}}},
        {"_BTDRAWtextAreaAlphaBitmap p f [0 0 9 nil] nil 0 0 0 \"x\"", "nil",
         {{16, "coordinates x, y, or size width, height are NIL\n"}}},
        {"_BTDRAWtextAreaAlphaBitmap p f [0 40 9 9] nil 0 0 0 \"x\"", "nil",
         {{2, "_BTDRAWtextAreaAlphaBitmap : error, tried to write text outside the bitmap\n"}}},
        {"_BTDRAWtextAreaAlphaBitmap p f [0 0 (0 - 1) 9] nil 0 0 0 \"x\"", "nil",
         {{2, "_BTDRAWtextAreaAlphaBitmap : error, negative rect bounds\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        clearOutput();
        // A result of "b" or "p" tells the reader which object comes back, but the test checks
        // only that it is not nil, since the script turns any other value into 0.
        const std::string result = std::string(c.result) == "nil" ? "nil" : "0";
        EXPECT_EQ(run(prelude + "if (" + c.call + ") == nil then nil else 0;;"), result);
        // The prelude's font is destroyed as part of every run. Its line is dropped so that an
        // empty list in the table means the call itself logged nothing.
        std::vector<LoggedLine> logged;
        for (const LoggedLine& l : lines())
            if (l.text != "ObjBTFont destroyed.\n") logged.push_back(l);
        EXPECT_EQ(logged, c.lines);
    }
}

TEST_F(BtText, AreasMatchTheInProcessLayoutAndLeaveTheRest) {
    auto font = BTmakeStrokeFont("times", 18, 256, std::nullopt);
    setInputs({"Wrapped words spill past this area's edges\nand a second paragraph"});
    // area and offset are the script's spelling, rect and shift what they should mean. A nil
    // offset, or a nil inside one, counts as 0. The rectangles include one that starts left of the
    // bitmap and one that runs past its right and bottom edges (150 + 100 = 250 against a width of
    // 200).
    struct Case {
        const char* area;
        const char* offset;
        int flags;
        cv::Rect rect;
        cv::Point shift;
    } cases[] = {
        {"[30 20 100 60]", "nil", 16 | 4 | 2, {30, 20, 100, 60}, {0, 0}},
        {"[(0 - 20) 0 100 90]", "[0 0]", 16, {-20, 0, 100, 90}, {0, 0}},
        {"[10 10 150 80]", "[(0 - 7) nil]", 0 | 8 | 1, {10, 10, 150, 80}, {-7, 0}},
        {"[10 10 150 80]", "[3 (0 - 12)]", 16 | 8, {10, 10, 150, 80}, {3, -12}},
        {"[150 60 100 100]", "nil", 16 | 12, {150, 60, 100, 100}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.area) + " " + std::to_string(c.flags));
        // 4210752 is 0x404040, which gives the 64, 64, 64 background used below.
        const int32_t b = value(std::string("fun main() = let _CRbitmap _channel 200 120 -> b in (_FILLbitmap b 4210752; "
                                            "_BTDRAWtextAreaBitmap b (_CRBTfont _channel \"times\" 18 nil nil) ") +
                                c.area + " " + c.offset + " " + std::to_string(c.flags) + " 65535 _input 0);;");
        ASSERT_NE(b, NIL);
        cv::Mat expected(120, 200, CV_8UC3, cv::Scalar(64, 64, 64));
        // The in-process call gets a clipped area. It must lie within the matrix, because
        // outside(area) below raises for a rectangle that leaves it.
        const cv::Rect area = BTclipArea(c.rect, expected.size());
        EXPECT_FALSE(BTdrawTextArea(expected, nullptr, *font, "Wrapped words spill past this area's edges\nand a second paragraph",
                                    area, c.shift, c.flags, BTcolor(65535), cv::Scalar(255)));
        const cv::Mat drawn = pixelsOf(b);
        EXPECT_TRUE(sameBytes(drawn, expected));
        // Comparing with the in-process drawing would not show a spill that both share. So the
        // area is painted back to the background and the whole bitmap must then be uniform, which
        // proves that no pixel outside the area changed.
        cv::Mat outside = drawn.clone();
        outside(area).setTo(cv::Scalar(64, 64, 64));
        EXPECT_EQ(cv::norm(outside, cv::Mat(120, 200, CV_8UC3, cv::Scalar(64, 64, 64)), cv::NORM_INF), 0);
    }
    // x = -20 starts at column 0 with the area's full width.
    EXPECT_EQ(BTclipArea(cv::Rect(-20, 0, 100, 90), cv::Size(200, 120)), cv::Rect(0, 0, 100, 90));
}

TEST_F(BtText, ARendererRaisingOnTheSecondLineStopsTheBlock) {
    const int32_t t = value("fun main() = let _CRBTfont _channel \"arial\" 12 nil nil -> f in "
                            "let _CRbitmap _channel 200 100 -> b in (_FILLbitmap b 0; [f b]);;");
    ASSERT_NE(t, NIL);
    // The font and the bitmap are kept in slots and read back with at() where they are used,
    // because the area and the string are allocated in between.
    const int32_t fontSlot = keep(field(t, 0)), bitmapSlot = keep(field(t, 1));
    ObjBTFont* font = fontAt(at(fontSlot));
    ASSERT_NE(font, nullptr);
    auto renderer = cv::makePtr<FailingRenderer>();
    renderer->raiseOnDraw = 1;
    // Turns the built-in font into a file font drawn by the failing renderer. The margin and
    // reference size are set by hand so that the expected pixels can be computed.
    font->isFileFont = 1;
    font->renderer = renderer;
    font->margin = 2;
    font->refSize = cv::Size(100, 19);
    font->thickness = -1;
    // The area is [0 0 60 100] and the margin 2 on each side leaves 60 - 4 = 56. Each word is 30
    // wide and two with a space are 70, so wrapping gives three lines of one word.
    for (int v : {0, 0, 60, 100}) MMpush(&m, ITOO(v));  // 56 pixels between the margins
    // The element count goes on top of the four values for MBdeftab to build the tuple.
    MMpush(&m, ITOO(4));
    ASSERT_EQ(MBdeftab(&m), 0);
    // The stack position is remembered, not the word, and the tuple stays on the stack while the
    // string is allocated.
    const int32_t areaSlot = m.pp;
    ASSERT_EQ(Mpushstrbloc(&m, "aaa bbb ccc"), 0);
    const int32_t stringSlot = m.pp;
    clearOutput();
    const int32_t result = call("_BTDRAWtextAreaBitmap", {at(bitmapSlot), at(fontSlot), at(areaSlot), NIL, ITOO(16),
                                                          ITOO(0xFFFFFF), at(stringSlot)});
    // A raising renderer does not turn the result into nil: the caller still gets its bitmap, with
    // the lines drawn so far.
    EXPECT_EQ(result, at(bitmapSlot));
    EXPECT_EQ(renderer->draws, 2);
    EXPECT_EQ(lines(), (std::vector<LoggedLine>{{16, "error on cv::putText : drawing refused in " + renderer->file +
                                                         ":" + renderer->function + ":" +
                                                         std::to_string(renderer->line)}}));
    // The first line was drawn (a dot at the left margin on the first
    // baseline), the second raised, the third was never tried.
    const cv::Mat drawn = pixelsOf(at(bitmapSlot));
    // Row 21 is the reference height 19 plus the margin 2, and column 2 is the left margin.
    EXPECT_EQ(drawn.at<cv::Vec3b>(19 + 2, 2), cv::Vec3b(255, 255, 255));
    // The dot on row 21 reaches down to row 22, so any pixel from row 25 on would come from a
    // later line. reshape(1) splits the colours into single values, as countNonZero takes only one
    // channel.
    EXPECT_EQ(cv::countNonZero(drawn.rowRange(25, 100).reshape(1) != 0), 0);
}

namespace {

// The function table's allocation, refusing the two-word raw blocks of
// pointers.
int32_t refusePointerBlocks(Mmachine* m, int32_t size, int32_t kind) {
    // Only this size and kind fail. All other requests go to the real allocator, so the script
    // still loads and runs as far as storing the font's pointer.
    if (size == 2 && kind == MM_RAW) return -1;
    return MMmalloc(m, size, kind);
}

}  // namespace

TEST_F(BtText, AFailedPointerBlockFreesTheRecordAndItsRenderer) {
    // LeakSanitizer sees a record or renderer left behind.
    table_.slot[19] = reinterpret_cast<void*>(&refusePointerBlocks);
    // The built-in font has a record only, while the file font also owns a renderer, so both
    // clean-up cases are covered.
    for (const std::string& create :
         {std::string("_CRBTfont _channel \"arial\" 16 nil nil"),
          "_CRBTfontFromFile _channel _P \"" + path("F.ttf") + "\" 16 nil nil"}) {
        SCOPED_TRACE(create);
        clearOutput();
        // The run must end in an error report, which starts with "<run", and not in a value.
        EXPECT_EQ(run("fun main() = " + create + ";;").rfind("<run", 0), 0u);
        // No "ObjBTFont destroyed." line is expected: creation failed before there was a script
        // object to destroy.
        EXPECT_EQ(lines(), (std::vector<LoggedLine>{{2, "MMstorePointer: MMmalloc failed with size 2\n"}}));
    }
    table_.slot[19] = reinterpret_cast<void*>(&MMmalloc);
}
