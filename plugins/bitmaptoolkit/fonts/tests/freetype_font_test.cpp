// The file-font renderer against HarfBuzz's hb-shape and FreeType's own
// glyph bitmaps.
#include "plugins/bitmaptoolkit/fonts/freetype_font.h"

#include <opencv2/imgproc.hpp>

#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "font_test_support.h"

using cv::freetype::FreeTypeFontImpl;
using namespace fonttest;

namespace {

// Loads face 0 of the file. A failed load is only recorded, since gtest's ASSERT macros cannot be
// used in a function that returns a value, and the renderer is returned either way.
cv::Ptr<FreeTypeFontImpl> loaded(const std::string& path) {
    auto font = cv::makePtr<FreeTypeFontImpl>();
    EXPECT_TRUE(font->loadFontData(path, 0)) << path;
    return font;
}

// The condition text of the image library's error a call raises.
template <class F>
std::string raised(F&& call) {
    // Only OpenCV's exceptions are caught; another type would leave this helper and fail the test
    // by itself.
    try {
        call();
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        return e.err;
    }
    // A marker that matches no condition text, so a call that raises nothing fails the caller's
    // comparison.
    return "(nothing raised)";
}

}  // namespace

TEST(FreeTypeFontShaping, GlyphIndicesAreHbShapeOfTheUtf8Form) {
    // The glyph counts are written by hand beside the comparison with hb-shape. Both sides get the
    // same converted text, so a wrong conversion could leave them agreeing, but it would change a
    // count: passing "\xC3\xA9" through unconverted would give 1 glyph instead of 2.
    struct Case {
        std::string latin1;
        size_t glyphs;
    } cases[] = {
        {"\xE9", 1},          // U+00E9, one glyph
        {"\xC3\xA9", 2},      // U+00C3 and U+00A9, not one character
        {"fi", 1},            // DejaVu Sans's ligature
        {"AV", 2},
        {"Hello, W\xF6rld!", 13},
    };
    auto font = loaded(kSans);
    for (const Case& c : cases) {
        const std::string utf8 = cv::freetype::latin1ToUtf8(c.latin1);
        const std::vector<unsigned> glyphs = font->shape(utf8);
        EXPECT_EQ(glyphs, hbShape(kSans, utf8)) << c.latin1;
        EXPECT_EQ(glyphs.size(), c.glyphs) << c.latin1;
    }
    // ASCII bytes pass unchanged and higher ones become two: 0xE9 splits into its top two bits,
    // 0xC0 | 3 = 0xC3, and its low six, 0x80 | 0x29 = 0xA9.
    EXPECT_EQ(cv::freetype::latin1ToUtf8("a\xE9\xFF"), "a\xC3\xA9\xC3\xBF");
}

TEST(FreeTypeFontMeasuring, EmptyZeroAndNegativeHeights) {
    auto font = loaded(kSans);
    // Empty text and zero height give exactly 0 by 0, without the extra pixel that other texts get
    // when the thickness is 0 or less.
    EXPECT_EQ(font->getTextSize("", 16, -1, nullptr), cv::Size(0, 0));
    EXPECT_EQ(font->getTextSize("abc", 0, -1, nullptr), cv::Size(0, 0));
    EXPECT_EQ(raised([&] { font->getTextSize("abc", -1, -1, nullptr); }), "_fontHeight >= 0");
}

TEST(FreeTypeFontMeasuring, OneGlyphIsItsBitmapPlusTheThickness) {
    auto font = loaded(kSans);
    ReferenceFace ref(kSans, 32);
    // The slot belongs to the reference face, which renders nothing more in this test, so its
    // bitmap stays valid to the end.
    const FT_GlyphSlot slot = ref.render(hbShape(kSans, "A")[0], false);
    const int pitch = slot->bitmap.pitch, rows = static_cast<int>(slot->bitmap.rows);
    // A thickness of 0 or less adds one pixel each way. A positive one adds twice its value to the
    // width and once to the height, so 3 adds 6 and 3.
    EXPECT_EQ(font->getTextSize("A", 32, -1, nullptr), cv::Size(pitch + 1, rows + 1));
    EXPECT_EQ(font->getTextSize("A", 32, 0, nullptr), cv::Size(pitch + 1, rows + 1));
    EXPECT_EQ(font->getTextSize("A", 32, 3, nullptr), cv::Size(pitch + 6, rows + 3));
    int baseline = 0;
    font->getTextSize("A", 32, -1, &baseline);
    // Measuring puts the pen at minus the height, so this is the top row of the glyph's box: a
    // bitmap_top of 23 at height 32 would give -55.
    EXPECT_EQ(baseline, -32 - slot->bitmap_top);
}

