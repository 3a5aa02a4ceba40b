// Font records behind the script type ObjBTFont: built-in fonts on the image
// library's stroke faces, chosen through a table of family names, and file
// fonts on the toolkit's own renderer. A record's metrics are fixed when it
// is made; measuring and drawing read them only.
#pragma once

#include <opencv2/core.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "plugins/bitmaptoolkit/fonts/freetype_font.h"

// Style flags of both creating natives.
enum {
    BT_FONT_BOLD = 1,
    BT_FONT_ITALIC = 16,
    BT_FONT_ANTIALIAS = 256,
    BT_FONT_FILLED = 0,
    BT_FONT_HOLLOW = 4096,
    BT_FONT_SANS = 0,
    BT_FONT_SERIF = 1,
    BT_FONT_SCRIPT = 2,
};

struct ObjBTFont {
    int32_t face = 0;         // stroke face (+16 italic); unused by file fonts
    float scale = 1.0f;       // stroke scale, or cap height at 16 px / 11
    int32_t thickness = 1;    // stroke thickness; -1 for filled file glyphs
    int32_t lineType = 16;    // 16 anti-aliased, else 8
    float lineSpacing = 1.0f; // line-pitch factor
    int32_t margin = 0;       // free pixels on each side of measured text
    int32_t pixelHeight = 16; // requested size, or the renderer's pixel height
    int32_t isFileFont = 0;
    cv::Size refSize{0, 0};   // size of the reference sample
    cv::Ptr<cv::freetype::FreeTypeFont> renderer;  // file fonts only
};

// The capitals-and-digits text both kinds of font measure their scale on.
extern const char* const kBTCapitalsAndDigits;
// The 88-byte reference sample (Latin-1) of built-in fonts' line pitch.
extern const std::string kBTReferenceSample;

namespace btfonts {

struct type {
    int32_t family = 0;  // 0 sans-serif, 1 serif, 2 script
    bool bold = false;   // one extra stroke step
    bool black = false;  // a second one, with bold only
    bool italic = false; // adds the italic face bit
};

// The process-wide family table: 11 names, and every other name looked up.
struct FamilyTable {
    std::map<std::string, type> font_to_cv;
    bool initialized = false;
};
FamilyTable& table();
void initialize();
bool has(const std::string& name);
// The entry of a name; a name not in the table gets an all-zero entry.
type get(const std::string& name);
// Back to the 11 built-in names (a new process's table).
void reset();

}  // namespace btfonts

// lineSpacing from the script's spacing argument (nullopt for nil).
float BTlineSpacing(std::optional<float> spacing);

// A built-in font: the family name (any case), size and flags as given.
// Null for a negative size.
std::unique_ptr<ObjBTFont> BTmakeStrokeFont(const std::string& name, int size, int flags,
                                            std::optional<float> spacing);

// A file font: the path the kernel found and the style variant chosen from
// it. Null when the chosen file does not load; `chosen` names it either way.
std::unique_ptr<ObjBTFont> BTmakeFileFont(const std::string& path, int size, int flags,
                                          std::optional<float> spacing, std::string* chosen);

// The file a file font loads: the path's "bi", "b" or "i" variant that
// exists, or the path itself.
std::string BTfontVariant(const std::string& path, int flags);

// |thickness| + trunc(reference height x lineSpacing), in single precision.
int BTlinePitch(const ObjBTFont& font);

// Size of one line in the font; raises what the image library raises.
cv::Size BTlineSize(const ObjBTFont& font, const std::string& line);
