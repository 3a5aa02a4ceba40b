// Line breaking, measuring and placing text in a font. A line is measured
// as a whole each time it grows (the renderer's glyph cache keeps that
// cheap); widths are compared strictly, so a line as wide as the maximum fits.
#include "plugins/bitmaptoolkit/fonts/text_layout.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>

// Turns a text into lines, measures them in a font and draws them, either through the font's own
// renderer or through OpenCV's built-in faces. Text first gets uniform line breaks, is cut into
// paragraphs and words, and is rejoined into lines that fit. The measuring functions sum those
// lines up, while the drawing ones work out a baseline for each line and pass it to drawBoth,
// which catches errors. No state is kept between calls. The height calculation and the area
// drawing must go on wrapping and counting lines alike, or a measured height no longer matches the
// drawn block.
std::string ReplaceAll(std::string text, const std::string& pattern, const std::string& replacement) {
    size_t at = 0;
    while ((at = text.find(pattern, at)) != std::string::npos) {
        text.replace(at, pattern.size(), replacement);
        at += replacement.size();
    }
    return text;
}

std::string BTnormaliseBreaks(const std::string& text) {
    // The pair has to go first: replacing lone "\r" first would turn "a\r\nb" into "a\n\nb", with
    // a blank line in between.
    return ReplaceAll(ReplaceAll(text, "\r\n", "\n"), "\r", "\n");
}

// Parts between separators; a final separator ends the last part rather
// than starting an empty one, and an empty text has no part.
static std::vector<std::string> splitAt(const std::string& text, char separator) {
    // Neighbouring separators give empty parts, so "a  b" cut at spaces is "a", "", "b", and
    // joined() restores both spaces.
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        // When no separator was left, end is text.size() and start lands one past it, which ends
        // the loop.
        start = end + 1;
    }
    return parts;
}

// Joins the words of the half-open range [from, to); an empty range gives an empty line.
static std::string joined(const std::vector<std::string>& words, size_t from, size_t to) {
    std::string line;
    for (size_t i = from; i < to; ++i) {
        if (i > from) line += ' ';
        line += words[i];
    }
    return line;
}

// Width of a line for wrapping: a line the image library cannot measure fits.
static bool tooWide(const ObjBTFont& font, const std::string& line, int maximum) {
    try {
        return BTlineSize(font, line).width > maximum;
    } catch (const std::exception&) {
        // Answering false lets word_wrap go on adding words, so a failed measurement never forces
        // a break.
        return false;
    }
}

std::vector<std::string> word_wrap(const std::string& text, const ObjBTFont& font, int width, int wrap) {
    // Callers subtract two margins from a width, which can leave zero or less; the limit is then 1
    // and wrapping still goes on, word by word where needed.
    const int maximum = std::max(width, 1);
    std::vector<std::string> lines;
    // A blank paragraph has no words but still yields one empty line, so vertical gaps survive; an
    // empty text yields no line at all.
    for (const std::string& paragraph : splitAt(BTnormaliseBreaks(text), '\n')) {
        std::vector<std::string> words = splitAt(paragraph, ' ');
        // Tabs are replaced after the split, so "a\tb" stays a single word "a  b" and is not
        // broken at the tab.
        for (std::string& word : words) word = ReplaceAll(word, "\t", "  ");
        if (!wrap) {
            lines.push_back(joined(words, 0, words.size()));
            continue;
        }
        const size_t n = words.size();
        size_t start = 0;
        // Words before start are already placed. Each pass emits one line and either finishes or
        // moves start forward by at least one word, so the loop ends.
        for (;;) {
            size_t i = start;
            bool overflow = false;
            while (i < n) {
                ++i;
                // Example: if "aa bb" fits and "aa bb cc" does not, this stops with i = 3; the
                // line takes words 0 and 1, and start becomes 2 for "cc".
                if (tooWide(font, joined(words, start, i), maximum)) {
                    overflow = true;
                    break;
                }
            }
            if (!overflow) {
                lines.push_back(joined(words, start, n));
                break;
            }
            if (i - start > 1) {
                // The word that overflowed begins the next line.
                lines.push_back(joined(words, start, i - 1));
                start = i - 1;
            } else {
                lines.push_back(words[start]);
                // Without this stop, a too-wide last word would be followed by an extra empty
                // line, since start would equal n.
                if (i == n) break;
                start = i;
            }
        }
    }
    return lines;
}

