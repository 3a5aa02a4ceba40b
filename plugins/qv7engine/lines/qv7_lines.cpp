// Lines: the point list, its geometry and the two shared materials.
#include "plugins/qv7engine/lines/qv7_lines.h"

#include <OgreCamera.h>
#include <OgreHardwareBufferManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRenderQueue.h>
#include <OgreResourceGroupManager.h>
#include <OgreTechnique.h>

#include <algorithm>

#include "plugins/qv7engine/core/qv7_exception.h"

namespace QV7 {

namespace {
// Turns a list of points into a vertex buffer that the renderer draws as separate segments.
// Editing the points just drops the vertex count to zero, so a batch of edits costs one rebuild,
// made when Draw is called next. Colour takes another path, as a custom parameter, and needs no
// rebuild. The constructor sees to it that the two shared materials exist before it picks one.
constexpr const char* kGroup = "QV7/Internal";
constexpr const char* kOutOfBound = "Index out of bound, no such point!";

bool materialExists(const char* name)
{
  return Ogre::MaterialManager::getSingleton().resourceExists(name, kGroup);
}

void makeMaterial(const char* name, bool noDepth)
{
  // Creating a name twice in a group is an error in Ogre, so an existing material is kept and a
  // call remakes just what is missing.
  if (materialExists(name)) return;
  Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().create(name, kGroup);
  material->setReceiveShadows(false);
  Ogre::Technique* technique = material->getTechnique(0);
  technique->setLightingEnabled(true);
  Ogre::Pass* pass = technique->getPass(0);
  pass->setVertexProgram("QV7/VS/LINECUSTOMCOLOR");
  pass->setFragmentProgram("QV7/FP/LINECUSTOMCOLOR");
  if (noDepth) technique->setDepthFunction(Ogre::CMPF_ALWAYS_PASS);
}
}  // namespace

const char* const SLines::kMaterial = "QV7/Internal/LineAuto";
const char* const SLines::kMaterialNoDepth = "QV7/Internal/LineAutoNoDepth";
bool SLines::_material_created = false;

// The flag alone would leave a renderer started again in the same process
// without them: what is missing is made again.
void SLines::createMaterials()
{
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  if (!groups.resourceGroupExists(kGroup)) groups.createResourceGroup(kGroup, true);
  if (_material_created && materialExists(kMaterial) && materialExists(kMaterialNoDepth)) return;
  makeMaterial(kMaterial, false);
  makeMaterial(kMaterialNoDepth, true);
  _material_created = true;
}

SLines::SLines(const Ogre::ColourValue& colour, bool dashed, bool noDepth) : colour_(colour), dashed_(dashed)
{
  createMaterials();
  // Owned by this object and deleted in the destructor; the zero count leaves nothing to render
  // until Draw succeeds.
  mRenderOp.vertexData = new Ogre::VertexData();
  mRenderOp.vertexData->vertexCount = 0;
  mRenderOp.indexData = nullptr;
  mRenderOp.useIndexes = false;
  mRenderOp.operationType = Ogre::RenderOperation::OT_LINE_LIST;
  setCastShadows(false);
  // Drawn after the scene's solids, which would otherwise cover it again.
  if (noDepth) setRenderQueueGroup(Ogre::RENDER_QUEUE_9);
  setMaterial(Ogre::MaterialManager::getSingleton().getByName(noDepth ? kMaterialNoDepth : kMaterial, kGroup));
  setCustomParameter(0, Ogre::Vector4(colour.r, colour.g, colour.b, colour.a));
}

SLines::~SLines()
{
  // Must come before the delete: ClearDraw writes the vertex count through vertexData.
  Clear();
  delete mRenderOp.vertexData;
  mRenderOp.vertexData = nullptr;
  points_.clear();
  points_.shrink_to_fit();
}

void SLines::AddPoint(const Ogre::Vector3& p)
{
  points_.push_back(p);
  ClearDraw();
}

// With three points, index 0 inserts at position 1, indexes 2 and 3 both append, and 4 throws
// before anything changes. The check also keeps index + 1 from wrapping.
void SLines::AddPoint(uint64_t index, const Ogre::Vector3& p)
{
  if (index > points_.size()) QV7_THROW(SExceptionOutOfBound, kOutOfBound, "SLines::AddPoint");
  ClearDraw();
  if (index + 1 < points_.size())
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(index + 1), p);
  else
    points_.push_back(p);
}

// Both points join the one list, so a solid line also gains a segment from its former last point
// to the new start. In a dashed line they pair with each other only if the count was even before.
void SLines::AddLine(const Ogre::Vector3& from, const Ogre::Vector3& to)
{
  ClearDraw();
  points_.push_back(from);
  points_.push_back(to);
}

