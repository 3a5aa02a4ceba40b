// Font records, line breaking, measuring and placement, on real fonts and on
// a renderer that measures 10 pixels a byte and notes what it draws.
#include "plugins/bitmaptoolkit/fonts/text_layout.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>

#include "font_test_support.h"

using namespace fonttest;

namespace {

// Checks the text layout code at two levels: splitting, measuring and placement arithmetic on a
// renderer with made-up sizes, and font records and pixels on OpenCV stroke fonts and real font
// files. With the fake renderer, expected widths and baselines can be worked out by hand, because
// a line measures 10 pixels a byte and each draw call is recorded with its origin. The real fonts
// are checked by recomputing the metrics independently, or by drawing the same text directly and
// comparing bytes. The family table is shared state that stroke fonts add to, so tests that use
// real font records reset it first.
class FakeRenderer : public cv::freetype::FreeTypeFont {
public:
    bool raiseMeasuring = false;
    // Zero-based, compared with the number of draws recorded so far, so -1 never matches. A
    // refused draw is not recorded, so further draws are refused too until the list is cleared or
    // this value changes.
    int raiseOnDraw = -1;  // the draw call that raises
    std::vector<std::pair<std::string, cv::Point>> drawn;

    bool loadFontData(cv::String, int) override { return true; }
    bool loadFontData(char*, size_t, int) override { return true; }
    void setSplitNumber(int) override {}
    void putText(cv::InputOutputArray, const cv::String& text, cv::Point org, int, cv::Scalar, int, int,
                 bool) override {
        if (static_cast<int>(drawn.size()) == raiseOnDraw) CV_Error(cv::Error::StsAssert, "drawing refused");
        drawn.emplace_back(text, org);
    }
    cv::Size getTextSize(const cv::String& text, int fontHeight, int, int*) override {
        if (raiseMeasuring) CV_Error(cv::Error::StsAssert, "measuring refused");
        // Bytes are counted, not characters, and a tab counts as one byte. The height is whatever
        // the caller asked for, so a height that comes out as a multiple of the pitch cannot have
        // come from here.
        return cv::Size(10 * static_cast<int>(text.size()), fontHeight);
    }
};

// A file-font record on the fake renderer: pitch 1 + reference height.
ObjBTFont fakeFont(cv::Ptr<FakeRenderer> renderer, int reference = 19, int margin = 0) {
    // The pixel height of 12 differs on purpose from the reference height, so using one in place
    // of the other shifts the expected baselines. The record shares the renderer with the test,
    // which can then switch on failures or read the drawn list after the font is built.
    ObjBTFont font;
    font.isFileFont = 1;
    font.thickness = -1;
    font.pixelHeight = 12;
    font.margin = margin;
    font.refSize = cv::Size(100, reference);
    font.renderer = renderer;
    return font;
}

// Making a stroke font with an unknown name adds that name to the shared table. Resetting on both
// sides keeps the size check below exact and leaves no added names for later tests.
class FontRecords : public ::testing::Test {
protected:
    void SetUp() override { btfonts::reset(); }
    void TearDown() override { btfonts::reset(); }
};

}  // namespace

TEST(TextLayout, ReplaceAllNeverSearchesWhatItInserted) {
    EXPECT_EQ(ReplaceAll("a\r\nb\r\n", "\r\n", "\n"), "a\nb\n");
    // Each of the three letters is doubled once, giving six. Scanning the inserted text again
    // would find new matches without end.
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");
    EXPECT_EQ(ReplaceAll("x\ty", "\t", "  "), "x  y");
    // The pair has to be replaced before the lone carriage return, or "\r\n" would become two
    // breaks. The final "\n\r" is not such a pair, so it does count as two.
    EXPECT_EQ(BTnormaliseBreaks("a\r\nb\rc\n\r"), "a\nb\nc\n\n");
}

