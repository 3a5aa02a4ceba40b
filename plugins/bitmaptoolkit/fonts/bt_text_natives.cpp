// Font objects and the text natives. A font object is a pointer block on
// its ObjBTFont record; the destroy callback frees the record and clears the
// block, so a native handed a destroyed font finds a null record and answers
// nil. Nothing thrown by the image library or the renderer leaves a native.
//
// Strings are copied out of the heap before anything is allocated: every
// allocation may move every block.
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "plugins/bitmaptoolkit/bt_kernel.h"
#include "plugins/bitmaptoolkit/bt_natives.h"
#include "plugins/bitmaptoolkit/bt_images.h"
#include "plugins/bitmaptoolkit/conversion_tools.h"
#include "plugins/bitmaptoolkit/fonts/bt_font.h"
#include "plugins/bitmaptoolkit/fonts/text_layout.h"

namespace {

// Nil reads as an empty string, so a caller that must tell the two apart tests the word first. The
// length comes from the block, not from a terminating zero.
std::string stringAt(Mmachine* m, int32_t word) {
    if (word == NIL) return std::string();
    const int32_t p = OTOP(word);
    return std::string(ww.MMstartstr(m, p), static_cast<size_t>(ww.MMsizestr(m, p)));
}

// The pointer is borrowed: the block keeps ownership until destroyCVFont runs. The natives test
// the word for nil before they call this, and the result for null after it.
ObjBTFont* fontOf(Mmachine* m, int32_t word) { return static_cast<ObjBTFont*>(ww.MMreadPointer(m, word)); }

int intOr(int32_t word, int otherwise) { return word == NIL ? otherwise : OTOI(word); }

// Element i of a script tuple, nil when the tuple is too short.
int32_t element(Mmachine* m, int32_t tuple, int i) {
    // The word must be a reference, since it is turned into a heap position unchecked; callers
    // test ISREF first.
    const int32_t p = OTOP(tuple);
    return ww.MMsize(m, p) > i ? ww.MMfetch(m, p, i) : NIL;
}

// Stack: channel (top). Wraps the record in a pointer block and makes the
// object in the channel's place.
int createFontObject(Mmachine* m, std::unique_ptr<ObjBTFont> font) {
    // From here the raw pointer has no owner until the block holds it, so a failed push must
    // delete the record by hand. After a successful push, destroyCVFont is what frees it.
    ObjBTFont* record = font.release();
    if (ww.MMpushPointer(m, record) != 0) {
        delete record;
        ww.MMset(m, 0, NIL);
        return -1;
    }
    return ww.OBJcreate(m, BT.SObjBTFont, reinterpret_cast<intptr_t>(record), -1, 0);
}

// Keeps nil apart from 0, because BTlineSpacing turns them into different factors (1.0 and 0.4).
std::optional<float> spacingOf(int32_t word) {
    if (word == NIL) return std::nullopt;
    return OTOF(word);
}

void logDrawFailure(const BTDrawFailure& f) {
    ww.MMechostr(16, "error on cv::putText : %s in %s:%s:%d", f.message.c_str(), f.file.c_str(),
                 f.function.c_str(), f.line);
}

// The view of a bitmap word's pixels; empty without a record or pixels.
cv::Mat viewOf(Mmachine* m, int32_t word, cv::Size* size = nullptr) {
    // The size is written only when there is a view to return, so callers test the view for
    // emptiness before they use the size.
    ObjBitmapRecord r;
    if (word == NIL || !BTbitmapRecord(m, word, r) || !r.pixelBytes()) return cv::Mat();
    if (size) *size = cv::Size(r.width, r.height);
    return ConversionTools::KivoBitmapToMat(&r);
}

// The two layers of an AlphaBitmap word.
void layersOf(Mmachine* m, int32_t pair, int32_t* colour, int32_t* alpha) {
    *colour = *alpha = NIL;
    // Anything but a reference leaves both layers nil; viewOf then returns empty views and the
    // drawing native answers nil.
    if (!ISREF(pair)) return;
    *colour = element(m, pair, 0);
    *alpha = element(m, pair, 1);
}

}  // namespace

// ---- font objects ------------------------------------------------------------------------------

