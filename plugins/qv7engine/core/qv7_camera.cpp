// Cameras: the renderer camera under the node, its clipped projection and
// the viewport back-reference.
#include "plugins/qv7engine/core/qv7_camera.h"

#include <cmath>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_viewport.h"

namespace QV7 {

namespace {
// Pi less one degree: OGRE's projection degenerates at a half turn.
constexpr float kMaxFOVy = 3.1241393f;
// Only the threshold in SetFOVy, which swaps an angle at or above it for kMaxFOVy.
constexpr float kPi = 3.1415927f;

// Gives the edge lengths of a box for the two size queries below. The null and infinite cases are
// settled first because the corners of such a box carry no extent, so subtracting them would give
// a size that means nothing.
Ogre::Vector3 boxSize(const Ogre::AxisAlignedBox& box)
{
  if (box.isNull()) return Ogre::Vector3::ZERO;
  if (box.isInfinite())
    return Ogre::Vector3(std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::infinity());
  return box.getMaximum() - box.getMinimum();
}
}  // namespace

// Sets the defaults straight on camera_, not through the setters below: no viewport shows the
// camera yet, so there is nothing to pass on. The name must be new to the scene manager, since
// OGRE throws when a camera of that name exists.
SCamera::SCamera(SScene* scene, const std::string& name) : SNode(scene, name, SO_CAMERA)
{
  Ogre::SceneManager* sm = scene->GetOgreScenePointer();
  camera_ = sm->createCamera(name);
  camera_->setNearClipDistance(0.1f);
  camera_->setFarClipDistance(1000.0f);
  SetMovableObject(camera_);
  camera_->setAutoAspectRatio(true);
  GetOgreSceneNodePointer()->attachObject(camera_);
  camera_->_notifyManager(sm);
  camera_->setUseMinPixelSize(true);
  // The renderer leaves the last frame's counts unset until it draws.
  camera_->_notifyRenderedFaces(0);
  camera_->_notifyRenderedBatches(0);
}

// Each step that uses camera_ comes before destroyCamera: the environment and the viewport must
// let go of the pointer while the camera still lives, and the node must not keep it attached.
// Afterwards the base class is given a null movable object, so that the SNode destructor, which
// runs next, finds no dead camera.
SCamera::~SCamera()
{
  if (SEnvironment* environment = GetParentScene()->GetEnvironment()) environment->UnregisterCamera(camera_);
  if (viewport_) viewport_->SetCamera(nullptr);
  if (camera_->isAttached()) camera_->detachFromParent();
  GetParentScene()->GetOgreScenePointer()->destroyCamera(camera_);
  camera_ = nullptr;
  SetMovableObject(nullptr);
}

// Null takes the camera off its viewport. viewport_ is stored first because passParameters returns
// at once while it is null; a newly shown camera thereby publishes its projection without waiting
// for a setter.
void SCamera::SetCurrentViewPort(SViewPort* viewport)
{
  viewport_ = viewport;
  camera_->_notifyViewport(viewport ? viewport->GetOgreViewPortPointer() : nullptr);
  if (viewport) passParameters();
}

// The root's parameters are one shared set, so a camera that is not shown must leave them alone.
// Its setters still change camera_, and the values go out when SetCurrentViewPort attaches it.
void SCamera::passParameters()
{
  if (!viewport_) return;
  if (SRoot* root = SRoot::getSingletonPtr())
    root->SetProgramCameraParameter(camera_->getFOVy().valueRadians(), camera_->getNearClipDistance(),
                                    camera_->getFarClipDistance(), camera_->getFocalLength());
}

void SCamera::updateStereo()
{
  if (viewport_ && viewport_->IsStereoViewportRegistered()) viewport_->UpdateStereoCamera(camera_);
}

// The floor of 0.001 keeps the near plane in front of the eye: 0 or -5 both become 0.001.
void SCamera::SetNearClipDistance(float distance)
{
  camera_->setNearClipDistance(distance > 0.001f ? distance : 0.001f);
  passParameters();
  updateStereo();
}

// Zero and below mean 10000 here and never reach OGRE, which reads a far distance of 0 as
// infinite. Other values are held between 0.002 and 10000000, so 0.001 becomes 0.002; that floor
// lies above the near plane's floor of 0.001.
void SCamera::SetFarClipDistance(float distance)
{
  float d = distance;
  if (d <= 0)
    d = 10000.0f;
  else if (d <= 0.002f)
    d = 0.002f;
  else if (d >= 10000000.0f)
    d = 10000000.0f;
  camera_->setFarClipDistance(d);
  passParameters();
  updateStereo();
}

// Takes radians. A half turn or more is replaced, so 3.2 becomes 3.1241393, while 1.0 passes
// unchanged.
void SCamera::SetFOVy(float radians)
{
  camera_->setFOVy(Ogre::Radian(radians >= kPi ? kMaxFOVy : radians));
  passParameters();
  updateStereo();
}

// A length of zero or less is dropped and the old one stays, since OGRE throws on it.
void SCamera::SetFocalLength(float length)
{
  if (length > 0) {
    camera_->setFocalLength(length);
    passParameters();
  }
  updateStereo();
}

void SCamera::SetLODbias(float bias)
{
  if (bias <= 0) return;
  camera_->setLodBias(bias);
  updateStereo();
}

// The automatic ratio goes off first: with it on, _updateDimensions would compute the ratio from
// the viewport's size again and overwrite the one set here.
void SCamera::SetAspectRatio(float ratio)
{
  camera_->setAutoAspectRatio(false);
  camera_->setAspectRatio(ratio);
  if (Ogre::Viewport* v = camera_->getViewport()) v->_updateDimensions();
  updateStereo();
}

// Updating the viewport's dimensions makes OGRE apply the automatic ratio at once, not at the next
// resize.
void SCamera::SetAutoAspectRatio(bool on)
{
  camera_->setAutoAspectRatio(on);
  if (Ogre::Viewport* v = camera_->getViewport()) v->_updateDimensions();
  updateStereo();
}

void SCamera::SetFrustumOffset(float horizontal, float vertical)
{
  camera_->setFrustumOffset(horizontal, vertical);
}

// The renderer bounds the frustum of a custom projection by the inverse of
// the matrix at two corners of the clip square. A matrix without an inverse
// gives bounds of NaN there, and the renderer's check of its box then ends
// the process (infinite bounds pass it); such a matrix is refused and the
// camera keeps its projection.
static bool boundsFrustum(const Ogre::Matrix4& matrix)
{
  // An overflowing determinant is refused along with zero, before the inverse divides by it. The
  // corner test is still needed after this, because the product with a Vector3 divides by w, which
  // can be 0 even for an invertible matrix.
  const Ogre::Real determinant = matrix.determinant();
  if (!std::isfinite(determinant) || determinant == 0) return false;
  const Ogre::Matrix4 inverse = matrix.inverse();
  for (const Ogre::Vector3& corner : {Ogre::Vector3(-0.5f, 0.5f, 0.0f), Ogre::Vector3(0.5f, -0.5f, 0.0f)}) {
    const Ogre::Vector3 p = inverse * corner;
    if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) return false;
  }
  return true;
}