static int widthOrZero(const ObjBTFont& font, const std::string& line) {
    // Blank lines are not sent to the measuring call; they count in the height only.
    if (line.empty()) return 0;
    try {
        return BTlineSize(font, line).width;
    } catch (const std::exception&) {
        return 0;
    }
}

cv::Size BTtextSize(const ObjBTFont& font, const std::string& text) {
    const std::vector<std::string> lines = splitAt(BTnormaliseBreaks(text), '\n');
    int width = 0;
    for (const std::string& line : lines) width = std::max(width, widthOrZero(font, line));
    // Two lines with pitch 20 and margin 5 give 2 * 20 + 10 = 50; an empty text has no lines and
    // measures just the margins.
    const int height = static_cast<int>(lines.size()) * BTlinePitch(font);
    return cv::Size(width + 2 * font.margin, height + 2 * font.margin);
}

int BTtextAreaHeight(const ObjBTFont& font, const std::string& text, int flags, int width) {
    const int pitch = BTlinePitch(font);
    // An empty text takes one pitch without margins, unlike the result below.
    if (text.empty()) return pitch;
    const bool wrap = flags & BT_TEXT_WORD_WRAP;
    const std::vector<std::string> lines = word_wrap(text, font, width - 2 * font.margin, wrap ? BT_TEXT_WORD_WRAP : 0);
    // Unwrapped text counts as one line whatever its breaks, because BTdrawTextArea draws just the
    // first one. Three wrapped lines with pitch 20 and margin 5 give 70.
    const int count = wrap ? static_cast<int>(lines.size()) : 1;
    return 2 * font.margin + count * pitch;
}

void BTdrawLine(cv::Mat& image, const ObjBTFont& font, const std::string& line, cv::Point at,
                const cv::Scalar& color) {
    // The renderer takes a height in pixels, cv::putText a face and a scale. The final false tells
    // cv::putText that the image origin is at the top left; true would flip the glyphs. Exceptions
    // pass through to the caller.
    if (font.isFileFont)
        font.renderer->putText(image, line, at, font.pixelHeight, color, font.thickness, font.lineType, true);
    else
        cv::putText(image, line, at, font.face, font.scale, color, font.thickness, font.lineType, false);
}

static BTDrawFailure failureOf(const std::exception& e) {
    // OpenCV's exception derives from std::exception and also carries the source position, which
    // is copied here; other exceptions have just their message.
    if (const auto* cvError = dynamic_cast<const cv::Exception*>(&e))
        return BTDrawFailure{cvError->err, cvError->file, cvError->func, cvError->line};
    return BTDrawFailure{e.what(), "", "", 0};
}

// Draws a line into the image, then into the alpha layer; the first error
// ends it.
static std::optional<BTDrawFailure> drawBoth(cv::Mat& image, cv::Mat* alpha, const ObjBTFont& font,
                                             const std::string& line, cv::Point at, const cv::Scalar& color,
                                             const cv::Scalar& opacity) {
    try {
        BTdrawLine(image, font, line, at, color);
        // If this call fails, the image already holds the line and keeps it.
        if (alpha) BTdrawLine(*alpha, font, line, at, opacity);
    } catch (const std::exception& e) {
        return failureOf(e);
    }
    return std::nullopt;
}

// A line's measured size; 10 x 10 when the image library cannot measure it.
static cv::Size sizeOrTen(const ObjBTFont& font, const std::string& line) {
    try {
        return BTlineSize(font, line);
    } catch (const std::exception&) {
        return cv::Size(10, 10);
    }
}

std::optional<BTDrawFailure> BTdrawTextAt(cv::Mat& image, cv::Mat* alpha, const ObjBTFont& font,
                                          const std::string& text, cv::Point point, int flags,
                                          const cv::Scalar& color, const cv::Scalar& opacity) {
    if (text.empty()) return std::nullopt;
    // Again the pair goes first, so that "\r\n" becomes one space and not two.
    const std::string line = ReplaceAll(ReplaceAll(ReplaceAll(text, "\r\n", " "), "\r", " "), "\n", " ");
    const cv::Size size = sizeOrTen(font, line);
    cv::Point at = point;
    // The point is the text's right end or middle here: with x = 100 and a width of 30, right
    // starts at 70 and centered at 85. Justified counts as centered here, but as left in
    // BTdrawTextArea.
    switch (flags & BT_TEXT_HORIZ_MASK) {
    case BT_TEXT_HORIZ_RIGHT: at.x = point.x - size.width; break;
    case BT_TEXT_HORIZ_CENTERED:
    case BT_TEXT_HORIZ_JUSTIFIED: at.x = point.x - size.width / 2; break;
    default: break;
    }
    // The result is a baseline. With y = 50 and a height of 12, top gives 62, center 56 and bottom
    // 50.
    switch (flags & BT_TEXT_VERT_MASK) {
    case BT_TEXT_VERT_CENTER: at.y = point.y + size.height / 2; break;
    case BT_TEXT_VERT_BOTTOM: at.y = point.y; break;
    default: at.y = point.y + size.height; break;  // top, and both bits
    }
    return drawBoth(image, alpha, font, line, at, color, opacity);
}