int _CRBTfont(Mmachine* m) {
    // Arguments come off in reverse order, leaving the channel on top. That slot later receives
    // the font object or nil.
    const int32_t spacing = ww.MMpull(m), flags = ww.MMpull(m), size = ww.MMpull(m), name = ww.MMpull(m);
    std::unique_ptr<ObjBTFont> font;
    try {
        // A nil name becomes the empty string and so the sans-serif family. Nil flags mean
        // anti-aliased, but flags given as 0 turn anti-aliasing off.
        font = BTmakeStrokeFont(stringAt(m, name), intOr(size, 16), intOr(flags, BT_FONT_ANTIALIAS),
                                spacingOf(spacing));
    } catch (const std::exception& e) {
        // Returning 0 with nil in the slot lets the script carry on; only a failure in
        // createFontObject can make this native return an error code.
        BTlogError("_CRBTfont", e.what());
        ww.MMset(m, 0, NIL);
        return 0;
    }
    if (!font) {
        ww.MMechostr(2, "_CRBTfont error: a font size cannot be negative\n");
        ww.MMset(m, 0, NIL);
        return 0;
    }
    return createFontObject(m, std::move(font));
}

int _CRBTfontFromFile(Mmachine* m) {
    const int32_t spacing = ww.MMpull(m), flags = ww.MMpull(m), size = ww.MMpull(m), file = ww.MMpull(m);
    // A nil file answers nil without a log line, unlike a file that fails to load.
    if (file == NIL) {
        ww.MMset(m, 0, NIL);
        return 0;
    }
    std::string chosen;
    std::unique_ptr<ObjBTFont> font;
    try {
        font = BTmakeFileFont(stringAt(m, file), intOr(size, 16), intOr(flags, BT_FONT_ANTIALIAS), spacingOf(spacing),
                              &chosen);
    } catch (const std::exception& e) {
        BTlogError("_CRBTfontFromFile", e.what());
    }
    // Reached with no font both when the file does not load and after an exception, so an
    // exception is logged twice. The name may be empty if it was raised before a variant was
    // chosen.
    if (!font) {
        ww.MMechostr(16, "Warning on _CRBTfontFromFile : %s, not found", chosen.c_str());
        ww.MMset(m, 0, NIL);
        return 0;
    }
    return createFontObject(m, std::move(font));
}

int _DSBTfont(Mmachine* m) {
    // A nil argument stays in place as the result; otherwise the slot becomes 0 once the object is
    // deleted.
    const int32_t object = ww.MMget(m, 0);
    if (object == NIL) return 0;
    ww.OBJdelTM(m, BT.SObjBTFont, object);
    ww.MMset(m, 0, ITOO(0));
    return 0;
}

int destroyCVFont(Mmachine* m, int64_t, int32_t value) {
    // A block already cleared reads as null, so a second destruction frees nothing. Clearing it
    // after the delete is what lets the other natives see a destroyed font as null instead of
    // following a dangling pointer.
    if (auto* font = fontOf(m, value)) {
        delete font;  // and the renderer with its last owner
        ww.MMclearPointer(m, value);
    }
    ww.MMechostr(16, "ObjBTFont destroyed.\n");
    return 0;
}

// ---- measuring ---------------------------------------------------------------------------------

int _BTGETtextSize(Mmachine* m) {
    const int32_t textWord = ww.MMpull(m);
    const int32_t fontWord = ww.MMget(m, 0);
    const ObjBTFont* font = fontWord == NIL ? nullptr : fontOf(m, fontWord);
    if (!font) {
        ww.MMset(m, 0, NIL);
        return 0;
    }
    // Measured before the pushes below, while the text word is still valid. A nil text is measured
    // as an empty string.
    const cv::Size size = BTtextSize(*font, stringAt(m, textWord));
    // The pushes can fail halfway, with one or two values already on the stack. Restoring the
    // saved position drops them, so that slot 0 is the font's again and can take the nil.
    const int32_t pp = ww.MMgetPP(m);
    // Width, height and the count 2 are what MBdeftab turns into a two-element tuple; the chain
    // stops at the first failure.
    if (ww.MMpush(m, ITOO(size.width)) < 0 || ww.MMpush(m, ITOO(size.height)) < 0 || ww.MMpush(m, ITOO(2)) < 0 ||
        ww.MBdeftab(m) < 0) {
        ww.MMsetPP(m, pp);
        ww.MMset(m, 0, NIL);
        return 0;
    }
    const int32_t tuple = ww.MMpull(m);
    ww.MMset(m, 0, tuple);
    return 0;
}

