// The stereo natives of "QV7Kivo.pkg": a render buffer's stereo state, read
// from and handed to its window's stereo manager. Those that rebuild stereo
// render targets refuse to run inside a render callback (the renderer is in
// a frame then); the others only store values read at the next frame.
#include <OgreMatrix4.h>
#include <OgreVector.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_buffer.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_stereo_natives.h"

namespace {

using namespace QV7args;
using QV7::SWindow;
using Size = std::pair<int, int>;

// Argument 0 is the buffer, the deepest of the argc words on the stack. Null without a root, or
// when the kernel gives a null pointer; each native tests for that before it uses the window.
SWindow* bufferOf(Mmachine* m, int argc)
{
  if (!kivoRoot) return nullptr;
  return static_cast<SWindow*>(QV7ww.MMreadPointer(m, arg(m, argc, 0)));
}

// The guard's line for a native that may not run inside a frame; true when
// it refused.
bool refusedInFrame(const char* name)
{
  if (!QV7inRenderCallback()) return false;
  QV7ww.MMechostr(2, "%s: Can not be called in a render callback\n", name);
  return true;
}

Ogre::Vector4 vector4Of(Mmachine* m, int32_t tuple)
{
  return Ogre::Vector4(floatOf(field(m, tuple, 0)), floatOf(field(m, tuple, 1)), floatOf(field(m, tuple, 2)),
                       floatOf(field(m, tuple, 3)));
}
Ogre::Vector2 vector2Of(Mmachine* m, int32_t tuple)
{
  return Ogre::Vector2(floatOf(field(m, tuple, 0)), floatOf(field(m, tuple, 1)));
}
// A nil width or height falls back to 0.
Size sizeOf(Mmachine* m, int32_t tuple) { return {intOf(field(m, tuple, 0), 0), intOf(field(m, tuple, 1), 0)}; }

// Four rows of four floats, row by row; false for a nil matrix or row.
bool matrixOf(Mmachine* m, int32_t tuple, Ogre::Matrix4& out)
{
  // out is filled as the rows are read, so after a false answer it may hold the first rows only
  // and must not be used.
  if (tuple == NIL) return false;
  for (int r = 0; r < 4; r++) {
    const int32_t row = field(m, tuple, r);
    if (row == NIL) return false;
    for (int c = 0; c < 4; c++) out[r][c] = floatOf(field(m, row, c));
  }
  return true;
}

// ---- single values -----------------------------------------------------------------------

int QV7BufferSetStereoVision(Mmachine* m) { return answer(m, 4, NIL); }
// Reads no argument: it drops the one it was given and answers nil, as the setter above does with
// its four.
int QV7BufferGetStereoVisionProperties(Mmachine* m) { return answer(m, 1, NIL); }

int QV7BufferGetStereoMode(Mmachine* m)
{
  SWindow* w = bufferOf(m, 1);
  return answer(m, 1, w ? ITOO(w->GetStereoMode()) : NIL);
}

// The buffer is tested before the guard, so a nil buffer gives nil without a log line. After that
// the mode is brought into range and set, and an exception from either family is logged and
// answered as nil.
int QV7BufferSetStereoMode(Mmachine* m)
{
  SWindow* w = bufferOf(m, 2);
  if (!w || refusedInFrame("QV7BufferSetStereoMode")) return answer(m, 2, NIL);
  int mode = intOf(arg(m, 2, 1), 0);
  // Modes run from 0 to 15; others become 0 instead of being refused, so 16 and -1 both select 0
  // and the native still answers 1.
  if (mode < 0 || mode > 15) mode = 0;
  try {
    w->SetStereoMode(mode);
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(2, "QV7BufferSetStereoMode : %s\n", e.GetDescription().c_str());
    return answer(m, 2, NIL);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "QV7BufferSetStereoMode : %s\n", e.getDescription().c_str());
    return answer(m, 2, NIL);
  }
  return answer(m, 2, ITOO(1));
}

int QV7BufferGetStereoEyeSpacing(Mmachine* m)
{
  SWindow* w = bufferOf(m, 1);
  return answer(m, 1, w ? floatWord(w->GetStereoEyesSpacing()) : NIL);
}

