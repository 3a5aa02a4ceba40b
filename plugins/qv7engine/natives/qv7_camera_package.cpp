// The camera package's table: 35 natives in their fixed order. The
// misspelt focal-length names are second names of the same natives.
#include <array>
#include <string>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/natives/qv7_camera_natives.h"

namespace {

// Registers the camera natives with the VM. kRows fixes each native's name, argument count and
// script type, while the lookups of the node and projection groups supply the code behind the
// names. On first use cameraRows joins both into one table, sending names through sharedName so
// that either spelling reaches the same function, and KIVOloadCamera hands that table to the
// package registration.
#define MATRIX "[[F F F F] [F F F F] [F F F F] [F F F F]]"
// The count is the number of types inside the outer brackets, a tuple counting as one:
// QV7CameraLookAt takes an object and [F F F], so 2. MATRIX has to be a string literal because it
// is joined to its neighbours at compile time. A row too many fails to compile, but a row too few
// leaves an empty one at the end.
constexpr std::array<QV7packageRow, QV7_CAMERA_ROWS> kRows = {{
    {"QV7CameraCreate", 2, "fun [QV7_SCENE S] QV7_OBJECT", 0},
    {"QV7CameraLookAt", 2, "fun [QV7_OBJECT [F F F]] I", 0},
    {"QV7CameraGetDirection", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7CameraGetDerivedDirection", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7CameraGetDerivedUp", 1, "fun [QV7_OBJECT] [F F F]", 0},
    {"QV7CameraSetViewport", 2, "fun [QV7_VIEWPORT QV7_OBJECT] I", 0},
    {"QV7CameraSetFocalLenght", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7CameraSetFocalLength", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7CameraGetFocalLenght", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7CameraGetFocalLength", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7CameraSetFOVy", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7CameraGetFOVy", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7CameraSetLODbias", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7CameraGetLODbias", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7CameraSetAspectRatio", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7CameraGetAspectRatio", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7CameraSetAutoAspectRatio", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7CameraSetFrustumOffset", 3, "fun [QV7_OBJECT F F] I", 0},
    {"QV7CameraGetFrustumOffset", 1, "fun [QV7_OBJECT] [F F]", 0},
    {"QV7CameraSetPolygonMode", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7CameraGetPolygonMode", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7CameraSetNearClipDistance", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7CameraGetNearClipDistance", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7CameraSetFarClipDistance", 2, "fun [QV7_OBJECT F] I", 0},
    {"QV7CameraGetFarClipDistance", 1, "fun [QV7_OBJECT] F", 0},
    {"QV7CameraGetViewport", 1, "fun [QV7_OBJECT] QV7_VIEWPORT", 0},
    {"QV7CameraGetNumRenderedFaces", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7CameraSetProjectionType", 2, "fun [QV7_OBJECT I] I", 0},
    {"QV7CameraGetProjectionType", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7CameraSetOrthoWindow", 3, "fun [QV7_OBJECT F F] I", 0},
    {"QV7CameraGetOrthoWindow", 1, "fun [QV7_OBJECT] [F F]", 0},
    {"QV7CameraSetProjectionMatrix", 2, "fun [QV7_OBJECT " MATRIX "] I", 0},
    {"QV7CameraGetProjectionMatrix", 1, "fun [QV7_OBJECT] " MATRIX, 0},
    {"QV7CameraGetTriangleCount", 1, "fun [QV7_OBJECT] I", 0},
    {"QV7CameraGetBatchCount", 1, "fun [QV7_OBJECT] I", 0},
}};
#undef MATRIX

// The second names and the natives they share.
const char* sharedName(const char* name)
{
  // The copy makes == compare text, not addresses. What is returned is a literal or the caller's
  // own pointer, so nothing refers to n once it is gone.
  const std::string n = name;
  if (n == "QV7CameraSetFocalLenght") return "QV7CameraSetFocalLength";
  if (n == "QV7CameraGetFocalLenght") return "QV7CameraGetFocalLength";
  return name;
}

const std::array<NativeDefinition, QV7_CAMERA_ROWS>& cameraRows()
{
  static const std::array<NativeDefinition, QV7_CAMERA_ROWS> rows = QV7packageTable<kRows>([](const char* name) {
    const char* own = sharedName(name);
    // The projection group's map holds only the correct spelling, so QV7CameraSetFocalLenght finds
    // its setter through own, not through name.
    const NativeFunction built = QV7cameraNodeNative(own);
    return built ? built : QV7cameraProjectionNative(own);
  });
  return rows;
}

}  // namespace

int KIVOloadCamera(Mmachine* m, CBmachine*)
{
  // The table is static, so the pointer from data() stays valid after this call returns.
  const std::array<NativeDefinition, QV7_CAMERA_ROWS>& rows = cameraRows();
  return QV7ww.PKhardpak2(m, "QV7Camera.pkg", QV7_CAMERA_ROWS, rows.data());
}