TEST(TextLayout, WordWrapEdgeCases) {
    auto renderer = cv::makePtr<FakeRenderer>();
    const ObjBTFont font = fakeFont(renderer);
    struct Case {
        const char* text;
        // The width is the maximum line width in pixels, 10 a byte on the fake renderer. "aa bb"
        // is 5 bytes, so it fits in 50 but is split at 49. The value 16 is the wrap flag; with 0
        // only the breaks in the text split it.
        int width, wrap;
        // A break ends a line rather than opening one, so "word\n" gives one line and "\n\n" gives
        // two empty ones. Two spaces enclose an empty word: at width 10 neither "a " nor " b"
        // fits, so the empty word gets a line of its own.
        std::vector<std::string> lines;
    } cases[] = {
        {"one\r\ntwo\rthree", 1000, 0, {"one", "two", "three"}},
        {"one\r\ntwo\rthree", 1000, 16, {"one", "two", "three"}},
        {"word\n", 1000, 16, {"word"}},
        {"\n\n", 1000, 16, {"", ""}},
        {"\n\n", 1000, 0, {"", ""}},
        {"", 1000, 16, {}},
        {"alpha beta gamma", 15, 16, {"alpha", "beta", "gamma"}},   // every word wider than the area
        {"alpha beta gamma", 0, 16, {"alpha", "beta", "gamma"}},    // maximum at least 1
        {"a  b", 1000, 16, {"a  b"}},                               // two spaces stay two
        {"a  b", 10, 16, {"a", "", "b"}},
        {" a", 1000, 0, {" a"}},
        {"a b ", 1000, 0, {"a b"}},                                 // a single trailing space gives nothing
        {"a\tb c", 40, 16, {"a  b", "c"}},                          // a tab is two spaces, never a break
        {"aa bb cc", 50, 16, {"aa bb", "cc"}},                      // exactly as wide as the maximum fits
        {"aa bb cc", 49, 16, {"aa", "bb", "cc"}},
        {"longword x", 30, 16, {"longword", "x"}},
        {"x longword", 30, 16, {"x", "longword"}},
        {"first para\nsecond one here", 1000, 0, {"first para", "second one here"}},
        {"ab cd\n\nef", 20, 16, {"ab", "cd", "", "ef"}},
    };
    for (const Case& c : cases) EXPECT_EQ(word_wrap(c.text, font, c.width, c.wrap), c.lines) << c.text << " / " << c.width;
}

TEST(TextLayout, MeasuredSizesAndAreaHeights) {
    auto renderer = cv::makePtr<FakeRenderer>();
    const ObjBTFont font = fakeFont(renderer, 19, 3);  // pitch 20, margin 3
    EXPECT_EQ(BTlinePitch(font), 20);
    // The widest line is "three", 5 bytes or 50 pixels, and three lines take 3 * 20. The margin of
    // 3 is added on both sides in each direction, hence the 6.
    EXPECT_EQ(BTtextSize(font, "one\r\ntwo\rthree"), cv::Size(50 + 6, 60 + 6));
    EXPECT_EQ(BTtextSize(font, "word\n"), cv::Size(40 + 6, 20 + 6));
    EXPECT_EQ(BTtextSize(font, "\n\n"), cv::Size(6, 40 + 6));
    EXPECT_EQ(BTtextSize(font, ""), cv::Size(6, 6));
    EXPECT_EQ(BTtextSize(font, "a\tb"), cv::Size(30 + 6, 20 + 6));  // tabs left as they are
    // Empty text still asks for one pitch, here without the margins that the other heights
    // include.
    EXPECT_EQ(BTtextAreaHeight(font, "", 16, 100), 20);
    // Each word is at least 40 pixels wide, more than the whole area, so the three words take
    // three lines.
    EXPECT_EQ(BTtextAreaHeight(font, "alpha beta gamma", 16, 15 + 6), 6 + 3 * 20);
    EXPECT_EQ(BTtextAreaHeight(font, "alpha beta gamma\nmore", 0, 15), 6 + 20);  // without wrap: one line
    // A renderer that raises: every line fits and measures 0.
    renderer->raiseMeasuring = true;
    // A failed measurement counts as width 0, which fits even a maximum of 1. Only the break in
    // the text still splits it.
    EXPECT_EQ(word_wrap("alpha beta gamma\nx", font, 1, 16), (std::vector<std::string>{"alpha beta gamma", "x"}));
    // Only the width is lost when measuring fails. The height comes from the line count and the
    // pitch, 2 * 20 + 6.
    EXPECT_EQ(BTtextSize(font, "alpha\nbeta"), cv::Size(6, 40 + 6));
    EXPECT_EQ(BTtextAreaHeight(font, "alpha beta", 16, 1), 6 + 20);
}