// A setter of one float. Guarded ones name themselves; nil reads as ifNil.
template <void (SWindow::*Set)(float), bool Guarded>
int setFloat(Mmachine* m, const char* name, float ifNil)
{
  // Guarded is tested first, so an unguarded setter never asks for the callback state and its name
  // goes unused.
  SWindow* w = bufferOf(m, 2);
  if (!w || (Guarded && refusedInFrame(name))) return answer(m, 2, NIL);
  try {
    (w->*Set)(floatOf(arg(m, 2, 1), ifNil));
  } catch (const Ogre::Exception&) {
    return answer(m, 2, NIL);
  }
  return answer(m, 2, ITOO(1));
}
// Not guarded, so the spacing can be changed from inside a render callback, unlike the three float
// setters below.
int QV7BufferSetStereoEyeSpacing(Mmachine* m)
{
  return setFloat<&SWindow::SetStereoEyesSpacing, false>(m, "QV7BufferSetStereoEyeSpacing", 0.0f);
}
int QV7BufferSetStereoProjectionCenterOffset(Mmachine* m)
{
  return setFloat<&SWindow::SetStereoProjectionOffset, true>(m, "QV7BufferSetStereoProjectionCenterOffset", 0.0f);
}
int QV7BufferSetStereoAspectRatio(Mmachine* m)
{
  return setFloat<&SWindow::SetStereoAspectRatio, true>(m, "QV7BufferSetStereoAspectRatio", 0.0f);
}
// A nil angle reads as 1 here, where the other float setters take 0.
int QV7BufferSetStereoFOVy(Mmachine* m)
{
  return setFloat<&SWindow::SetStereoFOVy, true>(m, "QV7BufferSetStereoFOVy", 1.0f);
}

int QV7BufferSetStereoRotateView(Mmachine* m)
{
  SWindow* w = bufferOf(m, 2);
  if (!w || refusedInFrame("QV7BufferSetStereoRotateView")) return answer(m, 2, NIL);
  try {
    // The window receives a plain flag; the getter below turns it back into 1 or 0.
    w->SetStereoRotateView(flagOf(arg(m, 2, 1)));
  } catch (const Ogre::Exception&) {
    return answer(m, 2, NIL);
  }
  return answer(m, 2, ITOO(1));
}
int QV7BufferGetStereoRotateView(Mmachine* m)
{
  SWindow* w = bufferOf(m, 1);
  return answer(m, 1, w ? ITOO(w->GetStereoRotateView() ? 1 : 0) : NIL);
}

// Distortion and chromatic-aberration correction: a nil tuple switches the
// correction off with four zeros.
template <void (SWindow::*Set)(bool, const Ogre::Vector4&)>
int setCorrection(Mmachine* m, const char* name)
{
  // The presence of the tuple is the switch: [0.1 0.2 0 1] passes true with those four floats, nil
  // passes false with zeros. Zeros inside a tuple still switch the correction on.
  SWindow* w = bufferOf(m, 2);
  if (!w || refusedInFrame(name)) return answer(m, 2, NIL);
  const int32_t tuple = arg(m, 2, 1);
  try {
    (w->*Set)(tuple != NIL, tuple == NIL ? Ogre::Vector4::ZERO : vector4Of(m, tuple));
  } catch (const Ogre::Exception&) {
    return answer(m, 2, NIL);
  }
  return answer(m, 2, ITOO(1));
}
int QV7BufferSetStereoDistortion(Mmachine* m)
{
  return setCorrection<&SWindow::SetStereoDistortion>(m, "QV7BufferSetStereoDistortion");
}
int QV7BufferSetStereoChromAbCorrection(Mmachine* m)
{
  return setCorrection<&SWindow::SetStereoChromaticAbCorrection>(m, "QV7BufferSetStereoChromAbCorrection");
}

// ---- matrices ----------------------------------------------------------------------------