TEST(FreeTypeFontMeasuring, LinesFollowFreeTypesMetricsWithoutKerning) {
    auto font = loaded(kSans);
    // The lines cover a kerned pair, accented Latin-1 letters, ligatures and outer spaces. A space
    // has an empty bitmap but still enters the box at its pen position.
    const std::string lines[] = {"AV", "Hello, World!", "\xE9t\xE9 \xE0 la plage", "fi fl ffi", "  x  "};
    for (int height : {9, 16, 33, 64}) {
        ReferenceFace ref(kSans, height);
        for (const std::string& line : lines) {
            const std::string utf8 = cv::freetype::latin1ToUtf8(line);
            // The renderer gets Latin-1 and converts it itself, while hb-shape needs the UTF-8
            // form. The two thicknesses take both branches of the size rule: -1 adds 1 each way, 2
            // adds 4 to the width and 2 to the height.
            EXPECT_EQ(font->getTextSize(line, height, -1, nullptr), ref.textSize(hbShape(kSans, utf8), height, -1))
                << line << " at " << height;
            EXPECT_EQ(font->getTextSize(line, height, 2, nullptr), ref.textSize(hbShape(kSans, utf8), height, 2))
                << line << " at " << height;
        }
    }
    // HarfBuzz kerns "AV" (its A advances less than alone); the renderer's
    // pen moves by the glyphs' own advances all the same.
    const std::string kerned = TSrunCommand("hb-shape --no-glyph-names --no-clusters " + kSans + " AV");
    const std::string single = TSrunCommand("hb-shape --no-glyph-names --no-clusters " + kSans + " A");
    ASSERT_FALSE(kerned.empty());
    ASSERT_FALSE(single.empty());
    // Compares the first glyph's entry in both outputs, up to the bar for "AV" and up to the
    // bracket for "A". If they were equal, the font would not kern this pair and the sizes above
    // would say nothing about kerning.
    EXPECT_NE(kerned.substr(0, kerned.find('|')), single.substr(0, single.find(']'))) << kerned << single;
}

namespace {

// One place to draw the test line, with a name for the failure message.
struct Placement {
    const char* what;
    int x, y;  // baseline origin
};

// Text crossing each edge of a 120 x 60 image, inside, and wholly outside.
const Placement kPlacements[] = {
    {"inside", 10, 40},     {"left edge", -9, 40},     {"right edge", 100, 40},
    {"top edge", 10, 8},    {"bottom edge", 10, 66},   {"outside left", -400, 40},
    {"outside right", 130, 40}, {"outside above", 10, -50}, {"outside below", 10, 120},
};

// Draws the same line through the renderer and through the reference, over equal noise, and wants
// equal bytes. This covers clipping at each edge as well as blending, because a pixel written
// outside the text's own would also differ.
void expectFilledEqualsReference(bool mono) {
    auto font = loaded(kSans);
    ReferenceFace ref(kSans, 28);
    const std::string text = "Wj\xE9g fi@";
    const std::vector<unsigned> glyphs = hbShape(kSans, cv::freetype::latin1ToUtf8(text));
    // The components all differ, so a swapped channel shows. The fourth, 7, must never reach an
    // image, as four-channel images get channel 0 only.
    const cv::Scalar color(200, 40, 255, 7);
    for (int channels : {1, 3, 4}) {
        for (const Placement& at : kPlacements) {
            // The seed depends on the channel count alone, so this image and the one placed by its
            // top start from the same bytes and can share one expected result.
            cv::Mat img = noise(60, 120, channels, 11 + channels);
            cv::Mat expected = img.clone();
            ref.draw(expected, glyphs, cv::Point(at.x, at.y), color, mono);
            // Line type 8 here and 4 in the second call both select one-bit glyphs; LINE_AA
            // selects blending.
            font->putText(img, text, cv::Point(at.x, at.y), 28, color, -1, mono ? 8 : cv::LINE_AA, true);
            EXPECT_TRUE(sameBytes(img, expected)) << at.what << " on " << channels << " channels";
            // The same line placed by its top: the baseline lies one height lower.
            cv::Mat top = noise(60, 120, channels, 11 + channels);
            font->putText(top, text, cv::Point(at.x, at.y - 28), 28, color, -1, mono ? 4 : cv::LINE_AA, false);
            EXPECT_TRUE(sameBytes(top, expected)) << at.what << " placed by its top";
        }
    }
}

}  // namespace

