// Text in a real kivo on SDL's dummy driver: a master draws a file font from
// a DejaVu copy in its partition and a built-in font's aligned, wrapped
// block into a bitmap and saves it as a BMP, which must hold what the same
// calls draw in process. Built-in fonts of negative sizes are refused.
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdint>
#include <regex>
#include <optional>
#include <string>
#include <vector>

#include "font_test_support.h"
#include "plugins/bitmaptoolkit/fonts/text_layout.h"
#include "plugins/bitmaptoolkit/tests/bt_process_fixture.h"
#include "tests/support/log_order.h"

using namespace std::chrono_literals;
using namespace fonttest;

namespace {

// The script and the in-process call share this text, so both wrap the same words. It is pasted
// between the quotes of a script string, so it must hold no quote of its own.
const char* const kBlock = "Text that wraps inside its area, centred both ways, in a built-in face.";

// Each drawing step here has a twin in the test below with the same size, place, colour and text,
// so a change on one side needs the same change on the other. The "box" line reports the measured
// size, which the test reads back from the log, and the font is released only after the bitmap is
// saved.
const std::string kMaster = std::string(
    "fun main(port) = let _CRbitmap _channel 320 160 -> b in\n"
    "  let _CRBTfontFromFile _channel _checkpack \"fonts/dejavu.ttf\" 18 nil 1.0 -> ff in\n"
    "  let _CRBTfont _channel \"times\" 16 nil nil -> bf in (\n"
    "    _FILLbitmap b 0;\n"
    "    let _BTGETtextSize ff \"Box me\" -> [w h] in\n"
    "      _fooS strcat \"box \" strcat itoa w strcat \" \" itoa h;\n"
    "    _BTDRAWtextBitmap b ff [10 10] 0 16777215 \"Box me\";\n"
    "    _BTDRAWtextAreaBitmap b bf [20 60 280 90] nil (BT_TEXT_WORD_WRAP + BT_TEXT_HORIZ_CENTERED + "
    "BT_TEXT_VERT_CENTER) 65280 \"") + kBlock + "\";\n"
    "    _fooS if (_SAVEbitmap b _getmodifypack \"out.bmp\") == nil then \"not saved\" else \"saved\";\n"
    "    _DSBTfont ff;\n"
    "    _closemachine);;\n";

// A 24-bit BMP's pixels, top row first.
cv::Mat readBmp(const std::string& bytes) {
    // Reads four bytes, lowest first. The cast to uint8_t comes before the widening because char
    // may be signed: a byte 0x80 would otherwise widen to 0xFFFFFF80 and overwrite the higher
    // bytes.
    auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
    };
    // The two headers take 14 + 40 = 54 bytes, so this length check must come first: it keeps the
    // fixed offsets read here and below in range. A file that is absent arrives as an empty string
    // and gives an empty image, which the caller's size check catches.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || static_cast<uint8_t>(bytes[28]) != 24) return cv::Mat();
    const uint32_t offset = u32(10);
    const int width = static_cast<int>(u32(18));
    // A negative height marks rows stored top first; a positive one, rows stored bottom first.
    const int32_t rawHeight = static_cast<int32_t>(u32(22));
    const int height = rawHeight < 0 ? -rawHeight : rawHeight;
    // BMP rows are padded to a multiple of 4 bytes: a width of 3 gives 9 bytes and a stride of 12,
    // while the 320 pixels used here give 960 and need no padding.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    if (bytes.size() < offset + stride * height) return cv::Mat();
    cv::Mat img(height, width, CV_8UC3);
    for (int y = 0; y < height; ++y) {
        // For bottom-first rows the image's row 0 is the file's last: with height 160, y = 0 reads
        // row 159.
        const int row = rawHeight < 0 ? y : height - 1 - y;
        // Both sides keep pixels as blue, green, red, so a row is copied as it is, without its
        // padding.
        memcpy(img.ptr(y), bytes.data() + offset + stride * row, static_cast<size_t>(width) * 3);
    }
    return img;
}

}  // namespace

