// Font records: the family table, the two ways of making a font and the
// metrics layout reads. Single-precision steps use fmaf where a product and
// a sum meet, so that every target rounds them alike.
#include "plugins/bitmaptoolkit/fonts/bt_font.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <filesystem>
#include <system_error>

// The height of this text sets the scale of both kinds of font: stroke faces measure it at scale
// 1.0, file fonts at 16 pixels.
const char* const kBTCapitalsAndDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const std::string kBTReferenceSample =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789,;:!./"
    "\xA7\x26\xE9\x28\x2D\xE8\x5F\xE7\xE0\x40\x29\x5D\x3D\x7D\x24\xA4\x2A\xF9\xB5\x25";

namespace btfonts {

FamilyTable& table() {
    static FamilyTable families;
    return families;
}

void initialize() {
    // Keys are lower case because BTmakeStrokeFont lowers a name before looking it up. Other
    // entries already in the map stay until reset() clears them.
    auto& map = table().font_to_cv;
    map["arial"] = {0, false, false, false};
    map["arial black"] = {0, true, true, false};
    map["helvetica"] = {0, false, false, false};
    map["calibri"] = {0, false, false, false};
    map["system"] = {0, false, false, false};
    map["times new roman"] = {1, false, false, false};
    map["times"] = {1, false, false, false};
    map["georgia"] = {1, false, false, false};
    map["sans"] = {0, false, false, false};
    map["serif"] = {1, false, false, false};
    map["script"] = {2, false, false, false};
    table().initialized = true;
}

static void ensure() {
    // Filling waits for the first has() or get(); reset() clears the flag, so the next lookup
    // fills the table again.
    if (!table().initialized) initialize();
}

bool has(const std::string& name) {
    ensure();
    return table().font_to_cv.count(name) != 0;
}

type get(const std::string& name) {
    ensure();
    // operator[] adds a default entry for an unknown name, so has() answers true for it
    // afterwards. Its family is 0, the same one BTmakeStrokeFont falls back on.
    return table().font_to_cv[name];
}

void reset() {
    table().font_to_cv.clear();
    table().initialized = false;
}

}  // namespace btfonts

// Nil gives a factor of 1.0, which differs from passing 0: that gives 0.4, and 1.0 gives 1.4. NaN
// counts as 0, so it does not reach the truncation in BTlinePitch.
float BTlineSpacing(std::optional<float> spacing) {
    if (!spacing) return 1.0f;
    if (*spacing == 0.0f || std::isnan(*spacing)) return 0.4f;
    return *spacing + 0.4f;
}

// Changes ASCII letters only, whatever the locale; Latin-1 accented bytes pass through.
static std::string lowerCase(std::string name) {
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return name;
}

std::unique_ptr<ObjBTFont> BTmakeStrokeFont(const std::string& givenName, int size, int flags,
                                            std::optional<float> spacing) {
    // The renderer refuses a negative height ("_fontHeight >= 0"); a stroke
    // face would take it as a negative scale and measure negative sizes.
    if (size < 0) return nullptr;
    auto font = std::make_unique<ObjBTFont>();
    font->lineSpacing = BTlineSpacing(spacing);
    const std::string name = lowerCase(givenName);
    const int family = btfonts::has(name) ? btfonts::get(name).family : 0;
    const bool bold = flags & BT_FONT_BOLD, italic = flags & BT_FONT_ITALIC;
    // Only the bold flag picks the heavier face. The table's own bold mark adds thickness further
    // down, so "arial black" without the flag is the simplex face with thicker strokes.
    switch (family) {
    case 1: font->face = bold ? cv::FONT_HERSHEY_TRIPLEX : cv::FONT_HERSHEY_COMPLEX; break;
    case 2: font->face = bold ? cv::FONT_HERSHEY_SCRIPT_COMPLEX : cv::FONT_HERSHEY_SCRIPT_SIMPLEX; break;
    default: font->face = bold ? cv::FONT_HERSHEY_DUPLEX : cv::FONT_HERSHEY_SIMPLEX; break;
    }
    if (italic) font->face += cv::FONT_ITALIC;
    font->lineType = (flags & BT_FONT_ANTIALIAS) ? cv::LINE_AA : cv::LINE_8;

    // The face has to be chosen first, since the scale comes from its height at scale 1.0. If that
    // height is 22, size 44 gives scale 2.0 and size 11 gives 0.5.
    const int capitals = cv::getTextSize(kBTCapitalsAndDigits, font->face, 1.0, 1, nullptr).height;
    font->pixelHeight = size;
    font->scale = static_cast<float>(size) / static_cast<float>(capitals);

    switch (family) {
    // At scale 2.0 an italic serif gets 4 + 2 = 6 pixels a side and a script face 8 + 2 = 10,
    // italic or not.
    case 1: font->margin = italic ? static_cast<int>(2.0f * font->scale) + 2 : 2; break;
    case 2: font->margin = static_cast<int>(4.0f * font->scale) + 2; break;
    default: font->margin = 2; break;
    }

    const btfonts::type entry = btfonts::get(name);
    int thickness = 1;
    if (entry.bold) {
        thickness += 1;
        if (entry.black) thickness += 1;
    }
    // Truncation goes towards zero: scale 2.0 adds 2 (3.1 - 1 = 2.1), scale 1.0 adds nothing, and
    // scale 0 adds -1, which the next line keeps from taking the thickness below 1.
    if (!(flags & BT_FONT_HOLLOW)) thickness += static_cast<int>(std::fmaf(font->scale, 1.55f, -1.0f));
    font->thickness = std::max(thickness, 1);
    // The test keeps the italic bit from being added twice, which would carry into the next bit
    // and spoil the face number.
    if (entry.italic && !(font->face & cv::FONT_ITALIC)) font->face += cv::FONT_ITALIC;

    // Measured last because it depends on the final face, scale and thickness.
    font->refSize = cv::getTextSize(kBTReferenceSample, font->face, font->scale, font->thickness, nullptr);
    return font;
}

