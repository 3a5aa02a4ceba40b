// Text renderer on FreeType and HarfBuzz. Coordinates stay signed and 64 bits
// wide from origin to pixel, so no origin wraps, on 32-bit targets either
// (where FreeType's own positions are 32 bits).
#include "plugins/bitmaptoolkit/fonts/freetype_font.h"

#include FT_MODULE_H
#include FT_SIZES_H
#include <hb-ft.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <numeric>

#include "support/files.h"

namespace cv {
namespace freetype {

namespace {

// Raises the image library's assertion error with the condition's own text.
[[noreturn]] void fail(const char* condition, const char* function, int line) {
    cv::error(Error::StsAssert, condition, function, __FILE__, line);
    std::abort();  // cv::error never returns
}

#define FT_CHECK(cond, text) \
    do {                     \
        if (!(cond)) fail(text, CV_Func, __LINE__); \
    } while (0)

const char* const kLookupMeasure =
    "!FTC_ImageCache_Lookup(mImageCache, &mImageType, info[i].codepoint, &glyph, nullptr)";
const char* const kLookupDraw =
    "!FTC_ImageCache_Lookup(mImageCache, &mImageType, info[i].codepoint, &dGlyph.glyph, "
    "&dGlyph.anode)";
const char* const kPixelSizes = "!FT_Set_Pixel_Sizes(mFace, _fontHeight, _fontHeight)";

// FreeType's load flags of the three glyph kinds the cache holds.
constexpr FT_UInt32 kLoadBlend = FT_LOAD_RENDER;                        // 4
constexpr FT_UInt32 kLoadMono = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO;   // 0x20004
constexpr FT_UInt32 kLoadOutline = FT_LOAD_DEFAULT;                     // 0

int64_t floorDiv64(int64_t v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }

// A rendered copy of a glyph that the cache holds in another form; the
// cached glyph itself is never altered.
struct OwnedBitmap {
    FT_Glyph glyph = nullptr;
    OwnedBitmap() = default;
    OwnedBitmap(const OwnedBitmap&) = delete;
    OwnedBitmap& operator=(const OwnedBitmap&) = delete;
    OwnedBitmap(OwnedBitmap&& o) noexcept : glyph(o.glyph) { o.glyph = nullptr; }
    ~OwnedBitmap() {
        if (glyph) FT_Done_Glyph(glyph);
    }
};

// The bitmap of a glyph, rendered into `owned` when the cache holds another
// form; null when it cannot be rendered.
const FT_Bitmap* glyphBitmap(FT_Glyph glyph, FT_Render_Mode mode, OwnedBitmap& owned, FT_Int* left,
                             FT_Int* top) {
    if (glyph->format != FT_GLYPH_FORMAT_BITMAP) {
        FT_Glyph copy = nullptr;
        if (FT_Glyph_Copy(glyph, &copy)) return nullptr;
        if (FT_Glyph_To_Bitmap(&copy, mode, nullptr, 1)) {
            FT_Done_Glyph(copy);
            return nullptr;
        }
        owned.glyph = copy;
        glyph = copy;
    }
    FT_BitmapGlyph bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
    *left = bitmapGlyph->left;
    *top = bitmapGlyph->top;
    return &bitmapGlyph->bitmap;
}

// One glyph bitmap placed on the image: its top-left pixel and the box it
// may write, clipped to the image.
struct PlacedBitmap {
    const FT_Bitmap* bitmap;
    int64_t x0, y0;
    int left, top, right, bottom;  // clipped box, right and bottom excluded
};

struct UnionFind {
    std::vector<size_t> parent;
    explicit UnionFind(size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    size_t find(size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    }
    void unite(size_t a, size_t b) {
        a = find(a);
        b = find(b);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
};

// Groups of glyphs whose boxes overlap, directly or through others; each
// group lists its glyphs in text order. Two groups never share a pixel, so
// they can be drawn at once while each group is drawn in order.
std::vector<std::vector<size_t>> overlapGroups(const std::vector<PlacedBitmap>& placed) {
    std::vector<size_t> byLeft(placed.size());
    std::iota(byLeft.begin(), byLeft.end(), 0);
    std::stable_sort(byLeft.begin(), byLeft.end(),
                     [&](size_t a, size_t b) { return placed[a].left < placed[b].left; });
    UnionFind sets(placed.size());
    std::vector<size_t> active;  // boxes that may still reach the sweep's column
    for (size_t i : byLeft) {
        const PlacedBitmap& box = placed[i];
        size_t kept = 0;
        for (size_t j : active) {
            const PlacedBitmap& other = placed[j];
            if (other.right <= box.left) continue;
            active[kept++] = j;
            if (other.top < box.bottom && box.top < other.bottom) sets.unite(i, j);
        }
        active.resize(kept);
        active.push_back(i);
    }
    std::vector<std::vector<size_t>> groups;
    std::vector<long> groupOf(placed.size(), -1);
    for (size_t i = 0; i < placed.size(); ++i) {
        size_t root = sets.find(i);
        if (groupOf[root] < 0) {
            groupOf[root] = static_cast<long>(groups.size());
            groups.emplace_back();
        }
        groups[static_cast<size_t>(groupOf[root])].push_back(i);
    }
    return groups;
}

// The channels text writes: channel 0, and 1 and 2 on three-channel images.
inline int writtenChannels(const Mat& img) { return img.channels() == 3 ? 3 : 1; }

}  // namespace

// Blit body: each task draws whole overlap groups, glyph after glyph, row
// after row; a blended glyph mixes its coverage with the pixels, a one-bit
// glyph sets the colour where its bits are.
class blitGlyphs : public ParallelLoopBody {
public:
    blitGlyphs(Mat& img, std::vector<PlacedBitmap> glyphs, std::vector<std::vector<size_t>> groups,
               Scalar color, bool blend)
        : mImg(img), mGlyphs(std::move(glyphs)), mGroups(std::move(groups)), mColor(color), mBlend(blend) {
        for (int k = 0; k < 4; ++k) mSolid[k] = saturate_cast<uchar>(std::trunc(color[k]));
    }
    void operator()(const Range& range) const override {
        for (int g = range.start; g < range.end; ++g) {
            for (size_t index : mGroups[static_cast<size_t>(g)]) {
                const PlacedBitmap& p = mGlyphs[index];
                const FT_Bitmap& bm = *p.bitmap;
                for (unsigned r = 0; r < bm.rows; ++r) {
                    const int64_t y = p.y0 + r;
                    if (y < 0) continue;
                    if (y >= mImg.rows) break;
                    const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
                    uchar* row = mImg.ptr<uchar>(static_cast<int>(y));
                    if (mBlend)
                        blendRow(row, src, bm.pitch, p.x0);
                    else
                        solidRow(row, src, bm.pitch, p.x0);
                }
            }
        }
    }

private:
    void blendRow(uchar* row, const unsigned char* src, int pitch, int64_t x0) const {
        const int cn = mImg.channels(), written = writtenChannels(mImg);
        for (int c = 0; c < pitch; ++c) {
            const unsigned v = src[c];
            if (v == 0) continue;
            const int64_t x = x0 + c;
            if (x < 0) continue;
            if (x >= mImg.cols) break;
            uchar* px = row + x * cn;
            const double a = v / 255.0;
            for (int k = 0; k < written; ++k)
                px[k] = saturate_cast<uchar>(std::trunc(a * mColor[k] + (1.0 - a) * px[k]));
        }
    }
    void solidRow(uchar* row, const unsigned char* src, int pitch, int64_t x0) const {
        const int cn = mImg.channels(), written = writtenChannels(mImg);
        for (int c = 0; c < pitch; ++c) {
            const unsigned bits = src[c];
            if (bits == 0) continue;
            for (int bit = 7; bit >= 0; --bit) {
                if (!(bits & (1u << bit))) continue;
                const int64_t x = x0 + 8 * static_cast<int64_t>(c) + (7 - bit);
                if (x < 0) continue;
                if (x >= mImg.cols) break;
                uchar* px = row + x * cn;
                for (int k = 0; k < written; ++k) px[k] = mSolid[k];
            }
        }
    }