void SLines::AddLine(float fx, float fy, float fz, float tx, float ty, float tz)
{
  AddLine(Ogre::Vector3(fx, fy, fz), Ogre::Vector3(tx, ty, tz));
}

// The reference points into the list, so adding or removing points can invalidate it.
const Ogre::Vector3& SLines::GetPoint(uint64_t index) const
{
  if (index >= points_.size()) QV7_THROW(SExceptionOutOfBound, kOutOfBound, "SLines::GetPoint");
  return points_[index];
}

void SLines::SetPoint(uint64_t index, const Ogre::Vector3& p)
{
  if (index >= points_.size()) QV7_THROW(SExceptionOutOfBound, kOutOfBound, "SLines::SetPoint");
  ClearDraw();
  points_[index] = p;
}

void SLines::RemovePoint(uint64_t index)
{
  if (index >= points_.size()) QV7_THROW(SExceptionOutOfBound, kOutOfBound, "SLines::RemovePoint");
  ClearDraw();
  // Later points move down by one, which changes dashed pairing: a, b, c, d without b pairs a with
  // c and leaves d alone.
  points_.erase(points_.begin() + static_cast<std::ptrdiff_t>(index));
}

void SLines::Clear()
{
  points_.clear();
  ClearDraw();
}

void SLines::ClearDraw()
{
  if (!drawn_) return;
  drawn_ = false;
  mRenderOp.vertexData->vertexCount = 0;
}

// Dashed: one position per point, paired by the line list. Solid: every
// inner point twice, each vertex a position and a (0, 0) coordinate.
void SLines::Draw()
{
  // A drawn line is left as it is, so a changed dashed flag shows only once the geometry has been
  // cleared and drawn again.
  if (drawn_) return;
  const size_t n = points_.size();
  if (dashed_ ? n < 1 : n < 2) return;
  // Five points give five dashed vertices, two segments with the last point unpaired, or 2 * 5 - 2
  // = 8 solid vertices, four segments.
  const size_t count = dashed_ ? n : 2 * n - 2;

  Ogre::VertexDeclaration* decl = mRenderOp.vertexData->vertexDeclaration;
  decl->removeAllElements();
  decl->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
  // The offset 12 skips the three position floats. The writes below must keep to this layout:
  // three floats a vertex when dashed, five when solid.
  if (!dashed_) decl->addElement(0, 12, Ogre::VET_FLOAT2, Ogre::VES_TEXTURE_COORDINATES);
  const size_t size = decl->getVertexSize(0);
  Ogre::HardwareVertexBufferSharedPtr buffer = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
      size, count, Ogre::HardwareBuffer::HBU_DYNAMIC, false);
  mRenderOp.vertexData->vertexBufferBinding->setBinding(0, buffer);

  auto* out = static_cast<float*>(buffer->lock(Ogre::HardwareBuffer::HBL_DISCARD));
  if (dashed_) {
    for (const Ogre::Vector3& p : points_) {
      *out++ = p.x;
      *out++ = p.y;
      *out++ = p.z;
    }
  } else {
    auto put = [&out](const Ogre::Vector3& p) {
      *out++ = p.x;
      *out++ = p.y;
      *out++ = p.z;
      *out++ = 0;
      *out++ = 0;
    };
    put(points_[0]);
    for (size_t i = 1; i + 1 < n; i++) {
      put(points_[i]);
      put(points_[i]);
    }
    put(points_[n - 1]);
  }
  buffer->unlock();
  mRenderOp.vertexData->vertexStart = 0;
  mRenderOp.vertexData->vertexCount = count;
  mBox.setInfinite();
  drawn_ = true;
}

void SLines::SetColour(const Ogre::ColourValue& colour)
{
  colour_ = colour;
  // Kept in step with colour_, which GetColour returns; the renderer reads the parameter.
  setCustomParameter(0, Ogre::Vector4(colour.r, colour.g, colour.b, colour.a));
}

Ogre::Real SLines::getBoundingRadius() const
{
  // Comparing squares needs a single root: corner lengths 3 and 5 give the root of 25, which is 5.
  return Ogre::Math::Sqrt(std::max(mBox.getMinimum().squaredLength(), mBox.getMaximum().squaredLength()));
}

Ogre::Real SLines::getSquaredViewDepth(const Ogre::Camera* camera) const
{
  const Ogre::Vector3 centre = mBox.getMinimum() + (mBox.getMaximum() - mBox.getMinimum()) * 0.5f;
  return camera->getDerivedPosition().squaredDistance(centre);
}

}  // namespace QV7