// Stack: buffer, first matrix, second matrix, enable (top).
int QV7BufferSetStereoProjectionMatrix(Mmachine* m)
{
  SWindow* w = bufferOf(m, 4);
  if (!w) return answer(m, 4, NIL);
  const int32_t first = arg(m, 4, 1), second = arg(m, 4, 2);
  try {
    // A cleared flag or a nil matrix counts as a request to switch off, not as an error: the
    // window gets false with two identities and the native answers 1.
    if (!flagOf(arg(m, 4, 3)) || first == NIL || second == NIL) {
      w->SetStereoCustomProjectonMatrix(false, Ogre::Matrix4::IDENTITY, Ogre::Matrix4::IDENTITY);
      return answer(m, 4, ITOO(1));
    }
    Ogre::Matrix4 left, right;
    // Both matrices are read before the window is called. One with a nil row gives nil and leaves
    // the earlier projection in force.
    if (!matrixOf(m, first, left) || !matrixOf(m, second, right)) return answer(m, 4, NIL);
    w->SetStereoCustomProjectonMatrix(true, left, right);
  } catch (const Ogre::Exception&) {
    return answer(m, 4, NIL);
  }
  return answer(m, 4, ITOO(1));
}

// Builds the layout matrixOf reads. Each row's four floats are pushed and folded into one tuple,
// so after the loop four row tuples lie on the stack for the last makeTuple. On false, half-built
// values stay there; the caller has to drop them.
bool pushMatrix(Mmachine* m, const Ogre::Matrix4& mat)
{
  for (int r = 0; r < 4; r++) {
    for (int c = 0; c < 4; c++)
      if (QV7ww.MMpush(m, floatWord(mat[r][c])) < 0) return false;
    if (!makeTuple(m, 4)) return false;
  }
  return makeTuple(m, 4);
}

// Leaves the value built on top in place of the first of argc arguments.
int answerBuilt(Mmachine* m, int argc, int32_t entry, bool built)
{
  // Going back to entry discards whatever a failed build left, so that answer finds the arguments
  // on top again. The -1 reports the failure to the kernel, beside the nil left as the value.
  if (!built) {
    QV7ww.MMsetPP(m, entry);
    answer(m, argc, NIL);
    return -1;
  }
  // The result lies above the arguments, so it is pulled off first; answer then drops the
  // arguments and puts it in their place.
  const int32_t value = QV7ww.MMpull(m);
  return answer(m, argc, value);
}

// Answers [left right], each a tuple of four rows. The on flag is not consulted: the matrices are
// handed out whether or not the custom projection is in use.
int QV7BufferGetStereoProjectionMatrix(Mmachine* m)
{
  SWindow* w = bufferOf(m, 1);
  if (!w) return answer(m, 1, NIL);
  bool on = false;
  Ogre::Matrix4 left, right;
  w->GetStereoCustomProjectonMatrix(on, left, right);
  // Taken while only the argument is on the stack, so that a failed build can be unwound to this
  // point.
  const int32_t entry = QV7ww.MMgetPP(m);
  // The pushes run from left to right and stop at the first failure; the left matrix therefore
  // becomes the first element of the pair.
  return answerBuilt(m, 1, entry, pushMatrix(m, left) && pushMatrix(m, right) && makeTuple(m, 2));
}

int QV7BufferGetStereoCustomProjection(Mmachine* m)
{
  SWindow* w = bufferOf(m, 1);
  if (!w) return answer(m, 1, NIL);
  bool on = false;
  Ogre::Matrix4 left, right;
  w->GetStereoCustomProjectonMatrix(on, left, right);
  // Only the flag is answered; the matrices are fetched because the window returns all three
  // together.
  return answer(m, 1, ITOO(on ? 1 : 0));
}

int QV7BufferSetStereoTimeWarpMatrix(Mmachine* m)
{
  SWindow* w = bufferOf(m, 5);
  if (!w) return answer(m, 5, NIL);
  Ogre::Matrix4 mats[4];
  // Arguments 1 to 4 fill mats[0] to mats[3]. A nil matrix or row ends the native before the
  // window is called, so the four are replaced together or not at all.
  for (int i = 0; i < 4; i++)
    if (!matrixOf(m, arg(m, 5, 1 + i), mats[i])) return answer(m, 5, NIL);
  try {
    w->SetStereoTimeWarpMatrix(mats[0], mats[1], mats[2], mats[3]);
  } catch (const Ogre::Exception&) {
    return answer(m, 5, NIL);
  }
  return answer(m, 5, ITOO(1));
}

// ---- distortion meshes and the stereo window ---------------------------------------------