TEST(FreeTypeFontFilled, BlendedEqualsTheSequentialReference) { expectFilledEqualsReference(false); }

TEST(FreeTypeFontFilled, MonoEqualsTheSequentialReference) { expectFilledEqualsReference(true); }

TEST(FreeTypeFontFilled, BlendRuleAtFullAndHalfCoverage) {
    // Coverage 255 gives the colour itself; 128 over black with 255 gives 128.
    auto font = loaded(kSans);
    ReferenceFace ref(kSans, 40);
    const FT_GlyphSlot slot = ref.render(hbShape(kSans, "H")[0], false);
    cv::Mat img(60, 60, CV_8UC3, cv::Scalar(0, 0, 0));
    // White on black makes each pixel equal its glyph coverage, so the reference bitmap can be
    // compared directly.
    font->putText(img, "H", cv::Point(5, 50), 40, cv::Scalar(255, 255, 255), -1, cv::LINE_AA, true);
    int full = 0, seen = 0;
    for (unsigned r = 0; r < slot->bitmap.rows; ++r)
        for (unsigned c = 0; c < slot->bitmap.width; ++c) {
            const unsigned v = slot->bitmap.buffer[r * slot->bitmap.pitch + c];
            // The bitmap's top row lies bitmap_top above the baseline at y = 50, and its first
            // column bitmap_left right of the pen at x = 5.
            const cv::Vec3b px = img.at<cv::Vec3b>(50 - slot->bitmap_top + r, 5 + slot->bitmap_left + c);
            EXPECT_EQ(px[0], v);  // trunc(v / 255 * 255) over black is v
            // Two counters over the fully covered pixels: seen counts them all, full those that
            // came out pure white. Equal counts show the rule at full coverage, and seen above 0
            // shows that the glyph has such pixels.
            full += v == 255 && px == cv::Vec3b(255, 255, 255);
            seen += v == 255;
        }
    EXPECT_GT(seen, 0);
    EXPECT_EQ(full, seen);
    // Checks the arithmetic of the rule by itself, without the renderer.
    EXPECT_EQ(static_cast<int>(std::trunc(128 / 255.0 * 255 + (1 - 128 / 255.0) * 0)), 128);
}

TEST(FreeTypeFontFilled, FourChannelsGetChannelZeroOnly) {
    auto font = loaded(kSans);
    cv::Mat img = noise(40, 80, 4, 5);
    cv::Mat before = img.clone();
    font->putText(img, "Mm", cv::Point(2, 30), 30, cv::Scalar(1, 2, 3, 4), -1, cv::LINE_AA, true);
    std::vector<cv::Mat> now, was;
    cv::split(img, now);
    cv::split(before, was);
    // Channel 0 must change first, or the unchanged channels below would prove nothing. The colour
    // has values for those channels too, so they stay as they were by rule and not for lack of a
    // colour.
    EXPECT_FALSE(sameBytes(now[0], was[0]));
    for (int k = 1; k < 4; ++k) EXPECT_TRUE(sameBytes(now[k], was[k])) << "channel " << k;
}

namespace {

// FreeType's allocator, noting every thread that calls it.
struct ThreadNotingMemory {
    // Guards the set of thread ids, since the callbacks may run on several threads at once.
    std::mutex lock;
    std::set<std::thread::id> threads;
    FT_MemoryRec_ rec{};
    ThreadNotingMemory() {
        // The callbacks are plain function pointers and cannot capture, so they find this object
        // through the user field. The object must therefore stay at its address and outlive any
        // renderer using the record.
        rec.user = this;
        rec.alloc = [](FT_Memory m, long size) -> void* {
            static_cast<ThreadNotingMemory*>(m->user)->note();
            return malloc(static_cast<size_t>(size));
        };
        rec.free = [](FT_Memory m, void* block) {
            static_cast<ThreadNotingMemory*>(m->user)->note();
            free(block);
        };
        // FreeType passes the old size and then the new one; only the new one matters to realloc.
        rec.realloc = [](FT_Memory m, long, long size, void* block) -> void* {
            static_cast<ThreadNotingMemory*>(m->user)->note();
            return realloc(block, static_cast<size_t>(size));
        };
    }
    void note() {
        std::lock_guard<std::mutex> hold(lock);
        threads.insert(std::this_thread::get_id());
    }
};

}  // namespace