TEST_F(FontRecords, StrokeFontsFollowTheFamilyTableAndFlags) {
    const char* names[] = {"Arial", "ARIAL BLACK", "helvetica", "Calibri", "sYSTEM", "Times New Roman", "TIMES",
                           "Georgia", "Sans", "serif", "Script", "Unknown Face", ""};
    // As the expectations below use them, 256 selects the antialiased line type, 1 is bold, 16 is
    // italic and 4096 keeps the stroke thickness from growing with the scale.
    const int flagsList[] = {256, 256 | 1, 256 | 16, 256 | 4096, 0, 1 | 16 | 4096};
    const int sizes[] = {16, 0, 64, 1};
    // A missing spacing means 1.0, while an explicit 0 or NaN means 0.4 and any other value has
    // 0.4 added. The three cases have to stay distinct, which is why the argument is optional.
    const std::optional<float> spacings[] = {std::nullopt, 0.0f, 1.0f, std::nanf("")};
    const std::string sample = kBTReferenceSample;
    ASSERT_EQ(sample.size(), 88u);
    for (const char* name : names) {
        std::string lower(name);
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // "times" matches as a prefix, so "Times New Roman" is covered, while the other names must
        // match whole. Anything unknown, including the empty name, falls into family 0.
        const int family = lower.find("times") == 0 || lower == "georgia" || lower == "serif" ? 1
                           : lower == "script"                                               ? 2
                                                                                             : 0;
        const int steps = lower == "arial black" ? 2 : 0;
        for (int flags : flagsList)
            for (int size : sizes)
                for (const auto& spacing : spacings) {
                    auto font = BTmakeStrokeFont(name, size, flags, spacing);
                    const bool bold = flags & 1, italic = flags & 16;
                    // These are OpenCV's Hershey face numbers, and italic is a flag of 16 added on
                    // top. Bold italic Times is 4 + 16 = 20.
                    int face = family == 1 ? (bold ? 4 : 3) : family == 2 ? (bold ? 7 : 6) : (bold ? 2 : 0);
                    if (italic) face += 16;
                    const int caps = cv::getTextSize("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", face, 1.0, 1, nullptr).height;
                    // The height of capitals and digits at scale 1 turns the requested pixel size
                    // into a Hershey scale. Scale is later compared exactly, so the division has
                    // to be done in float here as well.
                    const float scale = static_cast<float>(size) / static_cast<float>(caps);
                    int thickness = 1 + steps;
                    // The cast truncates toward zero. At size 0 the scale is 0 and the term is -1,
                    // so a plain face reaches 0 and is raised to 1 below, while Arial Black gets 1
                    // + 2 - 1 = 2.
                    if (!(flags & 4096)) thickness += static_cast<int>(std::fmaf(scale, 1.55f, -1.0f));
                    thickness = std::max(thickness, 1);
                    // Script faces get room for their slant at any flags, the Times family only
                    // when italic. The scaled part is truncated before the fixed 2 is added.
                    const int margin = family == 2   ? static_cast<int>(4 * scale) + 2
                                       : family == 1 ? (italic ? static_cast<int>(2 * scale) + 2 : 2)
                                                     : 2;
                    const float lineSpacing =
                        !spacing ? 1.0f : (*spacing == 0.0f || std::isnan(*spacing)) ? 0.4f : *spacing + 0.4f;
                    const std::string what = std::string(name) + " flags " + std::to_string(flags) + " size " +
                                             std::to_string(size);
                    EXPECT_EQ(font->face, face) << what;
                    EXPECT_EQ(font->scale, scale) << what;
                    EXPECT_EQ(font->thickness, thickness) << what;
                    EXPECT_EQ(font->lineType, (flags & 256) ? 16 : 8) << what;
                    EXPECT_EQ(font->lineSpacing, lineSpacing) << what;
                    EXPECT_EQ(font->margin, margin) << what;
                    EXPECT_EQ(font->pixelHeight, size) << what;
                    EXPECT_EQ(font->isFileFont, 0);
                    // The reference size is measured with the final scale and thickness, so it has
                    // to be computed after both are settled.
                    EXPECT_EQ(font->refSize, cv::getTextSize(sample, face, scale, thickness, nullptr)) << what;
                    EXPECT_TRUE(font->renderer.empty());
                }
    }
    // A negative size makes no font, whatever the name and flags.
    for (const char* name : names)
        for (int flags : flagsList)
            for (int size : {-1, -16, -1073741823})
                EXPECT_FALSE(BTmakeStrokeFont(name, size, flags, std::nullopt)) << name << " " << size;
    // Names not in the table join it, with all-zero entries.
    EXPECT_TRUE(btfonts::has("unknown face"));
    EXPECT_TRUE(btfonts::has(""));
    // The 13 names stay distinct in lower case. Neither the mixed spellings nor the repeated calls
    // may add further entries.
    EXPECT_EQ(btfonts::table().font_to_cv.size(), 13u);
}