int QV7BufferSetStereoMeshUvParams(Mmachine* m)
{
  SWindow* w = bufferOf(m, 5);
  if (!w) return answer(m, 5, NIL);
  Ogre::Vector2 p[4];
  // As with the time-warp matrices, one nil pair refuses the whole call and the window keeps its
  // earlier parameters.
  for (int i = 0; i < 4; i++) {
    const int32_t pair = arg(m, 5, 1 + i);
    if (pair == NIL) return answer(m, 5, NIL);
    p[i] = vector2Of(m, pair);
  }
  try {
    w->SetStereoMeshUVConfig(p[0], p[1], p[2], p[3]);
  } catch (const Ogre::Exception&) {
    return answer(m, 5, NIL);
  }
  return answer(m, 5, ITOO(1));
}

int QV7BufferSetStereoMeshTextureSize(Mmachine* m)
{
  SWindow* w = bufferOf(m, 3);
  const int32_t first = arg(m, 3, 1), second = arg(m, 3, 2);
  // The guard comes last, so a call refused for a nil argument logs no line even inside a frame.
  if (!w || first == NIL || second == NIL || refusedInFrame("QV7BufferSetStereoMeshTextureSize"))
    return answer(m, 3, NIL);
  try {
    w->SetStereoMeshRttSize(sizeOf(m, first), sizeOf(m, second));
  } catch (const Ogre::Exception&) {
  }
  // Reached after an exception as well: the size is marked dirty and the answer is 1 in both
  // cases.
  w->SetSizeDirty();
  return answer(m, 3, ITOO(1));
}

// Stack: buffer, [left top], [width height], monitor, enable (top).
int QV7BufferSetStereoWindow(Mmachine* m)
{
  SWindow* w = bufferOf(m, 5);
  if (!w || refusedInFrame("QV7BufferSetStereoWindow")) return answer(m, 5, NIL);
  const int32_t position = arg(m, 5, 1), size = arg(m, 5, 2);
  bool asked = false;
  try {
    // Nil arguments have defaults: position 0, 0, size 1280 by 1024 and monitor 0. With a nil
    // position and size [1920 1080], the window is asked for 1920 by 1080 at the origin.
    asked = w->SetStereoWindow(position == NIL ? Size{0, 0} : sizeOf(m, position),
                               size == NIL ? Size{1280, 1024} : sizeOf(m, size), intOf(arg(m, 5, 3), 0),
                               flagOf(arg(m, 5, 4)));
  } catch (const Ogre::Exception&) {
    return answer(m, 5, NIL);
  }
  // Nil here can also mean that the window returned false, not only that an exception was caught.
  return answer(m, 5, asked ? ITOO(1) : NIL);
}

// A mesh [vertices indices], each vertex [[x y z] uvs a b]: the five lists
// the manager takes. Nil elements of any list, vertices without a position
// and the index -1 are left out; the per-vertex lists stay parallel.
struct MeshLists {
  // positions, uvs, a and b share one numbering: entry i of each belongs to the same vertex.
  // indices has a length of its own.
  std::vector<Ogre::Vector3> positions;
  std::vector<std::vector<Ogre::Vector2>> uvs;
  std::vector<float> a, b;
  std::vector<unsigned> indices;
};
// Walks two linked lists, the vertices in field 0 of the mesh and the indices in field 1. In each
// cell, field 0 is the element and field 1 the next cell; nil ends the list.
MeshLists meshOf(Mmachine* m, int32_t mesh)
{
  MeshLists out;
  for (int32_t cell = field(m, mesh, 0); cell != NIL; cell = field(m, cell, 1)) {
    const int32_t vertex = field(m, cell, 0);
    const int32_t position = field(m, vertex, 0);
    // Also catches a nil vertex, whose position reads as nil. The test comes before the first
    // push, so a skipped vertex adds to none of the four lists.
    if (position == NIL) continue;
    out.positions.emplace_back(floatOf(field(m, position, 0)), floatOf(field(m, position, 1)),
                               floatOf(field(m, position, 2)));
    std::vector<Ogre::Vector2> uvs;
    for (int32_t uv = field(m, vertex, 1); uv != NIL; uv = field(m, uv, 1)) {
      const int32_t pair = field(m, uv, 0);
      if (pair != NIL) uvs.push_back(vector2Of(m, pair));
    }
    // Pushed even when empty: a vertex without texture coordinates still needs its entry, or the
    // later ones would shift against positions.
    out.uvs.push_back(std::move(uvs));
    out.a.push_back(floatOf(field(m, vertex, 2)));
    out.b.push_back(floatOf(field(m, vertex, 3)));
  }
  for (int32_t cell = field(m, mesh, 1); cell != NIL; cell = field(m, cell, 1)) {
    const int32_t index = field(m, cell, 0);
    // The list 0 1 2 -1 2 3 comes out as 0 1 2 2 3.
    if (index != NIL && OTOI(index) != -1) out.indices.push_back(static_cast<unsigned>(OTOI(index)));
  }
  return out;
}