TEST(FreeTypeFontFilled, OverlappingGlyphsOnWorkerThreadsEqualTheSequentialReference) {
    // DejaVu Serif's f reaches 3 pixels past its advance at 48 px and its j
    // starts 5 pixels left of its pen: neighbours share pixels.
    ReferenceFace ref(kSerif, 48);
    const std::vector<unsigned> glyphs = hbShape(kSerif, "fjfjfj");
    // The overlap only arises if the letters stay six separate glyphs, and the next lines index
    // into the list.
    ASSERT_EQ(glyphs.size(), 6u);
    FT_GlyphSlot f = ref.render(glyphs[0], false);
    // How far the bitmap's right edge reaches beyond the advance. It must be read before j is
    // rendered, because that call reuses the slot.
    EXPECT_EQ(f->bitmap_left + static_cast<int>(f->bitmap.width) - (f->advance.x >> 6), 3);
    FT_GlyphSlot j = ref.render(glyphs[1], false);
    EXPECT_EQ(j->bitmap_left, -5);

    // Declared outside the inner block so that it outlives the renderer. The thread set is
    // compared only after that block, when the renderer's own releases have been noted as well.
    // Equality with a single id also shows that the allocator was used at all.
    ThreadNotingMemory memory;
    const int threadsBefore = cv::getNumThreads();
    cv::setNumThreads(8);
    {
        // The renderer lives in its own block so that its destructor runs before the thread ids
        // are checked.
        FreeTypeFontImpl font(&memory.rec);
        ASSERT_TRUE(font.loadFontData(kSerif, 0));
        const cv::Scalar color(250, 120, 30);
        for (bool mono : {false, true}) {
            cv::Mat expected = noise(70, 200, 3, 3);
            ref.draw(expected, glyphs, cv::Point(4, 52), color, mono);
            // Where neighbours share pixels the blended result depends on the drawing order. A
            // wrong order between threads may show in some runs only, hence the many repeats, each
            // from the same noise.
            for (int run = 0; run < 200; ++run) {
                cv::Mat img = noise(70, 200, 3, 3);
                font.putText(img, "fjfjfj", cv::Point(4, 52), 48, color, -1, mono ? 8 : cv::LINE_AA, true);
                ASSERT_TRUE(sameBytes(img, expected)) << (mono ? "mono" : "blended") << " run " << run;
            }
        }
    }
    // The thread count is global to OpenCV, so it is put back for the tests that follow.
    cv::setNumThreads(threadsBefore);
    // Cache, face and node releases stayed on this thread.
    EXPECT_EQ(memory.threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST(FreeTypeFontHollow, ConicsAndCubicsAddSplitPlusOnePoints) {
    // One contour: on (0,0), conic through (64,128) to (128,0), closed by a
    // line back: move 1 + conic 17 + line 1 points.
    FT_Vector points[] = {{0, 0}, {64, 128}, {128, 0}};
    char tags[] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_CONIC, FT_CURVE_TAG_ON};
    // FreeType stores the index of each contour's last point, so three points end at 2.
    short contours[] = {2};
    FT_Outline outline{};
    outline.n_points = 3;
    outline.n_contours = 1;
    outline.points = points;
    outline.tags = tags;
    outline.contours = contours;
    std::vector<std::vector<cv::Point>> lines;
    // No offset, and 16 steps for each curve. A curve adds both of its ends, 16 + 1 = 17 points,
    // so its start appears twice: once from the move and once from the curve.
    ASSERT_TRUE(cv::freetype::flattenOutline(outline, 0, 0, 16, lines));
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 19u);
    EXPECT_EQ(lines[0][0], cv::Point(0, 0));
    // Index 9 is step 8 of 16, the middle of the curve. There y is half of the control point's
    // 128, so 64; flipped and rounded it is floor((-64 + 32) / 64) = -1, and x is floor((64 + 32)
    // / 64) = 1.
    EXPECT_EQ(lines[0][9], cv::Point(1, -1));   // the peak at (64, 64) 26.6, flipped
    EXPECT_EQ(lines[0][17], cv::Point(2, 0));
    EXPECT_EQ(lines[0][18], cv::Point(0, 0));

    // A cubic with split 4 adds 5 points; points convert as
    // floor((v + 32) / 64), below zero as well.
    FT_Vector cubic[] = {{0, 0}, {0, 64}, {64, 64}, {64, 0}};
    char cubicTags[] = {FT_CURVE_TAG_ON, FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_CUBIC, FT_CURVE_TAG_ON};
    short cubicEnd[] = {3};
    outline.n_points = 4;
    outline.points = cubic;
    outline.tags = cubicTags;
    outline.contours = cubicEnd;
    // Cleared so that the count below is about this outline alone. The outline keeps its contour
    // count of 1 from the first part.
    lines.clear();
    ASSERT_TRUE(cv::freetype::flattenOutline(outline, -33, 95, 4, lines));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 1u + 5u + 1u);
    // The offset -33 is chosen to tell rounding down from dropping the fraction: -1 / 64 gives -1
    // by the first and 0 by the second.
    EXPECT_EQ(lines[0][0], cv::Point(-1, 1));   // floor(-1 / 64), floor(127 / 64)
    EXPECT_EQ(lines[0][5], cv::Point(0, 1));    // (31, 95) moved: floor(63 / 64), floor(127 / 64)
}

