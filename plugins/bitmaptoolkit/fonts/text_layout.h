// Text layout in a font record: line breaks, word wrap, measured sizes, and
// lines placed and drawn at a point or in an area of an image. Errors of the
// image library never leave these functions: measuring falls back as each
// caller says, and a drawing error is handed back to the native to log.
#pragma once

#include <opencv2/core.hpp>

#include <optional>
#include <string>
#include <vector>

#include "plugins/bitmaptoolkit/fonts/bt_font.h"

// Text flags of the drawing and area natives.
enum {
    BT_TEXT_HORIZ_MASK = 3,
    BT_TEXT_HORIZ_LEFT = 0,
    BT_TEXT_HORIZ_RIGHT = 1,
    BT_TEXT_HORIZ_CENTERED = 2,
    BT_TEXT_HORIZ_JUSTIFIED = 3,
    BT_TEXT_VERT_MASK = 12,
    BT_TEXT_VERT_TOP = 0,
    BT_TEXT_VERT_CENTER = 4,
    BT_TEXT_VERT_BOTTOM = 8,
    BT_TEXT_WORD_WRAP = 16,
};

// A copy of text with every pattern replaced; inserted text is not searched
// again. The pattern is not empty.
std::string ReplaceAll(std::string text, const std::string& pattern, const std::string& replacement);

// "\r\n" and lone "\r" become "\n".
std::string BTnormaliseBreaks(const std::string& text);

// Lines of text in the font: one per paragraph, or, with wrap, broken so
// that each line fits width (a single word wider than width stands alone).
std::vector<std::string> word_wrap(const std::string& text, const ObjBTFont& font, int width, int wrap);

// [W + 2 margin, H + 2 margin] of the text's lines, not wrapped.
cv::Size BTtextSize(const ObjBTFont& font, const std::string& text);

// Height of the text laid out in an area of that width.
int BTtextAreaHeight(const ObjBTFont& font, const std::string& text, int flags, int width);

// The image library's error that ended a drawing.
struct BTDrawFailure {
    std::string message, file, function;
    int line = 0;
};

// Draws one line with its baseline's left end at `at`.
void BTdrawLine(cv::Mat& image, const ObjBTFont& font, const std::string& line, cv::Point at,
                const cv::Scalar& color);

// One line at a point: breaks become spaces, placed by the flags. The alpha
// layer, when given, gets the same line in `opacity`.
std::optional<BTDrawFailure> BTdrawTextAt(cv::Mat& image, cv::Mat* alpha, const ObjBTFont& font,
                                          const std::string& text, cv::Point point, int flags,
                                          const cv::Scalar& color, const cv::Scalar& opacity);

// The area a text block is drawn into: the rectangle moved inside the image
// where x or y are negative and cut at its right and bottom edges. x and y
// lie inside the image, width and height are at least 1.
cv::Rect BTclipArea(cv::Rect area, cv::Size image);

// A text block laid out in `area` of the image (already clipped) and moved
// by `offset`; nothing outside the area changes.
std::optional<BTDrawFailure> BTdrawTextArea(cv::Mat& image, cv::Mat* alpha, const ObjBTFont& font,
                                            const std::string& text, cv::Rect area, cv::Point offset,
                                            int flags, const cv::Scalar& color, const cv::Scalar& opacity);

// The colour integer (red + 256 green + 65536 blue) in blue-green-red order.
cv::Scalar BTcolor(int rgb);