// The check precedes any change, so a throw leaves camera and stereo copy as they were. Switching
// off skips it, whatever the matrix holds.
void SCamera::SetCustomProjectionMatrix(bool enable, const Ogre::Matrix4& matrix)
{
  if (enable && !boundsFrustum(matrix))
    throw SExceptionInvalidParameters("the matrix bounds no frustum", "SCamera::SetCustomProjectionMatrix", __FILE__,
                                      __LINE__, false);
  camera_->setCustomProjectionMatrix(enable, matrix);
  if (viewport_ && viewport_->IsStereoViewportRegistered()) viewport_->UpdateStereoCameraMatrix(camera_);
}

void SCamera::SetProjectionType(Ogre::ProjectionType type)
{
  camera_->setProjectionType(type);
  updateStereo();
}

void SCamera::SetOrthoWindow(const std::pair<float, float>& size)
{
  camera_->setOrthoWindowWidth(size.first);
  camera_->setOrthoWindowHeight(size.second);
}

std::pair<float, float> SCamera::GetOrthoWindow() const
{
  return {camera_->getOrthoWindowWidth(), camera_->getOrthoWindowHeight()};
}

// View, then projection, then the divide by w: a point inside the frustum lands between -1 and 1
// on both axes, with (0, 0) in the middle and y upwards. These are not pixels. A point in the
// eye's plane has w = 0 under a perspective projection and gives no finite result.
Ogre::Vector2 SCamera::ToScreenSpace(const Ogre::Vector3& world) const
{
  const Ogre::Vector4 p = camera_->getProjectionMatrix() * (camera_->getViewMatrix() * Ogre::Vector4(world.x, world.y, world.z, 1));
  return Ogre::Vector2(p.x / p.w, p.y / p.w);
}

// The renderer camera looks along -Z: points behind it or in its plane
// face it.
bool SCamera::IsFacingPoint(const Ogre::Vector3& world)
{
  const Ogre::Vector3 z = GetGlobalOrientation().zAxis();
  return z.dotProduct(world) - z.dotProduct(GetGlobalPosition()) >= 0;
}

Ogre::Vector3 SCamera::GetBoundingBoxSize(bool includeChildren)
{
  if (includeChildren) return GetSonsBoundingBox();
  return boxSize(camera_->getBoundingBox());
}

Ogre::Vector3 SCamera::GetWorldBoundingBoxSize(bool includeChildren)
{
  if (includeChildren) return GetSonsWorldBoundingBox();
  // The argument true makes OGRE derive the box from the node's present transform instead of
  // returning the cached one.
  return boxSize(camera_->getWorldBoundingBox(true));
}

}  // namespace QV7