TEST(FreeTypeFontHollow, OnePolylinePerContourSamePixelsOnEveryTarget) {
    auto font = loaded(kSans);
    ReferenceFace ref(kSans, 40);
    const unsigned o = hbShape(kSans, "o")[0];
    // Loaded without rendering, so that the slot keeps the outline that is flattened next.
    ASSERT_EQ(FT_Load_Glyph(ref.face(), o, FT_LOAD_DEFAULT), 0);
    const FT_Outline& outline = ref.face()->glyph->outline;
    std::vector<std::vector<cv::Point>> lines;
    // Offsets are in 1/64 pixel, so this puts the pen at (10, 50), the same origin the drawing
    // below uses.
    ASSERT_TRUE(cv::freetype::flattenOutline(outline, 10 * 64, 50 * 64, 16, lines));
    EXPECT_EQ(lines.size(), static_cast<size_t>(outline.n_contours));
    for (const auto& line : lines)
        for (const cv::Point& p : line) {
            // A loose box around the letter in image coordinates. It reaches one row below the
            // baseline at 50, and an outline that was not flipped would leave it downwards.
            EXPECT_TRUE(p.x >= 10 && p.x <= 40 && p.y >= 20 && p.y <= 51) << p;
        }

    cv::Mat img(60, 60, CV_8UC1, cv::Scalar(0));
    // A positive thickness selects the hollow way, and line type 8 keeps it free of blended edge
    // pixels.
    font->putText(img, "o", cv::Point(10, 50), 40, cv::Scalar(255), 1, 8, true);
    // The same pixels on x86_64, aarch64 and armhf.
    uint64_t hash = 1469598103934665603ull;
    // Each step mixes in one pixel and multiplies, wrapping at 64 bits, so the result depends on
    // the order of the pixels. The count below tells how many are lit and the hash tells where; a
    // change in flattening or line drawing can alter both.
    for (int y = 0; y < img.rows; ++y)
        for (int x = 0; x < img.cols; ++x) hash = (hash ^ img.at<uchar>(y, x)) * 1099511628211ull;
    EXPECT_EQ(cv::countNonZero(img), 129);
    EXPECT_EQ(hash, 515423722780617404ull);
}