TEST_F(FontRecords, HeavierStrokesForArialBlackAndScaledThickness) {
    auto arial = BTmakeStrokeFont("arial", 64, 256, std::nullopt);
    auto black = BTmakeStrokeFont("arial black", 64, 256, std::nullopt);
    auto boldArial = BTmakeStrokeFont("arial", 64, 257, std::nullopt);
    // Without the bold flag both names use face 0 and so the same scale, which leaves only the two
    // extra steps as the difference.
    EXPECT_EQ(black->thickness, arial->thickness + 2);
    EXPECT_EQ(boldArial->face, 2);
    EXPECT_GT(arial->thickness, 1);
    EXPECT_EQ(BTmakeStrokeFont("arial", 64, 256 | 4096, std::nullopt)->thickness, 1);
    EXPECT_EQ(BTlinePitch(*arial), arial->thickness + static_cast<int>(arial->refSize.height * 1.0f));
}

TEST_F(FontRecords, FileFontVariantsAndMetrics) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("kivo-fonts-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::filesystem::copy_file(kSans, dir / "F.ttf", std::filesystem::copy_options::overwrite_existing);
    // The variants are found by name beside the base file: "b" before the extension for bold, "i"
    // for italic. When both flags are set, the cases below expect the bold file.
    std::filesystem::copy_file(kDejaVu + "DejaVuSans-Bold.ttf", dir / "Fb.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(kDejaVu + "DejaVuSans-Oblique.ttf", dir / "Fi.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    const std::string base = (dir / "F.ttf").string();
    struct Case {
        int flags;
        const char* file;
    } cases[] = {{256 | 1 | 16, "Fb.ttf"}, {256 | 1, "Fb.ttf"}, {256 | 16, "Fi.ttf"}, {256, "F.ttf"}, {4096, "F.ttf"}};
    for (const Case& c : cases) {
        std::string chosen;
        auto font = BTmakeFileFont(base, 20, c.flags, 1.0f, &chosen);
        ASSERT_TRUE(font) << c.file;
        EXPECT_EQ(chosen, (dir / c.file).string());
        cv::freetype::FreeTypeFontImpl ref;
        ASSERT_TRUE(ref.loadFontData((dir / c.file).string(), 0));
        // The scale comes from the chosen variant's own capitals measured at 16 pixels, not from
        // the base file. A height of 16 would give about 1.45, and a requested size of 20 would
        // then become 29 after truncation.
        const float scale = static_cast<float>(ref.getTextSize("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 16, 1, nullptr).height) *
                            0.09090909f;
        const int pixelHeight = static_cast<int>(20.0f * scale);
        // A thickness of -1 makes FreeType fill the glyphs. With 4096 they are outlined instead,
        // and the width grows with the scale: 1.45 gives 1 + 1 = 2.
        const int thickness = (c.flags & 4096) ? static_cast<int>(std::fmaf(scale, 1.55f, -1.0f)) + 1 : -1;
        EXPECT_EQ(font->isFileFont, 1);
        EXPECT_EQ(font->scale, scale);
        EXPECT_EQ(font->pixelHeight, pixelHeight);
        EXPECT_EQ(font->thickness, thickness);
        EXPECT_EQ(font->lineType, (c.flags & 256) ? 16 : 8);
        EXPECT_FLOAT_EQ(font->lineSpacing, 1.4f);
        EXPECT_EQ(font->margin, 2);
        EXPECT_EQ(font->refSize, ref.getTextSize("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", pixelHeight, thickness, nullptr));
    }
    // A missing file and a text file named .ttf do not load.
    std::string chosen;
    EXPECT_FALSE(BTmakeFileFont((dir / "Missing.ttf").string(), 16, 256, std::nullopt, &chosen));
    // The path that was tried is reported even when loading fails.
    EXPECT_EQ(chosen, (dir / "Missing.ttf").string());
    { std::ofstream(dir / "Text.ttf") << "just some text\n"; }
    // Bold is asked for, but there is no "Textb.ttf", so the choice falls back to the base file,
    // which then fails to load. The block above closes the stream, so the text is on disk by then.
    EXPECT_FALSE(BTmakeFileFont((dir / "Text.ttf").string(), 16, 1, std::nullopt, &chosen));
    EXPECT_EQ(chosen, (dir / "Text.ttf").string());
    std::filesystem::remove_all(dir);
}

TEST(TextPlacement, PointPlacementFollowsTheMeasuredSize) {
    btfonts::reset();
    std::vector<std::unique_ptr<ObjBTFont>> fonts;
    fonts.push_back(BTmakeStrokeFont("arial", 20, 256, std::nullopt));
    std::string chosen;
    fonts.push_back(BTmakeFileFont(kSerif, 20, 256, std::nullopt, &chosen));
    const cv::Scalar color(10, 200, 30);
    for (const auto& font : fonts) {
        const std::string text = "Place me";
        const cv::Size size = BTlineSize(*font, text);
        struct Case {
            // The low two bits place the text horizontally and the next two vertically. At y 10,
            // flags 0 put the baseline a full text height lower, 4 half a height lower and 8 at
            // the point itself. Setting both vertical bits acts like 0, and both horizontal bits
            // like centring.
            int flags, x, y;
            cv::Point at;
        } cases[] = {
            {0, 10, 10, {10, 10 + size.height}},
            {4, 10, 10, {10, 10 + size.height / 2}},
            {8, 10, 10, {10, 10}},
            {12, 10, 10, {10, 10 + size.height}},
            {1, 100, 10, {100 - size.width, 10 + size.height}},
            {2, 100, 10, {100 - size.width / 2, 10 + size.height}},
            {3, 100, 10, {100 - size.width / 2, 10 + size.height}},
        };
        for (const Case& c : cases) {
            // Both images start from the same noise, so a pixel written by only one of the two
            // draws is very likely to show up in the byte comparison.
            cv::Mat drawn = noise(80, 200, 3, 4), expected = drawn.clone();
            EXPECT_FALSE(BTdrawTextAt(drawn, nullptr, *font, text, cv::Point(c.x, c.y), c.flags, color, cv::Scalar(255)));
            BTdrawLine(expected, *font, text, c.at, color);
            EXPECT_TRUE(sameBytes(drawn, expected)) << "flags " << c.flags << (font->isFileFont ? " file" : " built-in");
        }
        // Breaks become single spaces.
        cv::Mat drawn = noise(80, 200, 3, 4), expected = drawn.clone();
        BTdrawTextAt(drawn, nullptr, *font, "a\r\nb\rc\nd", cv::Point(5, 5), 0, color, cv::Scalar(255));
        // The pair "\r\n" turns into one space, not two, and the text stays on a single line.
        BTdrawLine(expected, *font, "a b c d", cv::Point(5, 5 + BTlineSize(*font, "a b c d").height), color);
        EXPECT_TRUE(sameBytes(drawn, expected));
    }
}

TEST(TextPlacement, AlphaLayerGetsTheSamePixelsInTheOpacity) {
    std::string chosen;
    auto font = BTmakeFileFont(kSans, 24, 0, std::nullopt, &chosen);  // one-bit glyphs: same pixels
    cv::Mat colour(60, 160, CV_8UC3, cv::Scalar(0, 0, 0)), alpha(60, 160, CV_8UC1, cv::Scalar(0));
    // The opacity works out as 0x1C0 & 255 = 0xC0, the only nonzero value the alpha layer may hold
    // afterwards.
    EXPECT_FALSE(BTdrawTextAt(colour, &alpha, *font, "Alpha", cv::Point(4, 4), 0, BTcolor(0xFFFFFF), cv::Scalar(0x1C0 & 255)));
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    EXPECT_GT(cv::countNonZero(alpha), 0);
    EXPECT_TRUE(sameBytes(grey > 0, alpha > 0));
    EXPECT_EQ(cv::countNonZero((alpha != 0) & (alpha != 0xC0)), 0);
    // On one channel the grey level is the colour's blue byte.
    EXPECT_EQ(BTcolor(255 * 65536), cv::Scalar(255, 0, 0));
    // The low byte is red and the high byte blue, while the scalar is in OpenCV's blue, green, red
    // order.
    EXPECT_EQ(BTcolor(255), cv::Scalar(0, 0, 255));
}

TEST(TextPlacement, AreasClipPlaceAndCutLines) {
    EXPECT_EQ(BTclipArea(cv::Rect(-20, 5, 100, 30), cv::Size(60, 40)), cv::Rect(0, 5, 60, 30));
    EXPECT_EQ(BTclipArea(cv::Rect(10, -5, 20, 100), cv::Size(60, 40)), cv::Rect(10, 0, 20, 40));
    // A plain intersection would leave a width of 10. Here x moves from -20 to 0 and the width of
    // 30 is kept, since it still fits the bitmap.
    EXPECT_EQ(BTclipArea(cv::Rect(-20, 0, 30, 10), cv::Size(60, 40)), cv::Rect(0, 0, 30, 10));  // moved, not shrunk

    auto renderer = cv::makePtr<FakeRenderer>();
    const ObjBTFont font = fakeFont(renderer, 19, 2);  // pitch 20, R 19, margin 2
    cv::Mat img(200, 300, CV_8UC3, cv::Scalar(0));
    using Drawn = std::vector<std::pair<std::string, cv::Point>>;
    // The record is cleared first, so each call returns only its own lines, in drawing order.
    auto draw = [&](const std::string& text, cv::Rect area, cv::Point offset, int flags) {
        renderer->drawn.clear();
        EXPECT_FALSE(BTdrawTextArea(img, nullptr, font, text, area, offset, flags, cv::Scalar(1), cv::Scalar(2)));
        return renderer->drawn;
    };
    const cv::Rect area(0, 0, 64, 100);  // 60 pixels between the margins: one six-byte word a line
    // Three wrapped lines centred in height 100: first baseline R + 50 - 30.
    EXPECT_EQ(draw("aaa bbb ccc", area, {0, 0}, 16 | 4), (Drawn{{"aaa", {2, 39}}, {"bbb", {2, 59}}, {"ccc", {2, 79}}}));
    // At the top the first baseline is margin plus reference height, 2 + 19 = 21, and each further
    // line is one pitch of 20 lower.
    EXPECT_EQ(draw("aaa bbb ccc", area, {0, 0}, 16 | 0), (Drawn{{"aaa", {2, 21}}, {"bbb", {2, 41}}, {"ccc", {2, 61}}}));
    // At the bottom the block of 3 * 20 ends at the margin: 100 - 2 - 60 + 19 = 57.
    EXPECT_EQ(draw("aaa bbb ccc", area, {0, 0}, 16 | 8), (Drawn{{"aaa", {2, 57}}, {"bbb", {2, 77}}, {"ccc", {2, 97}}}));
    // With both vertical bits set the first baseline lies on the top edge of the area, without
    // margin or reference height.
    EXPECT_EQ(draw("aaa bbb", area, {0, 0}, 16 | 12), (Drawn{{"aaa", {2, 0}}, {"bbb", {2, 20}}}));
    // Horizontal: centred, right, justified as left; the offset scrolls.
    EXPECT_EQ(draw("aaa", area, {0, 0}, 2), (Drawn{{"aaa", {32 - 15, 21}}}));
    EXPECT_EQ(draw("aaa", area, {0, 0}, 1), (Drawn{{"aaa", {64 - 30 - 2, 21}}}));
    EXPECT_EQ(draw("aaa", area, {0, 0}, 3), (Drawn{{"aaa", {2, 21}}}));
    // The offset is added after placement: 2 + 5 = 7 across and 21 - 20 = 1 down. Wrapping is
    // unaffected by it.
    EXPECT_EQ(draw("aaa bbb", area, {5, -20}, 16), (Drawn{{"aaa", {7, 1}}, {"bbb", {7, 21}}}));
    // Lines that do not fit: the first baseline at one pitch, lower lines cut.
    const std::string six = "a1 a2 a3 a4 a5 a6";
    // Six lines need 120 pixels of the 70 available, and centring would put the first baseline at
    // 19 + 35 - 60 = -6. Starting at one pitch keeps the beginning readable, and the fourth line,
    // due at 80, is left out.
    EXPECT_EQ(draw(six, cv::Rect(0, 0, 24, 70), {0, 0}, 16 | 4), (Drawn{{"a1", {2, 20}}, {"a2", {2, 40}}, {"a3", {2, 60}}}));
    EXPECT_EQ(draw(six, cv::Rect(0, 0, 24, 70), {0, 0}, 16 | 8), (Drawn{{"a1", {2, 20}}, {"a2", {2, 40}}, {"a3", {2, 60}}}));
    // Without wrap: the first paragraph only, unbroken; empty lines are skipped.
    EXPECT_EQ(draw("first paragraph here\nsecond", area, {0, 0}, 0), (Drawn{{"first paragraph here", {2, 21}}}));
    // The empty line is not drawn but still takes its pitch, so "cd" lands at 21 + 2 * 20 = 61.
    EXPECT_EQ(draw("ab\n\ncd", area, {0, 0}, 16), (Drawn{{"ab", {2, 21}}, {"cd", {2, 61}}}));
    // A renderer raising on the second line: the first stays, no more.
    renderer->drawn.clear();
    // One line is already recorded when the second draw comes, so that is the one refused.
    renderer->raiseOnDraw = 1;
    auto failure = BTdrawTextArea(img, nullptr, font, "aaa bbb ccc", area, {0, 0}, 16, cv::Scalar(1), cv::Scalar(2));
    ASSERT_TRUE(failure);
    // The failure carries only the text given to CV_Error, not the longer formatted description of
    // the exception.
    EXPECT_EQ(failure->message, "drawing refused");
    EXPECT_EQ(failure->function.empty(), false);
    EXPECT_EQ(renderer->drawn, (Drawn{{"aaa", {2, 21}}}));
}

TEST(TextPlacement, AreaDrawingLeavesTheRestOfTheBitmap) {
    btfonts::reset();
    auto font = BTmakeStrokeFont("times", 24, 256, std::nullopt);
    cv::Mat img = noise(120, 200, 3, 9), before = img.clone();
    const cv::Rect area = BTclipArea(cv::Rect(30, 20, 100, 60), img.size());
    // The negative offset and the long text push glyphs towards the edges of the area, so the
    // clipping is really exercised.
    EXPECT_FALSE(BTdrawTextArea(img, nullptr, *font, "Wrapped words spill past this area's edges", area, {-10, 5},
                                16 | 4, BTcolor(0x00FFFF), cv::Scalar(255)));
    cv::Mat outside = cv::Mat::ones(img.size(), CV_8U);
    outside(area) = 0;
    cv::Mat changed;
    const cv::Mat differs = img != before;
    // Reshaped to one row per pixel, the three channel differences are reduced to their maximum,
    // so a pixel counts as changed if any channel differs.
    cv::reduce(differs.reshape(1, img.rows * img.cols), changed, 1, cv::REDUCE_MAX);
    changed = changed.reshape(1, img.rows);
    EXPECT_EQ(cv::countNonZero(changed & outside), 0);
    // Without this the test would also pass if nothing had been drawn.
    EXPECT_GT(cv::countNonZero(changed), 0);
}