int QV7BufferSetStereoMeshes(Mmachine* m)
{
  SWindow* w = bufferOf(m, 3);
  const int32_t leftMesh = arg(m, 3, 1), rightMesh = arg(m, 3, 2);
  if (!w || leftMesh == NIL || rightMesh == NIL) return answer(m, 3, NIL);
  // Both meshes are copied out of the VM's memory before the window sees either of them.
  MeshLists left = meshOf(m, leftMesh), right = meshOf(m, rightMesh);
  try {
    // Left is set before right. If the right one throws, the native answers nil although the left
    // mesh has already been handed over.
    w->SetStereoMeshLeft(left.positions, left.uvs, left.a, left.b, left.indices);
    w->SetStereoMeshRight(right.positions, right.uvs, right.a, right.b, right.indices);
  } catch (const Ogre::Exception& e) {
    QV7ww.MMechostr(2, "QV7BufferSetStereoMeshes : Could not craete mesh > %s", e.getDescription().c_str());
    return answer(m, 3, NIL);
  }
  return answer(m, 3, ITOO(1));
}

// An ObjPtr: a one-word value block whose word refers to a two-word raw
// block holding the 64-bit identifier. Pushed on top; the allocation's
// code when it fails.
int pushObjPtr(Mmachine* m, uint64_t id)
{
  // Two 32-bit words hold the eight bytes of id.
  const int32_t raw = QV7ww.MMmalloc(m, 2, MM_RAW);
  if (raw < 0) return raw;
  // The address from MMstart is used at once, before another allocation is made.
  std::memcpy(QV7ww.MMstart(m, raw), &id, sizeof id);
  // On the stack the raw block stays reachable during the second allocation.
  if (QV7ww.MMpush(m, PTOO(raw)) < 0) return -1;
  const int32_t holder = QV7ww.MMmalloc(m, 1, MM_VALUES);
  if (holder < 0) return holder;
  // Reads the reference back from the top of the stack, then the next line overwrites that word
  // with the holder. One word is added in total. A failure after the first push leaves that word
  // behind for the caller to unwind.
  QV7ww.MMstore(m, holder, 0, QV7ww.MMget(m, 0));
  QV7ww.MMset(m, 0, PTOO(holder));
  return 0;
}

// Answers [left right flag]. Under OpenGL that is the two texture identifiers and 0; under
// Direct3D 11 both identifiers are 0 and the flag is 1; with another render system all three are
// 0.
int QV7BufferGetStereoTextures(Mmachine* m)
{
  SWindow* w = bufferOf(m, 1);
  if (!w) return answer(m, 1, NIL);
  const std::pair<uint64_t, uint64_t> ids = w->GetStereoTextures();
  // kivoRoot needs no test here, since bufferOf gives a window only when there is a root.
  const bool gl = kivoRoot->GetRenderSystem() == QV7::SRoot::QV7_OPENGL;
  const int32_t entry = QV7ww.MMgetPP(m);
  int rc = pushObjPtr(m, gl ? ids.first : 0);
  if (rc >= 0) rc = pushObjPtr(m, gl ? ids.second : 0);
  if (rc >= 0) rc = QV7ww.MMpush(m, ITOO(kivoRoot->GetRenderSystem() == QV7::SRoot::QV7_DIRECTX11 ? 1 : 0));
  if (rc >= 0 && !makeTuple(m, 3)) rc = -1;
  // Unwinds as answerBuilt does, but returns the code of the step that failed instead of a fixed
  // -1.
  if (rc < 0) {
    QV7ww.MMsetPP(m, entry);
    answer(m, 1, NIL);
    return rc;
  }
  return answerBuilt(m, 1, entry, true);
}