int _BTGETtextAreaHeight(Mmachine* m) {
    const int32_t width = ww.MMpull(m), flags = ww.MMpull(m), textWord = ww.MMpull(m);
    const int32_t fontWord = ww.MMget(m, 0);
    // The width is required and nil there answers nil, while nil flags count as 0 and a nil text
    // as empty.
    const ObjBTFont* font = fontWord == NIL || width == NIL ? nullptr : fontOf(m, fontWord);
    if (!font) {
        ww.MMset(m, 0, NIL);
        return 0;
    }
    ww.MMset(m, 0, ITOO(BTtextAreaHeight(*font, stringAt(m, textWord), intOr(flags, 0), OTOI(width))));
    return 0;
}

// ---- drawing at a point ------------------------------------------------------------------------

namespace {

// Stack: image, font, point, flags, colour, [opacity,] text (top).
int drawAtPoint(Mmachine* m, bool alphaBitmap) {
    const int32_t textWord = ww.MMpull(m);
    // Only the AlphaBitmap form has an opacity on the stack. Pulling it in the plain form would
    // shift every argument below it by one.
    const int32_t opacityWord = alphaBitmap ? ww.MMpull(m) : NIL;
    const int32_t colourWord = ww.MMpull(m), flags = ww.MMpull(m), point = ww.MMpull(m), fontWord = ww.MMpull(m);
    const int32_t image = ww.MMget(m, 0);
    auto nil = [m](const char* line) {
        ww.MMechostr(16, "%s", line);
        ww.MMset(m, 0, NIL);
        return 0;
    };
    // Colour, flags and opacity may be nil and get defaults; these four may not. The point must
    // also be a reference because element() reads it as a tuple.
    if (image == NIL || textWord == NIL || point == NIL || fontWord == NIL || !ISREF(point))
        return nil("input bitmap, text or coordinates are NIL");
    const cv::Scalar colour = BTcolor(intOr(colourWord, 0));
    // Nil is fully opaque. Only the low 8 bits count, so 256 becomes 0 and 300 becomes 44.
    const cv::Scalar opacity(opacityWord == NIL ? 255 : (OTOI(opacityWord) & 255));
    // A plain bitmap is its own colour layer; an AlphaBitmap is a pair that has to be split first.
    int32_t colourLayer = image, alphaLayer = NIL;
    if (alphaBitmap) layersOf(m, image, &colourLayer, &alphaLayer);
    cv::Mat view = viewOf(m, colourLayer), alpha;
    if (view.empty()) return nil("input bitmap, is empty");
    if (alphaBitmap) {
        alpha = viewOf(m, alphaLayer);
        if (alpha.empty()) return nil("input bitmap8, is empty");
    }
    const int32_t x = element(m, point, 0), y = element(m, point, 1);
    if (x == NIL || y == NIL) return nil("coordinates x or y are NIL");
    const std::string text = stringAt(m, textWord);
    // The image is still in slot 0, so an empty text returns it untouched, even with a destroyed
    // font, as the font is looked up afterwards.
    if (text.empty()) return 0;
    const ObjBTFont* font = fontOf(m, fontWord);
    if (!font) {
        ww.MMset(m, 0, NIL);
        return 0;
    }
    if (auto failure = BTdrawTextAt(view, alphaBitmap ? &alpha : nullptr, *font, text, cv::Point(OTOI(x), OTOI(y)),
                                    intOr(flags, 0), colour, opacity))
        logDrawFailure(*failure);
    // A drawing failure is only logged: the script gets its image back either way.
    return 0;
}

// Stack: image, font, area, offset, flags, colour, [opacity,] text (top).
int drawInArea(Mmachine* m, bool alphaBitmap) {
    const int32_t textWord = ww.MMpull(m);
    const int32_t opacityWord = alphaBitmap ? ww.MMpull(m) : NIL;
    const int32_t colourWord = ww.MMpull(m), flags = ww.MMpull(m), offset = ww.MMpull(m), areaWord = ww.MMpull(m),
                  fontWord = ww.MMpull(m);
    const int32_t image = ww.MMget(m, 0);
    const char* name = alphaBitmap ? "_BTDRAWtextAreaAlphaBitmap" : "_BTDRAWtextAreaBitmap";
    // Only the AlphaBitmap messages that append this end with a newline; the plain ones do not.
    const char* end = alphaBitmap ? "\n" : "";
    auto nil = [m](int mask, const std::string& line) {
        ww.MMechostr(mask, "%s", line.c_str());
        ww.MMset(m, 0, NIL);
        return 0;
    };
    if (image == NIL || textWord == NIL || areaWord == NIL || fontWord == NIL || !ISREF(areaWord))
        return nil(16, std::string("input bitmap, text or coordinates are NIL") + end);
    const std::string text = stringAt(m, textWord);
    // An empty text answers nil for an AlphaBitmap. The plain form goes on, has its area checked,
    // and then returns the image unchanged.
    if (alphaBitmap && text.empty()) return nil(2, "_BTDRAWtextAreaAlphaBitmap : text is nil\n");
    const cv::Scalar opacity(opacityWord == NIL ? 255 : (OTOI(opacityWord) & 255));
    const cv::Scalar colour = BTcolor(intOr(colourWord, 0));
    int32_t colourLayer = image, alphaLayer = NIL;
    if (alphaBitmap) layersOf(m, image, &colourLayer, &alphaLayer);
    cv::Size size;
    cv::Mat view = viewOf(m, colourLayer, &size), alpha;
    if (view.empty()) return nil(16, "input bitmap, is empty");
    if (alphaBitmap) {
        alpha = viewOf(m, alphaLayer);
        if (alpha.empty()) return nil(16, "input bitmap8, is empty");
        // One rectangle serves both layers: they must be of one size.
        if (alpha.size() != view.size())
            return nil(2, "_BTDRAWtextAreaAlphaBitmap : error, colour and alpha layers differ in size\n");
    }
    cv::Point shift(0, 0);
    // The offset is optional: nil, or a value that is not a tuple, means no shift, and a missing
    // coordinate counts as 0.
    if (offset != NIL && ISREF(offset)) shift = cv::Point(intOr(element(m, offset, 0), 0), intOr(element(m, offset, 1), 0));
    const int32_t x = element(m, areaWord, 0), y = element(m, areaWord, 1), w = element(m, areaWord, 2),
                  h = element(m, areaWord, 3);
    // A tuple with fewer than four elements ends here too, since element() gives nil past its end.
    if (x == NIL || y == NIL || w == NIL || h == NIL)
        return nil(16, std::string("coordinates x, y, or size width, height are NIL") + end);
    const cv::Rect asked(OTOI(x), OTOI(y), OTOI(w), OTOI(h));
    // On a bitmap 100 pixels wide, x = 99 passes and x = 100 is refused. A negative x or y passes
    // as well and is left to BTclipArea.
    if (asked.x >= size.width || asked.y >= size.height)
        return nil(2, std::string(name) + " : error, tried to write text outside the bitmap" + end);
    // Zero is refused along with negative values, so BTclipArea gets a rectangle at least 1 by 1.
    if (asked.width < 1 || asked.height < 1) return nil(2, std::string(name) + " : error, negative rect bounds" + end);
    const cv::Rect area = BTclipArea(asked, size);
    if (text.empty()) return 0;
    // Looked up after the checks on image, area and text, so their messages come first; a
    // destroyed font gives nil without a log line.
    const ObjBTFont* font = fontOf(m, fontWord);
    if (!font) {
        ww.MMset(m, 0, NIL);
        return 0;
    }
    if (auto failure = BTdrawTextArea(view, alphaBitmap ? &alpha : nullptr, *font, text, area, shift,
                                      intOr(flags, 0), colour, opacity))
        logDrawFailure(*failure);
    return 0;
}

}  // namespace

// The flag fixes how many arguments are pulled, so it must match the native's script signature:
// true expects an opacity just below the text.
int _BTDRAWtextBitmap(Mmachine* m) { return drawAtPoint(m, false); }
int _BTDRAWtextAlphaBitmap(Mmachine* m) { return drawAtPoint(m, true); }
int _BTDRAWtextAreaBitmap(Mmachine* m) { return drawInArea(m, false); }
int _BTDRAWtextAreaAlphaBitmap(Mmachine* m) { return drawInArea(m, true); }