TEST(FreeTypeFontHollow, ChecksRaiseBeforeDrawing) {
    auto font = loaded(kSans);
    // A split of 0 would leave a curve without steps, so the setter refuses it.
    EXPECT_EQ(raised([&] { font->setSplitNumber(0); }), "num > 0");
    cv::Mat img = noise(30, 30, 3, 1), before = img.clone();
    // The exact condition text is compared, so rewording a check in the renderer breaks this test
    // even when its behaviour stays the same.
    EXPECT_EQ(raised([&] { font->putText(img, "x", cv::Point(2, 20), 20, cv::Scalar(9), 1, 2, true); }),
              "(_line_type == CV_AA) || (_line_type == 4) || (_line_type == 8)");
    EXPECT_EQ(raised([&] { font->putText(img, "x", cv::Point(2, 20), -1, cv::Scalar(9), 1, 8, true); }),
              "_fontHeight >= 0");
    cv::Mat empty;
    EXPECT_EQ(raised([&] { font->putText(empty, "x", cv::Point(2, 20), 20, cv::Scalar(9), 1, 8, true); }),
              "(_img.empty() == false) && (_img.isMat() == true) && (_img.depth() == CV_8U) && "
              "(_img.dims() == 2)");
    // Here it only matters that 16-bit pixels are refused; the wording is left open.
    cv::Mat wide(4, 4, CV_16UC1);
    EXPECT_NE(raised([&] { font->putText(wide, "x", cv::Point(2, 2), 2, cv::Scalar(9), -1, 8, true); }),
              "(nothing raised)");
    // The refused calls must have left the noise untouched, which shows that the checks run before
    // the first pixel is written.
    EXPECT_TRUE(sameBytes(img, before));
    FreeTypeFontImpl faceless;
    // Line type 16 is LINE_AA and the other arguments are valid too, so the lack of a face is the
    // only thing left to refuse.
    EXPECT_EQ(raised([&] { faceless.putText(img, "x", cv::Point(2, 20), 20, cv::Scalar(9), -1, 16, true); }),
              "mIsFaceAvailable == true");
    // Measuring without a face fails where the pixel size is set, so its condition text differs
    // from the one drawing gives.
    EXPECT_EQ(raised([&] { faceless.getTextSize("x", 20, -1, nullptr); }),
              "!FT_Set_Pixel_Sizes(mFace, _fontHeight, _fontHeight)");
    EXPECT_TRUE(sameBytes(img, before));
}

TEST(FreeTypeFontLoading, ASecondLoadMeasuresAndDrawsAsAFreshRenderer) {
    const std::string lines[] = {"Hello", "fjord", "\xE9"};
    auto reused = loaded(kSans);
    // Measures and draws the first font at the same height and with the same texts as are used
    // after the second load. A glyph or size kept from the first font would then show up as a
    // difference from the fresh renderer.
    for (const std::string& l : lines) reused->getTextSize(l, 24, -1, nullptr);
    cv::Mat scratch = noise(40, 120, 1, 2);
    reused->putText(scratch, "Hello", cv::Point(3, 30), 24, cv::Scalar(255), -1, cv::LINE_AA, true);
    ASSERT_TRUE(reused->loadFontData(kSerif, 0));
    auto fresh = loaded(kSerif);
    for (const std::string& l : lines)
        EXPECT_EQ(reused->getTextSize(l, 24, -1, nullptr), fresh->getTextSize(l, 24, -1, nullptr)) << l;
    // Both renderers start from the same noise, so an equal result means equal drawing.
    cv::Mat a = noise(40, 120, 1, 2), b = a.clone();
    reused->putText(a, "Hello", cv::Point(3, 30), 24, cv::Scalar(255), -1, cv::LINE_AA, true);
    fresh->putText(b, "Hello", cv::Point(3, 30), 24, cv::Scalar(255), -1, cv::LINE_AA, true);
    EXPECT_TRUE(sameBytes(a, b));

    // A load that fails leaves no face.
    EXPECT_FALSE(reused->loadFontData("/nonexistent/font.ttf", 0));
    EXPECT_EQ(raised([&] { reused->putText(a, "x", cv::Point(0, 9), 9, cv::Scalar(1), -1, 16, true); }),
              "mIsFaceAvailable == true");
}

TEST(FreeTypeFontLoading, TheMemoryFormMeasuresAsTheFileForm) {
    // Declared before the renderer, so the bytes outlive it. A FreeType face opened from memory
    // goes on reading the buffer it was given.
    std::string bytes = readFile(kSerif);
    ASSERT_FALSE(bytes.empty());
    FreeTypeFontImpl fromMemory;
    ASSERT_TRUE(fromMemory.loadFontData(bytes.data(), bytes.size(), 0));
    auto fromFile = loaded(kSerif);
    for (const char* line : {"Memory", "\xC9t\xE9", "fi"})
        EXPECT_EQ(fromMemory.getTextSize(line, 30, -1, nullptr), fromFile->getTextSize(line, 30, -1, nullptr));
    std::string junk = "not a font at all";
    // Data that is no font is reported by the return value, not by an exception.
    EXPECT_FALSE(fromMemory.loadFontData(junk.data(), junk.size(), 0));
}

