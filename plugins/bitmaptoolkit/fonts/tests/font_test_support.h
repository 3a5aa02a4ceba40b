// What the font tests check the renderer against: HarfBuzz's own hb-shape
// program for glyph indices, and FreeType's own glyph bitmaps drawn one after
// the other, in the test, by the blending and one-bit rules.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/spawn.h"

namespace fonttest {

inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/";
inline const std::string kSans = kDejaVu + "DejaVuSans.ttf";
inline const std::string kSerif = kDejaVu + "DejaVuSerif.ttf";

// Glyph indices of a UTF-8 text as `hb-shape --no-glyph-names` gives them.
inline std::vector<unsigned> hbShape(const std::string& font, const std::string& utf8) {
    char name[] = "/tmp/kivo-hbshape-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    if (fd < 0) return {};
    (void)!write(fd, utf8.data(), utf8.size());
    close(fd);
    std::string command = "hb-shape --no-glyph-names --no-positions --no-clusters --text-file=" +
                          std::string(name) + " " + font;
    int status = -1;
    const std::string out = TSrunCommand(command, &status);
    EXPECT_EQ(status, 0) << command;
    unlink(name);
    // "[36|57]"
    std::vector<unsigned> glyphs;
    std::string body = out.substr(out.find('[') + 1);
    body = body.substr(0, body.find(']'));
    std::stringstream items(body);
    std::string item;
    while (std::getline(items, item, '|')) glyphs.push_back(static_cast<unsigned>(std::stoul(item)));
    return glyphs;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// FreeType on its own: the face at a pixel size, glyphs rendered one by one.
class ReferenceFace {
public:
    ReferenceFace(const std::string& path, int height) {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, path.c_str(), 0, &face_), 0) << path;
        EXPECT_EQ(FT_Set_Pixel_Sizes(face_, height, height), 0);
        path_ = path;
    }
    ~ReferenceFace() {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    ReferenceFace(const ReferenceFace&) = delete;
    ReferenceFace& operator=(const ReferenceFace&) = delete;

    // Renders a glyph; the slot holds its bitmap until the next call.
    FT_GlyphSlot render(unsigned gid, bool mono) {
        EXPECT_EQ(FT_Load_Glyph(face_, gid, FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : 0)), 0);
        return face_->glyph;
    }
    FT_Face face() { return face_; }

    // The size the renderer's measuring gives, computed from FreeType's
    // metrics: bitmap boxes on pens moved by whole-pixel advances.
    cv::Size textSize(const std::vector<unsigned>& glyphs, int height, int thickness) {
        int64_t penX = 0, penY = -height;
        int64_t top = INT64_MAX, bottom = INT64_MIN, left = INT64_MAX, right = INT64_MIN;
        for (unsigned gid : glyphs) {
            FT_GlyphSlot slot = render(gid, false);
            const int64_t t = penY - slot->bitmap_top, l = penX + slot->bitmap_left;
            top = std::min(top, t);
            bottom = std::max(bottom, t + static_cast<int64_t>(slot->bitmap.rows));
            left = std::min(left, l);
            right = std::max<int64_t>(right, l + slot->bitmap.pitch);
            penX += slot->advance.x >> 6;
            penY += slot->advance.y >> 6;
        }
        int w = static_cast<int>(right - left), h = static_cast<int>(bottom - top);
        return thickness > 0 ? cv::Size(w + 2 * thickness, h + thickness) : cv::Size(w + 1, h + 1);
    }

    // Draws glyphs one after the other with the pen on the baseline at org.
    void draw(cv::Mat& img, const std::vector<unsigned>& glyphs, cv::Point org, cv::Scalar color, bool mono) {
        const int written = img.channels() == 3 ? 3 : 1;
        long penX = org.x, penY = org.y;
        for (unsigned gid : glyphs) {
            FT_GlyphSlot slot = render(gid, mono);
            const FT_Bitmap& bm = slot->bitmap;
            const long x0 = penX + slot->bitmap_left, y0 = penY - slot->bitmap_top;
            for (unsigned r = 0; r < bm.rows; ++r) {
                const long y = y0 + r;
                if (y < 0 || y >= img.rows) continue;
                const unsigned char* src = bm.buffer + r * bm.pitch;
                for (unsigned c = 0; c < bm.width; ++c) {
                    const long x = x0 + c;
                    if (x < 0 || x >= img.cols) continue;
                    uchar* px = img.ptr<uchar>(static_cast<int>(y)) + x * img.channels();
                    if (mono) {
                        if (src[c / 8] & (0x80 >> (c % 8)))
                            for (int k = 0; k < written; ++k) px[k] = static_cast<uchar>(color[k]);
                    } else if (src[c]) {
                        const double a = src[c] / 255.0;
                        for (int k = 0; k < written; ++k)
                            px[k] = static_cast<uchar>(std::trunc(a * color[k] + (1 - a) * px[k]));
                    }
                }
            }
            penX += slot->advance.x >> 6;
            penY += slot->advance.y >> 6;
        }
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    std::string path_;
};

// An image of noise, so that blending over old values shows.
inline cv::Mat noise(int rows, int cols, int channels, unsigned seed) {
    cv::Mat img(rows, cols, CV_8UC(channels));
    cv::RNG rng(seed);
    rng.fill(img, cv::RNG::UNIFORM, 0, 256);
    return img;
}

inline bool sameBytes(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

}  // namespace fonttest