cv::Rect BTclipArea(cv::Rect area, cv::Size image) {
    const int x = std::max(area.x, 0), y = std::max(area.y, 0);
    // A negative x moves the area without narrowing it: x = -10, width 50 becomes 0, 50. In an
    // image 100 wide, x = 80, width 50 is cut to 20. The 64-bit sum keeps a huge width from
    // overflowing.
    const int width = static_cast<int64_t>(x) + area.width > image.width ? image.width - x : area.width;
    const int height = static_cast<int64_t>(y) + area.height > image.height ? image.height - y : area.height;
    return cv::Rect(x, y, width, height);
}

std::optional<BTDrawFailure> BTdrawTextArea(cv::Mat& image, cv::Mat* alpha, const ObjBTFont& font,
                                            const std::string& text, cv::Rect area, cv::Point offset,
                                            int flags, const cv::Scalar& color, const cv::Scalar& opacity) {
    // These sub-matrices share the pixels of the image and clip drawing at the area's edges. The
    // area must lie inside both layers, or taking them throws outside drawBoth's handler.
    cv::Mat inArea = image(area);
    cv::Mat alphaArea;
    if (alpha) alphaArea = (*alpha)(area);
    const bool wrap = flags & BT_TEXT_WORD_WRAP;
    std::vector<std::string> lines = word_wrap(text, font, area.width - 2 * font.margin, wrap ? BT_TEXT_WORD_WRAP : 0);
    if (!wrap && lines.size() > 1) lines.resize(1);
    const int count = static_cast<int>(lines.size());
    const int pitch = BTlinePitch(font), reference = font.refSize.height;
    const int64_t block = static_cast<int64_t>(count) * pitch;
    int64_t baseline = offset.y;
    switch (flags & BT_TEXT_VERT_MASK) {
    case BT_TEXT_VERT_TOP: baseline += reference + font.margin; break;
    case BT_TEXT_VERT_CENTER:
        // With area height 100, reference 15 and two lines of pitch 20, the first baseline is 15 +
        // 50 - 20 = 45. A block that does not fit starts at the top instead, so its first lines
        // stay visible.
        baseline += block < area.height ? reference + area.height / 2 - block / 2 : pitch;
        break;
    case BT_TEXT_VERT_BOTTOM:
        // Same numbers with margin 5: 100 + 15 - 40 - 5 = 70, and the second line at 90.
        baseline += block < area.height ? area.height + reference - block - font.margin : pitch;
        break;
    default: break;  // both bits: the offset alone
    }
    for (const std::string& line : lines) {
        const int width = line.empty() ? 0 : sizeOrTen(font, line).width;
        int64_t x;
        switch (flags & BT_TEXT_HORIZ_MASK) {
        case BT_TEXT_HORIZ_CENTERED: x = area.width / 2 - width / 2; break;
        case BT_TEXT_HORIZ_RIGHT: x = static_cast<int64_t>(area.width) - width - font.margin; break;
        default: x = font.margin; break;  // left and justified
        }
        x += offset.x;
        // Lines whose baseline is at or below the area's bottom are cut.
        if (!line.empty() && baseline < area.height && x >= INT_MIN && x <= INT_MAX && baseline >= INT_MIN) {
            // Both casts are in range: x was checked on both sides, and baseline is below
            // area.height, itself an int.
            const cv::Point at(static_cast<int>(x), static_cast<int>(baseline));
            if (auto failure = drawBoth(inArea, alpha ? &alphaArea : nullptr, font, line, at, color, opacity))
                return failure;
        }
        // Blank and skipped lines advance the baseline too, so the lines after them keep their
        // places.
        baseline += pitch;
    }
    return std::nullopt;
}

cv::Scalar BTcolor(int rgb) {
    // The low byte is red and goes last: 255 gives (0, 0, 255), pure red in OpenCV's order. The
    // masks keep each channel within 0 to 255, even for a negative integer.
    return cv::Scalar((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255);
}
