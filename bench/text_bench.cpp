// Text on bitmaps, in lines a second (counter "lines"): a 40-character line
// at 16, 32 and 64 px into a 1920-wide image. The file font (DejaVu Sans)
// blended and one-bit beside a loop of FT_Load_Char with rendering and a
// plain blit (no cache, one thread); a built-in font placed and drawn beside
// cv::putText alone; and the height of a 10 KB wrapped text in an area.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <opencv2/imgproc.hpp>

#include <string>

#include "plugins/bitmaptoolkit/fonts/text_layout.h"

namespace {

// Draws one fixed line of text over and over by several routes and reports how many lines each
// manages in a second. The routes are the toolkit's file font, a bare FreeType loop, the toolkit's
// built-in font and plain cv::putText, with matching colour and pixel heights so that their rows
// can be compared. Fonts and images are prepared before timing starts, and the image is not
// cleared between passes, so later lines land on earlier ones. A last benchmark measures the
// height of a long wrapped text without drawing it.
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string kLine = "The quick brown fox jumps over 1,234 dogs";  // 40 characters

cv::Mat target(int height) { return cv::Mat(2 * height, 1920, CV_8UC3, cv::Scalar(20, 20, 20)); }

void renderer(benchmark::State& state, int lineType) {
    const int height = static_cast<int>(state.range(0));
    cv::freetype::FreeTypeFontImpl font;
    font.loadFontData(kFont, 0);
    cv::Mat img = target(height);
    // At height 16 the point is (4, 24) in an image 32 rows high, the same start as the pen in
    // FreeTypeLoop.
    for (auto _ : state) font.putText(img, kLine, cv::Point(4, height + height / 2), height, cv::Scalar(255, 200, 100), -1, lineType, true);
    state.counters["lines"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void FileFontBlended(benchmark::State& state) { renderer(state, cv::LINE_AA); }
void FileFontMono(benchmark::State& state) { renderer(state, cv::LINE_8); }

// FreeType alone: every glyph loaded and rendered each time, blended by the
// same rule, on this thread.
void FreeTypeLoop(benchmark::State& state, bool mono) {
    const int height = static_cast<int>(state.range(0));
    FT_Library library;
    FT_Face face;
    FT_Init_FreeType(&library);
    FT_New_Face(library, kFont, 0, &face);
    FT_Set_Pixel_Sizes(face, height, height);
    cv::Mat img = target(height);
    const double colour[3] = {255, 200, 100};
    for (auto _ : state) {
        long penX = 4, penY = height + height / 2;
        for (unsigned char c : kLine) {
            // A character that fails to load is skipped and does not move the pen.
            if (FT_Load_Char(face, c, FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : 0))) continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            for (unsigned r = 0; r < bm.rows; ++r) {
                // bitmap_top counts upward from the baseline: with penY 24 and a top of 12, row 0
                // lands on y = 12.
                const long y = penY - slot->bitmap_top + r;
                if (y < 0 || y >= img.rows) continue;
                uchar* row = img.ptr<uchar>(static_cast<int>(y));
                for (unsigned x = 0; x < bm.width; ++x) {
                    const long px = penX + slot->bitmap_left + x;
                    if (px < 0 || px >= img.cols) continue;
                    uchar* p = row + 3 * px;
                    if (mono) {
                        // One-bit rows hold eight pixels a byte, highest bit first: x = 10 tests
                        // mask 0x20 in byte 1.
                        if (bm.buffer[r * bm.pitch + x / 8] & (0x80 >> (x % 8)))
                            for (int k = 0; k < 3; ++k) p[k] = static_cast<uchar>(colour[k]);
                    } else if (const unsigned v = bm.buffer[r * bm.pitch + x]) {
                        // Zero coverage leaves the background alone. Coverage 128 of colour 255
                        // over 20 gives 137.96, cut to 137.
                        const double a = v / 255.0;
                        for (int k = 0; k < 3; ++k) p[k] = static_cast<uchar>(a * colour[k] + (1 - a) * p[k]);
                    }
                }
            }
            // The advance is in 64ths of a pixel, so 640 moves the pen by 10.
            penX += slot->advance.x >> 6;
        }
        benchmark::DoNotOptimize(img.data);
    }
    // The face goes first, since closing the library also destroys the faces still open in it.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    state.counters["lines"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
void FreeTypeLoopBlended(benchmark::State& state) { FreeTypeLoop(state, false); }
void FreeTypeLoopMono(benchmark::State& state) { FreeTypeLoop(state, true); }

void BuiltInFontPlaced(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    auto font = BTmakeStrokeFont("arial", height, BT_FONT_ANTIALIAS, std::nullopt);
    cv::Mat img = target(height);
    for (auto _ : state)
        BTdrawTextAt(img, nullptr, *font, kLine, cv::Point(4, 4), BT_TEXT_HORIZ_LEFT, cv::Scalar(255, 200, 100), cv::Scalar(255));
    state.counters["lines"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void CvPutTextAlone(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    auto font = BTmakeStrokeFont("arial", height, BT_FONT_ANTIALIAS, std::nullopt);
    cv::Mat img = target(height);
    // Face, scale and thickness come from the same kind of font as in BuiltInFontPlaced, so the
    // gap between the two rows is the toolkit's own overhead.
    for (auto _ : state)
        cv::putText(img, kLine, cv::Point(4, height + 4), font->face, font->scale, cv::Scalar(255, 200, 100),
                    font->thickness, font->lineType, false);
    state.counters["lines"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void AreaHeightOf10KB(benchmark::State& state) {
    std::string chosen;
    auto font = BTmakeFileFont(kFont, 16, BT_FONT_ANTIALIAS, std::nullopt, &chosen);
    // Grows by 41 characters a step and stops at 250 steps, 10,250 characters. The size before
    // each step picks the separator: 0 and 410 give a line break, 41 to 369 give spaces, so
    // roughly one piece in ten ends a paragraph.
    std::string text;
    while (text.size() < 10 * 1024) text += kLine + (text.size() % 400 < 40 ? "\n" : " ");
    int lines = 0;
    for (auto _ : state) benchmark::DoNotOptimize(lines = BTtextAreaHeight(*font, text, BT_TEXT_WORD_WRAP, 600));
    state.counters["texts"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// The arguments are pixel heights, read back through state.range(0).
BENCHMARK(FileFontBlended)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(FreeTypeLoopBlended)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(FileFontMono)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(FreeTypeLoopMono)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(BuiltInFontPlaced)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(CvPutTextAlone)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(AreaHeightOf10KB);
BENCHMARK_MAIN();