TEST(BtTextProcess, AMasterDrawsAlignedWrappedTextAndSavesWhatTheSameCallsDraw) {
    KivoFixture fx;
    prepareToolkitMachine(fx);
    fx.writeAppFile("fonts/dejavu.ttf", readFile(kSans));
    fx.writeAppFile("locked/master.pkg", kMaster);
    KivoRun run = fx.run(120s);
    ASSERT_FALSE(run.timedOut) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_TRUE(inOrder(run.log, {" > Successfully Loaded\n", "box ", "saved\n", "ObjBTFont destroyed.\n",
                                  "Kivo VM closed\n"}))
        << run.log;
    std::smatch box;
    ASSERT_TRUE(std::regex_search(run.log, box, std::regex("box ([0-9]+) ([0-9]+)\n"))) << run.log;
    // The size the master measured. It is compared with the in-process size and then bounds the
    // ink of the point text.
    const int w = std::stoi(box[1]), h = std::stoi(box[2]);

    const cv::Mat saved = readBmp(readFile(fx.homeDir() + "/Documents/out.bmp"));
    // This has to stop the test, since the crops further down would raise on an empty or smaller
    // image.
    ASSERT_EQ(saved.size(), cv::Size(320, 160));

    // The same calls in process.
    btfonts::reset();
    std::string chosen;
    // Reads the very file the master's copy was made from. The script passes nil where this call
    // and the next name BT_FONT_ANTIALIAS, so the byte comparison also covers that default.
    auto fileFont = BTmakeFileFont(kSans, 18, BT_FONT_ANTIALIAS, 1.0f, &chosen);
    auto builtIn = BTmakeStrokeFont("times", 16, BT_FONT_ANTIALIAS, std::nullopt);
    ASSERT_TRUE(fileFont);
    EXPECT_EQ(BTtextSize(*fileFont, "Box me"), cv::Size(w, h));
    // Rows come first here, width first in the script. The black fill matches the script's fill
    // with 0.
    cv::Mat expected(160, 320, CV_8UC3, cv::Scalar(0, 0, 0));
    EXPECT_FALSE(BTdrawTextAt(expected, nullptr, *fileFont, "Box me", cv::Point(10, 10), 0, BTcolor(0xFFFFFF),
                              cv::Scalar(255)));
    // The area ends at x = 20 + 280 = 300 and y = 60 + 90 = 150, inside the 320 by 160 bitmap.
    const cv::Rect area = BTclipArea(cv::Rect(20, 60, 280, 90), expected.size());
    EXPECT_FALSE(BTdrawTextArea(expected, nullptr, *builtIn, kBlock, area, cv::Point(0, 0),
                                BT_TEXT_WORD_WRAP | BT_TEXT_HORIZ_CENTERED | BT_TEXT_VERT_CENTER, BTcolor(65280),
                                cv::Scalar(255)));
    EXPECT_TRUE(sameBytes(saved, expected));

    // The point text's ink lies inside the box its size gave, the block's
    // inside its area.
    cv::Mat ink;
    cv::cvtColor(saved, ink, cv::COLOR_BGR2GRAY);
    // Cloned, because the next step blanks pixels and ink itself is still needed. Row 60 is where
    // the block's area begins, so each half holds one of the two texts.
    cv::Mat pointInk = ink.rowRange(0, 60).clone();
    // The intersection keeps the box inside these 60 rows; a taller box would otherwise raise.
    // Whatever is still lit after blanking lies outside the box.
    pointInk(cv::Rect(10, 10, w, h) & cv::Rect(0, 0, 320, 60)).setTo(0);
    EXPECT_EQ(cv::countNonZero(pointInk), 0);
    EXPECT_GT(cv::countNonZero(ink(cv::Rect(10, 10, w, h))), 0);
    cv::Mat blockInk = ink.rowRange(60, 160).clone();
    // Row 60 of the bitmap is row 0 of this clone, hence y = 0 for an area that starts at y = 60.
    blockInk(cv::Rect(20, 0, 280, 90)).setTo(0);
    EXPECT_EQ(cv::countNonZero(blockInk), 0);
    // Without this check a block that drew nothing would pass the one before it.
    EXPECT_GT(cv::countNonZero(ink(area)), 0);
}

// A size of 0 or more makes a font that measures as its record does in
// process; a negative size is refused with its line, whatever its magnitude.
TEST(BtTextProcess, BuiltInFontsOfNegativeSizesAreRefused) {
    const int sizes[] = {20, 1, 0, -1, -20, -1073741823};
    // The script function takes the size twice, as a number and as text, so that each log line
    // names the size it belongs to even when no font is made.
    std::string master = "fun font(s, shown) = let _CRBTfont _channel \"arial\" s nil nil -> f in\n"
                         "  _fooS strcat \"size \" strcat shown strcat \" \" if f == nil then \"refused\" else\n"
                         "    let _BTGETtextSize f \"Hg\" -> [w h] in strcat itoa w strcat \" \" itoa h;;\n"
                         "fun main(port) = (\n";
    std::vector<std::string> want;
    for (int size : sizes) {
        const std::string shown = std::to_string(size);
        // Negative sizes are written as a subtraction: -20 becomes the call font (0 - 20) "-20".
        master += "  font " + (size < 0 ? "(0 - " + std::to_string(-static_cast<long>(size)) + ")" : shown) + " \"" +
                  shown + "\";\n";
        if (size < 0) {
            // The error line comes first because it is logged while the font is being made, before
            // the script prints its own line.
            want.push_back("_CRBTfont error: a font size cannot be negative\n");
            want.push_back("size " + shown + " refused\n");
        } else {
            btfonts::reset();
            const auto font = BTmakeStrokeFont("arial", size, BT_FONT_ANTIALIAS, std::nullopt);
            ASSERT_TRUE(font);
            const cv::Size box = BTtextSize(*font, "Hg");
            // This covers size 0 as well, which must give a font with a real height and not an
            // empty box.
            EXPECT_GT(box.height, 0);
            want.push_back("size " + shown + " " + std::to_string(box.width) + " " + std::to_string(box.height) + "\n");
        }
    }
    master += "  _closemachine);;\n";
    KivoFixture fx;
    prepareToolkitMachine(fx);
    fx.writeAppFile("locked/master.pkg", master);
    KivoRun run = fx.run(120s);
    ASSERT_FALSE(run.timedOut) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    // The closing line comes last and the exit code is 0, so a refused size must leave the master
    // running through the remaining calls.
    want.push_back("Kivo VM closed\n");
    EXPECT_TRUE(inOrder(run.log, want)) << run.log;
}