TEST(FreeTypeFontFilled, OriginsAtTheEndsOfTheIntegersDrawNothingAndRaiseNothing) {
    // Origins become 26.6 positions in 64 bits: none wraps round onto the image.
    auto font = loaded(kSans);
    // In 32 bits INT_MAX * 64 would wrap to -64, which is pixel -1, and INT_MIN * 64 to 0, so the
    // text would land on the image. -33554400 * 64 = -2147481600 still fits, but lies only 2048,
    // or 32 pixels, above the lowest 32-bit value, so a larger step to the left would wrap.
    const cv::Point origins[] = {{INT_MAX, 20},      {INT_MIN, 20},      {20, INT_MAX},     {20, INT_MIN},
                                 {INT_MAX - 3, INT_MAX - 3}, {INT_MIN + 3, INT_MIN + 3}, {-33554400, 20}};
    for (const cv::Point& at : origins)
        for (int thickness : {-1, 2})
            for (int lineType : {cv::LINE_AA, cv::LINE_8}) {
                cv::Mat img = noise(40, 60, 3, 8), before = img.clone();
                // The loops run filled and hollow drawing, each blended and not, because each way
                // turns the origin into pixels.
                EXPECT_NO_THROW(font->putText(img, "Wrap me", at, 30, cv::Scalar(255, 0, 0), thickness, lineType, true));
                EXPECT_TRUE(sameBytes(img, before)) << at << " thickness " << thickness;
            }
}

namespace {

// FreeType's allocator handing out blocks full of old bytes, as a heap in
// use does, and counting what it hands out.
struct DirtyMemory {
    // Counts blocks handed out or resized. Releases are left out, since loading a glyph is what
    // the test looks for.
    long allocations = 0;
    FT_MemoryRec_ rec{};
    DirtyMemory() {
        rec.user = this;
        rec.alloc = [](FT_Memory m, long size) -> void* {
            static_cast<DirtyMemory*>(m->user)->allocations++;
            void* block = malloc(static_cast<size_t>(size));
            // Fills the block with a non-zero pattern, so a cache field read before it is set does
            // not happen to be zero. Only fresh blocks are filled; what realloc adds is left as it
            // comes.
            memset(block, 0xA5, static_cast<size_t>(size));
            return block;
        };
        rec.free = [](FT_Memory, void* block) { free(block); };
        rec.realloc = [](FT_Memory m, long, long size, void* block) -> void* {
            static_cast<DirtyMemory*>(m->user)->allocations++;
            return realloc(block, static_cast<size_t>(size));
        };
    }
};

}  // namespace

TEST(FreeTypeFontCache, GlyphsStayCachedOnMemoryUsedBefore) {
    // A line measured or drawn again loads no glyph again, whatever the
    // memory under the cache held before.
    DirtyMemory memory;
    // The renderer keeps using this allocator, so the record is declared first and destroyed last.
    FreeTypeFontImpl font(&memory.rec);
    ASSERT_TRUE(font.loadFontData(kSans, 0));
    const std::string line = "The quick brown fox jumps over 1,234 dogs";
    cv::Mat img = noise(40, 400, 3, 1);
    for (int lineType : {cv::LINE_AA, cv::LINE_8}) {
        // The first round may load glyphs and fill the cache. It runs once for each line type,
        // because blended and one-bit drawing need different bitmaps.
        font.getTextSize(line, 21, -1, nullptr);
        font.putText(img, line, cv::Point(2, 30), 21, cv::Scalar(255, 255, 255), -1, lineType, true);
        // Taken after the warm-up round. Loading a glyph again would ask the allocator for memory,
        // so an unchanged count after 20 more rounds means that everything came from the cache.
        const long before = memory.allocations;
        for (int i = 0; i < 20; ++i) {
            font.getTextSize(line, 21, -1, nullptr);
            font.putText(img, line, cv::Point(2, 30), 21, cv::Scalar(255, 255, 255), -1, lineType, true);
        }
        EXPECT_EQ(memory.allocations, before) << "line type " << lineType;
    }
}