int QV7BufferGetStereoViewportSize(Mmachine* m)
{
  SWindow* w = bufferOf(m, 1);
  if (!w) return answer(m, 1, NIL);
  const std::pair<Size, Size> sizes = w->GetStereoViewportSize();
  const int32_t entry = QV7ww.MMgetPP(m);
  // Each pair is folded as soon as its two numbers are pushed, and the last makeTuple joins the
  // two pairs. Two viewports of 960 by 1080 give [[960 1080] [960 1080]]. The first failing step
  // ends the chain with false.
  const bool built = QV7ww.MMpush(m, ITOO(sizes.first.first)) >= 0 &&
                     QV7ww.MMpush(m, ITOO(sizes.first.second)) >= 0 && makeTuple(m, 2) &&
                     QV7ww.MMpush(m, ITOO(sizes.second.first)) >= 0 &&
                     QV7ww.MMpush(m, ITOO(sizes.second.second)) >= 0 && makeTuple(m, 2) && makeTuple(m, 2);
  return answerBuilt(m, 1, entry, built);
}

const std::map<std::string, NativeFunction>& natives()
{
  // Built once, at the first lookup, and constant from then on. A native can be found by name only
  // if it has an entry here.
  static const std::map<std::string, NativeFunction> table = {
      {"QV7BufferSetStereoVision", QV7BufferSetStereoVision},
      {"QV7BufferGetStereoVisionProperties", QV7BufferGetStereoVisionProperties},
      {"QV7BufferGetStereoMode", QV7BufferGetStereoMode},
      {"QV7BufferSetStereoMode", QV7BufferSetStereoMode},
      {"QV7BufferGetStereoEyeSpacing", QV7BufferGetStereoEyeSpacing},
      {"QV7BufferSetStereoEyeSpacing", QV7BufferSetStereoEyeSpacing},
      {"QV7BufferSetStereoRotateView", QV7BufferSetStereoRotateView},
      {"QV7BufferGetStereoRotateView", QV7BufferGetStereoRotateView},
      {"QV7BufferSetStereoProjectionCenterOffset", QV7BufferSetStereoProjectionCenterOffset},
      {"QV7BufferSetStereoAspectRatio", QV7BufferSetStereoAspectRatio},
      {"QV7BufferSetStereoFOVy", QV7BufferSetStereoFOVy},
      {"QV7BufferSetStereoDistortion", QV7BufferSetStereoDistortion},
      {"QV7BufferSetStereoChromAbCorrection", QV7BufferSetStereoChromAbCorrection},
      {"QV7BufferSetStereoProjectionMatrix", QV7BufferSetStereoProjectionMatrix},
      {"QV7BufferGetStereoProjectionMatrix", QV7BufferGetStereoProjectionMatrix},
      {"QV7BufferGetStereoCustomProjection", QV7BufferGetStereoCustomProjection},
      {"QV7BufferSetStereoTimeWarpMatrix", QV7BufferSetStereoTimeWarpMatrix},
      {"QV7BufferSetStereoMeshUvParams", QV7BufferSetStereoMeshUvParams},
      {"QV7BufferSetStereoMeshTextureSize", QV7BufferSetStereoMeshTextureSize},
      {"QV7BufferSetStereoWindow", QV7BufferSetStereoWindow},
      {"QV7BufferSetStereoMeshes", QV7BufferSetStereoMeshes},
      {"QV7BufferGetStereoTextures", QV7BufferGetStereoTextures},
      {"QV7BufferGetStereoViewportSize", QV7BufferGetStereoViewportSize},
  };
  return table;
}

}  // namespace

// Null for a name not in the table, which the caller must check. name becomes a std::string for
// the search, so it must not be null itself.
NativeFunction QV7stereoNative(const char* name)
{
  const auto it = natives().find(name);
  return it == natives().end() ? nullptr : it->second;
}

// True while a render callback runs or while the root says it is rendering; either is enough to
// make the guarded setters refuse. Without a root only the callback depth counts.
bool QV7inRenderCallback()
{
  return QV7plugin.callbackDepth > 0 || (kivoRoot && kivoRoot->IsRendering());
}