    mutable Mat mImg;  // a header on the target's pixels
    std::vector<PlacedBitmap> mGlyphs;
    std::vector<std::vector<size_t>> mGroups;
    Scalar mColor;
    uchar mSolid[4];
    bool mBlend;
};

std::string latin1ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (unsigned char b : text) {
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

Ptr<FreeTypeFont> createFreeTypeFont() { return makePtr<FreeTypeFontImpl>(); }

// ---- outline flattening ----

namespace {

struct OutlineState {
    int64_t offsetX, offsetY;
    int splitNumber;
    int64_t lastX = 0, lastY = 0;  // last point, flipped and moved, 26.6
    std::vector<std::vector<Point>>* polylines;

    void place(const FT_Vector* v, int64_t* x, int64_t* y) const {
        *x = static_cast<int64_t>(v->x) + offsetX;
        *y = -static_cast<int64_t>(v->y) + offsetY;
    }
    void add(int64_t x, int64_t y) {
        polylines->back().emplace_back(static_cast<int>(floorDiv64(x + 32)),
                                       static_cast<int>(floorDiv64(y + 32)));
    }
};

int mvFn(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineState*>(user);
    s->polylines->emplace_back();
    s->place(to, &s->lastX, &s->lastY);
    s->add(s->lastX, s->lastY);
    return 0;
}

int lnFn(const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineState*>(user);
    s->place(to, &s->lastX, &s->lastY);
    s->add(s->lastX, s->lastY);
    return 0;
}

int coFn(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineState*>(user);
    int64_t cx, cy, tx, ty;
    s->place(control, &cx, &cy);
    s->place(to, &tx, &ty);
    const double n = s->splitNumber;
    for (int i = 0; i <= s->splitNumber; ++i) {
        const double t = i / n, u = 1.0 - t;
        const double x = u * u * s->lastX + 2 * t * u * cx + t * t * tx;
        const double y = u * u * s->lastY + 2 * t * u * cy + t * t * ty;
        s->add(static_cast<int64_t>(std::floor(x)), static_cast<int64_t>(std::floor(y)));
    }
    s->lastX = tx;
    s->lastY = ty;
    return 0;
}

int cuFn(const FT_Vector* control1, const FT_Vector* control2, const FT_Vector* to, void* user) {
    auto* s = static_cast<OutlineState*>(user);
    int64_t c1x, c1y, c2x, c2y, tx, ty;
    s->place(control1, &c1x, &c1y);
    s->place(control2, &c2x, &c2y);
    s->place(to, &tx, &ty);
    const double n = s->splitNumber;
    for (int i = 0; i <= s->splitNumber; ++i) {
        const double t = i / n, u = 1.0 - t;
        const double x = u * u * u * s->lastX + 3 * t * u * u * c1x + 3 * t * t * u * c2x + t * t * t * tx;
        const double y = u * u * u * s->lastY + 3 * t * u * u * c1y + 3 * t * t * u * c2y + t * t * t * ty;
        s->add(static_cast<int64_t>(std::floor(x)), static_cast<int64_t>(std::floor(y)));
    }
    s->lastX = tx;
    s->lastY = ty;
    return 0;
}

const FT_Outline_Funcs mFn = {mvFn, lnFn, coFn, cuFn, 0, 0};

}  // namespace

bool flattenOutline(const FT_Outline& outline, int64_t offsetX, int64_t offsetY, int splitNumber,
                    std::vector<std::vector<Point>>& polylines) {
    OutlineState state{offsetX, offsetY, splitNumber, 0, 0, &polylines};
    return FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &mFn, &state) == 0;
}

// ---- the renderer ----

namespace {

// FreeType 2.12 makes its cache manager with an allocation it does not
// clear and leaves the manager's weight counters unset: on memory used
// before, the cache counts itself full and flushes every glyph as soon as
// it is loaded. The renderer's library therefore gets cleared memory, from
// malloc or from the allocator it was given.
void* clearedAlloc(FT_Memory memory, long size) {
    auto* base = static_cast<FT_Memory>(memory->user);
    void* block = base ? base->alloc(base, size) : malloc(static_cast<size_t>(size));
    if (block) memset(block, 0, static_cast<size_t>(size));
    return block;
}
void clearedFree(FT_Memory memory, void* block) {
    auto* base = static_cast<FT_Memory>(memory->user);
    if (base)
        base->free(base, block);
    else
        free(block);
}
void* clearedRealloc(FT_Memory memory, long current, long size, void* block) {
    auto* base = static_cast<FT_Memory>(memory->user);
    return base ? base->realloc(base, current, size, block) : realloc(block, static_cast<size_t>(size));
}

}  // namespace

FreeTypeFontImpl::FreeTypeFontImpl(FT_Memory memory) {
    mMemory.user = memory;
    mMemory.alloc = clearedAlloc;
    mMemory.free = clearedFree;
    mMemory.realloc = clearedRealloc;
    FT_CHECK(!FT_New_Library(&mMemory, &mLibrary), "!FT_Init_FreeType(&mLibrary)");
    FT_Add_Default_Modules(mLibrary);
    FT_Set_Default_Properties(mLibrary);
    mHbBuffer = hb_buffer_create();
    if (FTC_Manager_New(mLibrary, 1, 0, 0, Face_Requester, this, &mManager) ||
        FTC_ImageCache_New(mManager, &mImageCache)) {
        if (mManager) FTC_Manager_Done(mManager);
        hb_buffer_destroy(mHbBuffer);
        FT_Done_Library(mLibrary);
        fail("!FTC_Manager_New(mLibrary, 1, 0, 0, Face_Requester, this, &mManager)", CV_Func, __LINE__);
    }
    mImageType.face_id = reinterpret_cast<FTC_FaceID>(1);
}

FreeTypeFontImpl::~FreeTypeFontImpl() {
    hb_buffer_destroy(mHbBuffer);
    if (mIsFaceAvailable) hb_font_destroy(mHbFont);
    // The manager drops its own reference to the face, sizes and glyphs.
    FTC_Manager_Done(mManager);
    if (mFace) FT_Done_Face(mFace);
    // A destructor cannot raise: a library that fails to close is left.
    FT_Done_Library(mLibrary);
}

FT_Error FreeTypeFontImpl::Face_Requester(FTC_FaceID, FT_Library, FT_Pointer request_data,
                                          FT_Face* aface) {
    auto* self = static_cast<FreeTypeFontImpl*>(request_data);
    if (!self->mFace) return FT_Err_Invalid_Face_Handle;
    // The manager closes what it acquired: it gets a reference of its own.
    FT_Reference_Face(self->mFace);
    *aface = self->mFace;
    return 0;
}

void FreeTypeFontImpl::closeFace() {
    // Every request names face id 1: the cache must forget the old face's
    // sizes and glyphs before another face answers to that id.
    FTC_Manager_RemoveFaceID(mManager, mImageType.face_id);
    if (mHbFont) hb_font_destroy(mHbFont);
    mHbFont = nullptr;
    mIsFaceAvailable = false;
    FT_Face face = mFace;
    mFace = nullptr;
    mFaceSize = nullptr;
    mFaceSizeHeight = -1;
    if (face) FT_CHECK(!FT_Done_Face(face), "!FT_Done_Face(mFace)");
}

bool FreeTypeFontImpl::finishLoad(FT_Error opened) {
    if (opened) {
        mFace = nullptr;
        return false;
    }
    mHbFont = hb_ft_font_create(mFace, nullptr);
    if (!mHbFont) return false;
    mIsFaceAvailable = true;
    return true;
}

bool FreeTypeFontImpl::loadFontData(String fontFileName, int idx) {
    closeFace();
    // FreeType's own open of a FIFO would wait for a writer for ever.
    if (!kivo_regular_file(fontFileName.c_str())) return false;
    return finishLoad(FT_New_Face(mLibrary, fontFileName.c_str(), idx, &mFace));
}

bool FreeTypeFontImpl::loadFontData(char* pBuf, size_t bufSize, int idx) {
    closeFace();
    return finishLoad(FT_New_Memory_Face(mLibrary, reinterpret_cast<const FT_Byte*>(pBuf),
                                         static_cast<FT_Long>(bufSize), idx, &mFace));
}

void FreeTypeFontImpl::setSplitNumber(int num) {
    FT_CHECK(num > 0, "num > 0");
    mSplitNumber = num;
}

void FreeTypeFontImpl::setPixelSize(int fontHeight) {
    // The cache discards the face's default size when it first takes the
    // face, then keeps activating sizes of its own: the requested size goes
    // to a size object of the renderer's, made once the cache holds the
    // face, so no cached size ever changes under the cache.
    FT_CHECK(mFace != nullptr, kPixelSizes);
    if (!mFaceSize) {
        FT_Face cached = nullptr;
        FT_CHECK(!FTC_Manager_LookupFace(mManager, mImageType.face_id, &cached) &&
                     !FT_New_Size(mFace, &mFaceSize),
                 kPixelSizes);
    }
    FT_Activate_Size(mFaceSize);
    // Setting a size runs the font's hinting set-up: only when it changes.
    if (mFaceSizeHeight == fontHeight) return;
    mFaceSizeHeight = -1;
    FT_CHECK(!FT_Set_Pixel_Sizes(mFace, static_cast<FT_UInt>(fontHeight), static_cast<FT_UInt>(fontHeight)),
             kPixelSizes);
    mFaceSizeHeight = fontHeight;
}

std::vector<unsigned> FreeTypeFontImpl::shape(const std::string& utf8) {
    hb_buffer_reset(mHbBuffer);
    hb_buffer_add_utf8(mHbBuffer, utf8.data(), static_cast<int>(utf8.size()), 0,
                       static_cast<int>(utf8.size()));
    hb_buffer_guess_segment_properties(mHbBuffer);
    hb_shape(mHbFont, mHbBuffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(mHbBuffer, &count);
    FT_CHECK(info != nullptr || count == 0, "info != NULL");
    std::vector<unsigned> glyphs(count);
    for (unsigned i = 0; i < count; ++i) glyphs[i] = info[i].codepoint;
    return glyphs;
}

Size FreeTypeFontImpl::getTextSize(const String& text, int fontHeight, int thickness, int* baseLine) {
    if (text.empty()) return Size(0, 0);
    FT_CHECK(fontHeight >= 0, "_fontHeight >= 0");
    if (fontHeight == 0) return Size(0, 0);
    setPixelSize(fontHeight);
    const std::vector<unsigned> glyphs = shape(latin1ToUtf8(text));

    mImageType.width = static_cast<FT_UInt>(fontHeight);
    mImageType.height = static_cast<FT_UInt>(fontHeight);
    mImageType.flags = kLoadBlend;
    int64_t penX = 0, penY = -fontHeight;
    int64_t minTop = INT64_MAX, maxBottom = INT64_MIN, minLeft = INT64_MAX, maxRight = INT64_MIN;
    for (unsigned gid : glyphs) {
        FT_Glyph glyph = nullptr;
        FT_CHECK(!FTC_ImageCache_Lookup(mImageCache, &mImageType, gid, &glyph, nullptr), kLookupMeasure);
        OwnedBitmap owned;
        FT_Int left = 0, top = 0;
        const FT_Bitmap* bm = glyphBitmap(glyph, FT_RENDER_MODE_NORMAL, owned, &left, &top);
        if (bm) {
            const int64_t t = penY - top, l = penX + left;
            minTop = std::min(minTop, t);
            maxBottom = std::max(maxBottom, t + static_cast<int64_t>(bm->rows));
            minLeft = std::min(minLeft, l);
            maxRight = std::max(maxRight, l + bm->pitch);
        }
        penX += glyph->advance.x >> 16;
        penY += glyph->advance.y >> 16;
    }
    if (minTop == INT64_MAX) minTop = maxBottom = minLeft = maxRight = 0;
    int width = static_cast<int>(maxRight - minLeft);
    int height = static_cast<int>(maxBottom - minTop);
    if (thickness > 0) {
        width += 2 * thickness;
        height += thickness;
    } else {
        width += 1;
        height += 1;
    }
    if (baseLine) *baseLine = static_cast<int>(minTop);
    return Size(width, height);
}

void FreeTypeFontImpl::putText(InputOutputArray _img, const String& text, Point org, int fontHeight,
                               Scalar color, int thickness, int line_type, bool bottomLeftOrigin) {
    FT_CHECK(mIsFaceAvailable == true, "mIsFaceAvailable == true");
    FT_CHECK((_img.empty() == false) && (_img.isMat() == true) && (_img.depth() == CV_8U) &&
                 (_img.dims() == 2),
             "(_img.empty() == false) && (_img.isMat() == true) && (_img.depth() == CV_8U) && "
             "(_img.dims() == 2)");
    FT_CHECK((line_type == LINE_AA) || (line_type == 4) || (line_type == 8),
             "(_line_type == CV_AA) || (_line_type == 4) || (_line_type == 8)");
    FT_CHECK(fontHeight >= 0, "_fontHeight >= 0");
    if (text.empty() || fontHeight == 0) return;
    const std::string utf8 = latin1ToUtf8(text);
    setPixelSize(fontHeight);
    Mat img = _img.getMat();
    if (thickness >= 0)
        putTextOutline(img, utf8, org, fontHeight, color, thickness, line_type, bottomLeftOrigin);
    else if (line_type == LINE_AA)
        putTextBitmapBlend(img, utf8, org, fontHeight, color, thickness, bottomLeftOrigin);
    else
        putTextBitmapMono(img, utf8, org, fontHeight, color, thickness, bottomLeftOrigin);
}

void FreeTypeFontImpl::putTextBitmapBlend(Mat& img, const std::string& text, Point org, int fontHeight,
                                          Scalar color, int thickness, bool bottomLeftOrigin) {
    FT_CHECK(thickness < 0, "_thickness < 0");
    putTextBitmap(img, text, org, fontHeight, color, bottomLeftOrigin, true);
}

void FreeTypeFontImpl::putTextBitmapMono(Mat& img, const std::string& text, Point org, int fontHeight,
                                         Scalar color, int thickness, bool bottomLeftOrigin) {
    FT_CHECK(thickness < 0, "_thickness < 0");
    putTextBitmap(img, text, org, fontHeight, color, bottomLeftOrigin, false);
}

void FreeTypeFontImpl::putTextBitmap(Mat& img, const std::string& text, Point org, int fontHeight,
                                     Scalar color, bool bottomLeftOrigin, bool blend) {
    const std::vector<unsigned> glyphs = shape(text);
    int64_t penX = org.x, penY = org.y;
    if (!bottomLeftOrigin) penY += fontHeight;

    mImageType.width = static_cast<FT_UInt>(fontHeight);
    mImageType.height = static_cast<FT_UInt>(fontHeight);
    mImageType.flags = blend ? kLoadBlend : kLoadMono;

    // Every cache lookup happens here, on the calling thread; the nodes keep
    // the glyphs alive until the blits end and are released here too.
    std::vector<drawGlyph> draws;
    draws.reserve(glyphs.size());
    struct Release {
        std::vector<drawGlyph>& draws;
        ~Release() {
            for (drawGlyph& d : draws) FTC_Node_Unref(d.anode, d.manager);
        }
    } release{draws};
    for (unsigned gid : glyphs) {
        drawGlyph d;
        FT_CHECK(!FTC_ImageCache_Lookup(mImageCache, &mImageType, gid, &d.glyph, &d.anode), kLookupDraw);
        d.x = penX;
        d.y = penY;
        d.manager = mManager;
        draws.push_back(d);
        penX += d.glyph->advance.x >> 16;
        penY += d.glyph->advance.y >> 16;
    }

    std::vector<OwnedBitmap> owned;
    owned.reserve(draws.size());
    std::vector<PlacedBitmap> placed;
    for (const drawGlyph& d : draws) {
        owned.emplace_back();
        FT_Int left = 0, top = 0;
        const FT_Bitmap* bm = glyphBitmap(d.glyph, blend ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO,
                                          owned.back(), &left, &top);
        if (!bm || bm->rows == 0 || bm->pitch <= 0) continue;
        PlacedBitmap p{bm, d.x + left, d.y - top, 0, 0, 0, 0};
        const int64_t width = blend ? bm->pitch : 8 * static_cast<int64_t>(bm->pitch);
        const int64_t l = std::max<int64_t>(p.x0, 0), t = std::max<int64_t>(p.y0, 0);
        const int64_t r = std::min<int64_t>(p.x0 + width, img.cols);
        const int64_t b = std::min<int64_t>(p.y0 + bm->rows, img.rows);
        if (l >= r || t >= b) continue;  // wholly outside: nothing to draw
        p.left = static_cast<int>(l);
        p.top = static_cast<int>(t);
        p.right = static_cast<int>(r);
        p.bottom = static_cast<int>(b);
        placed.push_back(p);
    }
    if (placed.empty()) return;
    std::vector<std::vector<size_t>> groups = overlapGroups(placed);
    const Range range(0, static_cast<int>(groups.size()));
    parallel_for_(range, blitGlyphs(img, std::move(placed), std::move(groups), color, blend));
}

void FreeTypeFontImpl::putTextOutline(Mat& img, const std::string& text, Point org, int fontHeight,
                                      Scalar color, int thickness, int line_type, bool bottomLeftOrigin) {
    const std::vector<unsigned> glyphs = shape(text);
    int64_t originX = org.x, originY = org.y;
    if (bottomLeftOrigin) originY -= fontHeight;

    mImageType.width = static_cast<FT_UInt>(fontHeight);
    mImageType.height = static_cast<FT_UInt>(fontHeight);
    mImageType.flags = kLoadOutline;
    // Strokes reach this far past their points.
    const int64_t reach = thickness + 2;
    std::vector<std::vector<Point>> polylines;
    for (unsigned gid : glyphs) {
        FT_Glyph glyph = nullptr;
        FT_CHECK(!FTC_ImageCache_Lookup(mImageCache, &mImageType, gid, &glyph, nullptr), kLookupMeasure);
        const int64_t offsetX = originX * 64, offsetY = (originY + fontHeight) * 64;
        if (glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
            const FT_Outline& outline = reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
            FT_BBox box;
            FT_Outline_Get_CBox(&outline, &box);
            // A glyph that can reach no pixel is not flattened: its points
            // might not fit the drawing's integers.
            const int64_t left = floorDiv64(box.xMin + offsetX) - reach;
            const int64_t right = floorDiv64(box.xMax + offsetX + 63) + reach;
            const int64_t top = floorDiv64(-static_cast<int64_t>(box.yMax) + offsetY) - reach;
            const int64_t bottom = floorDiv64(-static_cast<int64_t>(box.yMin) + offsetY + 63) + reach;
            if (right >= 0 && left < img.cols && bottom >= 0 && top < img.rows) {
                polylines.clear();
                FT_CHECK(flattenOutline(outline, offsetX, offsetY, mSplitNumber, polylines),
                         "!FT_Outline_Decompose(&outline, &mFn, (void*)userData)");
                for (const std::vector<Point>& line : polylines) {
                    if (line.empty()) continue;
                    const Point* points = line.data();
                    const int count = static_cast<int>(line.size());
                    cv::polylines(img, &points, &count, 1, false, color, thickness, line_type, 0);
                }
            }
        }
        originX += glyph->advance.x >> 16;
        originY += glyph->advance.y >> 16;
    }
}

}  // namespace freetype
}  // namespace cv