std::string BTfontVariant(const std::string& path, int flags) {
    const std::filesystem::path given(path);
    const std::string parent = given.parent_path().generic_string();
    const std::string stem = given.stem().generic_string(), extension = given.extension().generic_string();
    // The suffix goes between stem and extension: "fonts/arial.ttf" with "bi" becomes
    // "fonts/arialbi.ttf".
    auto variant = [&](const char* suffix) {
        return (parent.empty() ? std::string() : parent + "/") + stem + suffix + extension;
    };
    auto exists = [](const std::string& name) {
        // With an error code, a path that cannot be examined counts as missing instead of raising.
        std::error_code error;
        return std::filesystem::exists(name, error);
    };
    const bool bold = flags & BT_FONT_BOLD, italic = flags & BT_FONT_ITALIC;
    // Bold italic without a "bi" file falls back to "b", then "i", then the plain path, whose
    // existence is not checked here.
    if (bold && italic && exists(variant("bi"))) return variant("bi");
    if (bold && exists(variant("b"))) return variant("b");
    if (italic && exists(variant("i"))) return variant("i");
    return path;
}

std::unique_ptr<ObjBTFont> BTmakeFileFont(const std::string& path, int size, int flags,
                                          std::optional<float> spacing, std::string* chosen) {
    auto font = std::make_unique<ObjBTFont>();
    font->isFileFont = 1;
    font->renderer = cv::freetype::createFreeTypeFont();
    font->lineSpacing = BTlineSpacing(spacing);
    *chosen = BTfontVariant(path, flags);
    if (!font->renderer->loadFontData(*chosen, 0)) return nullptr;
    font->thickness = -1;
    font->lineType = (flags & BT_FONT_ANTIALIAS) ? cv::LINE_AA : cv::LINE_8;
    try {
        const int capitals = font->renderer->getTextSize(kBTCapitalsAndDigits, 16, 1, nullptr).height;
        // The factor is 1/11: capitals 12 high give scale 1.09, and a requested size of 20 then
        // becomes 21 pixels (21.8 truncated).
        font->scale = static_cast<float>(capitals) * 0.09090909f;
        font->pixelHeight = static_cast<int>(static_cast<float>(size) * font->scale);
        if (flags & BT_FONT_HOLLOW) font->thickness = static_cast<int>(std::fmaf(font->scale, 1.55f, -1.0f)) + 1;
        font->refSize = font->renderer->getTextSize(kBTCapitalsAndDigits, font->pixelHeight, font->thickness, nullptr);
    } catch (const std::exception&) {
        // Measuring ends here; the fields not reached keep their first values.
    }
    font->margin = 2;
    return font;
}

int BTlinePitch(const ObjBTFont& font) {
    // Filled file fonts carry thickness -1, hence the absolute value: height 21 with factor 1.5
    // gives 1 + 31 = 32.
    return std::abs(font.thickness) +
           static_cast<int>(static_cast<float>(font.refSize.height) * font.lineSpacing);
}

cv::Size BTlineSize(const ObjBTFont& font, const std::string& line) {
    // Measuring can change the renderer's current pixel size and shaping buffer, even though the
    // record is const.
    if (font.isFileFont) return font.renderer->getTextSize(line, font.pixelHeight, font.thickness, nullptr);
    return cv::getTextSize(line, font.face, font.scale, font.thickness, nullptr);
}
