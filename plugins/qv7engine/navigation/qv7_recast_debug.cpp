// The builder's and the input geometry's debug drawings.
#include <OgreMaterialManager.h>
#include <OgreMath.h>
#include <OgrePass.h>
#include <OgreResourceGroupManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include "plugins/qv7engine/navigation/qv7_input_geom.h"
#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"

namespace {

const char* const kMaterial = "recastdebug";
// Serves two purposes in a polygon's index array: it ends the vertex list of a polygon that has
// fewer than nvp corners, and it marks an edge that has no neighbour.
const unsigned short kNone = 0xffff;

// Detaches each object from its node before destroying it, so that no scene node keeps a pointer
// to freed memory. Clearing the map afterwards drops the dangling pointers and frees the names for
// the next drawing. An empty map is left as it is.
void destroyAll(Ogre::SceneManager* sm, std::unordered_map<std::string, Ogre::ManualObject*>& map)
{
  for (auto& [name, mo] : map) {
    if (mo->getParentSceneNode()) mo->getParentSceneNode()->detachObject(mo);
    sm->destroyManualObject(mo);
  }
  map.clear();
}

}  // namespace

// Looked up by name first, so it can be called before each drawing and creates the material once.
// InputGeom calls it without an OgreRecast object, so it must not depend on instance state.
void OgreRecast::ensureDebugMaterial()
{
  Ogre::MaterialManager& mm = Ogre::MaterialManager::getSingleton();
  if (mm.getByName(kMaterial, Ogre::RGN_INTERNAL)) return;
  Ogre::MaterialPtr m = mm.create(kMaterial, Ogre::RGN_INTERNAL);
  Ogre::Pass* pass = m->getTechnique(0)->getPass(0);
  // The drawings carry no normals, so lighting has to be off for their vertex colours to show as
  // written.
  pass->setLightingEnabled(false);
  pass->setVertexColourTracking(Ogre::TVC_AMBIENT);
}

void OgreRecast::debugNode()
{
  // Made on first use and shared by the tile and path drawings. showDebug(false) resets the
  // pointer to null, which is what lets this line build the node again later.
  if (!m_pRecastSN) m_pRecastSN = m_pSceneMgr->getRootSceneNode()->createChildSceneNode("RecastSN");
}

// Acts on a change of state and returns at once on a repeated value. Switching on draws the
// current polygon mesh but no path; a path line appears with the next CreateRecastPathLine call.
// Switching off removes the drawings first and their shared node last.
void OgreRecast::showDebug(bool on)
{
  if (on == m_debugState) return;
  if (on) {
    drawNavMesh();
  } else {
    destroyAll(m_pSceneMgr, m_pRecastMOWalkables);
    destroyAll(m_pSceneMgr, m_pRecastMONeighbours);
    destroyAll(m_pSceneMgr, m_pRecastMOBoundaries);
    if (m_pRecastMOPath) {
      if (m_pRecastSN) m_pRecastSN->detachObject("RecastMOPath");
      m_pSceneMgr->destroyManualObject(m_pRecastMOPath);
      m_pRecastMOPath = nullptr;
    }
    if (m_pRecastSN) {
      m_pSceneMgr->destroySceneNode(m_pRecastSN);
      m_pRecastSN = nullptr;
    }
  }
  m_debugState = on;
}

void OgreRecast::drawNavMesh()
{
  // Without a built mesh nothing is drawn, yet showDebug still records the state as on.
  if (m_pmesh) drawPolyMesh(*m_pmesh, true);
}

void OgreRecast::drawPolyMesh(const rcPolyMesh& mesh, bool colorRegions)
{
  CreateRecastPolyMesh("SingleNavmesh", mesh.verts, mesh.nverts, mesh.polys, mesh.npolys, mesh.areas, mesh.maxpolys,
                       mesh.regs, mesh.nvp, mesh.cs, mesh.ch, mesh.bmin, colorRegions);
}

// Builds up to three manual objects for one mesh part: filled polygons, edges with a neighbour,
// and boundary edges. They are stored under the given name, which removeDrawnNavmesh later looks
// up. The name must not be in use already, because Ogre rejects a second manual object of the same
// name.
void OgreRecast::CreateRecastPolyMesh(const std::string& name, const unsigned short* verts, const int nverts,
                                      const unsigned short* polys, const int npolys, const unsigned char* areas,
                                      const int maxpolys, const unsigned short* regions, const int nvp,
                                      const float cs, const float ch, const float* orig, bool colorRegions)
{
  (void)nverts;
  ensureDebugMaterial();
  // One random colour per possible region number, so the colours differ from one draw to the next.
  // A region number past the end of this list falls back to the fixed colours below.
  std::vector<Ogre::ColourValue> regionColours;
  if (colorRegions)
    for (int i = 0; i < maxpolys; ++i)
      regionColours.emplace_back(Ogre::Math::UnitRandom(), Ogre::Math::UnitRandom(), Ogre::Math::UnitRandom(), 1);
  debugNode();
  // Turns a vertex from whole cells into world units. With an origin x of 10, a cell size of 0.3
  // and a stored x of 20, the result is 10 + 20 * 0.3 = 16. The offset lifts the drawing so that
  // it does not flicker against the ground.
  auto at = [&](unsigned short index, float offset) {
    const unsigned short* v = &verts[index * 3];
    return Ogre::Vector3(orig[0] + v[0] * cs, orig[1] + v[1] * ch + offset, orig[2] + v[2] * cs);
  };
  if (npolys > 0) {
    Ogre::ManualObject* walk = m_pSceneMgr->createManualObject("RecastMOWalk_" + name);
    walk->begin(kMaterial, Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_INTERNAL);
    Ogre::uint32 next = 0;
    for (int i = 0; i < npolys; ++i) {
      // This filter applies to the filled polygons alone; the edge loops below draw the outlines
      // of every area type.
      if (areas[i] != 0 && areas[i] != RC_WALKABLE_AREA) continue;
      // Each polygon takes 2 * nvp entries: its vertex indices, then one neighbour entry per edge.
      // With nvp = 6, polygon 2 starts at entry 24 and its neighbours at 30.
      const unsigned short* p = &polys[i * nvp * 2];
      const Ogre::ColourValue col =
          colorRegions && regions[i] < regionColours.size()
              ? regionColours[regions[i]]
              : (areas[i] == 0 ? m_navmeshGroundPolygonCol : m_navmeshOtherPolygonCol);
      // Splits the convex polygon into a fan around its first corner: corners 0, 1, 2, 3 give the
      // triangles (0, 1, 2) and (0, 2, 3). Vertices are not shared between triangles, so that quad
      // adds six vertices and six running indices.
      for (int j = 2; j < nvp && p[j] != kNone; ++j)
        for (unsigned short k : {p[0], p[j - 1], p[j]}) {
          walk->position(at(k, m_navMeshOffsetFromGround));
          walk->colour(col);
          walk->textureCoord(0.0f, 0.0f, 0.0f, 0.0f);
          walk->index(next++);
        }
    }
    walk->end();
    walk->setCastShadows(false);
    m_pRecastMOWalkables.emplace(name, walk);
    m_pRecastSN->attachObject(walk);

    // Edges with a neighbour, then the boundary.
    const std::pair<const char*, bool> kinds[] = {{"RecastMONeighbour_", true}, {"RecastMOBoundary_", false}};
    // The same walk runs twice, so that each kind of edge gets its own object, colour and map. An
    // edge shared by two polygons is met once from each side and so is drawn twice.
    for (const auto& [prefix, linked] : kinds) {
      Ogre::ManualObject* lines = m_pSceneMgr->createManualObject(prefix + name);
      lines->begin(kMaterial, Ogre::RenderOperation::OT_LINE_LIST, Ogre::RGN_INTERNAL);
      const Ogre::ColourValue& col = linked ? m_navmeshNeighbourEdgeCol : m_navmeshOuterEdgeCol;
      for (int i = 0; i < npolys; ++i) {
        const unsigned short* p = &polys[i * nvp * 2];
        for (int j = 0; j < nvp && p[j] != kNone; ++j) {
          if ((p[nvp + j] != kNone) != linked) continue;
          // The last corner joins back to the first, whether the polygon fills all nvp slots or
          // ends early. For a triangle with nvp = 6, j = 2 finds kNone in slot 3 and wraps to 0.
          const int nj = (j + 1 >= nvp || p[j + 1] == kNone) ? 0 : j + 1;
          for (unsigned short k : {p[j], p[nj]}) {
            lines->position(at(k, m_edgeOffsetFromGround));
            lines->colour(col);
            lines->textureCoord(0.0f, 0.0f, 0.0f, 0.0f);
          }
        }
      }
      lines->end();
      lines->setCastShadows(false);
      (linked ? m_pRecastMONeighbours : m_pRecastMOBoundaries).emplace(name, lines);
      m_pRecastSN->attachObject(lines);
    }
  }
  m_pLog->logMessage("Added navmesh part " + name + " to the scene.");
}

// Shows one path at a time, whatever its slot: the previous line is destroyed first, which also
// frees the fixed object name. The slot number indexes the store directly, so the caller must pass
// a valid one.
void OgreRecast::CreateRecastPathLine(int nPathSlot)
{
  if (!m_debugState) return;
  debugNode();
  if (m_pRecastMOPath) {
    m_pRecastSN->detachObject("RecastMOPath");
    m_pSceneMgr->destroyManualObject(m_pRecastMOPath);
    m_pRecastMOPath = nullptr;
  }
  ensureDebugMaterial();
  m_pRecastMOPath = m_pSceneMgr->createManualObject("RecastMOPath");
  m_pRecastMOPath->begin(kMaterial, Ogre::RenderOperation::OT_LINE_STRIP, Ogre::RGN_DEFAULT);
  const PATHDATA& slot = m_PathStore[nPathSlot];
  // MaxVertex is used as the number of points. The strip joins consecutive points, so four points
  // give three segments.
  for (int i = 0; i < slot.MaxVertex; ++i) {
    m_pRecastMOPath->position(slot.PosX[i], slot.PosY[i] + m_pathOffsetFromGround, slot.PosZ[i]);
    m_pRecastMOPath->colour(m_pathCol);
  }
  m_pRecastMOPath->end();
  m_pRecastSN->attachObject(m_pRecastMOPath);
}

// Finds a drawing by the tile reference written in decimal, so the part must have been drawn under
// that same string. A tile that was never drawn, or was empty, is skipped in each map.
void OgreRecast::removeDrawnNavmesh(unsigned int tileRef)
{
  const std::string name = std::to_string(tileRef);
  m_pLog->logMessage("Removing tile: RecastMOWalk_" + name);
  try {
    for (auto* map : {&m_pRecastMOWalkables, &m_pRecastMONeighbours, &m_pRecastMOBoundaries}) {
      auto it = map->find(name);
      if (it == map->end()) continue;
      if (it->second->getParentSceneNode()) it->second->getParentSceneNode()->detachObject(it->second);
      m_pSceneMgr->destroyManualObject(it->second);
      map->erase(it);
    }
  } catch (const Ogre::Exception&) {
    // A drawing the renderer already lost leaves nothing to remove.
  }
}

// Reads positions back from the hardware buffers, section by section. The result follows vertex
// buffer order, ignores the index buffer and stays in the object's local space.
std::vector<Ogre::Vector3> OgreRecast::getManualObjectVertices(Ogre::ManualObject* manual)
{
  std::vector<Ogre::Vector3> out;
  for (Ogre::ManualObject::ManualObjectSection* section : manual->getSections()) {
    const Ogre::VertexData* data = section->getRenderOperation()->vertexData;
    const Ogre::VertexElement* pos = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    Ogre::HardwareVertexBufferSharedPtr vbuf = data->vertexBufferBinding->getBuffer(pos->getSource());
    auto* v = static_cast<unsigned char*>(vbuf->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    // Steps by the full vertex size because colour or other elements may be interleaved with the
    // position; the element then adds its own offset within the vertex.
    for (size_t i = 0; i < data->vertexCount; ++i, v += vbuf->getVertexSize()) {
      float* p;
      pos->baseVertexPointerToElement(v, &p);
      out.emplace_back(p[0], p[1], p[2]);
    }
    vbuf->unlock();
  }
  return out;
}

void InputGeom::debugMesh(Ogre::SceneManager* sceneMgr)
{
  OgreRecast::ensureDebugMaterial();
  Ogre::ManualObject* mo = sceneMgr->createManualObject("InputGeomDebug");
  mo->begin(kMaterial, Ogre::RenderOperation::OT_TRIANGLE_LIST, Ogre::RGN_DEFAULT);
  for (int i = 0; i < ntris * 3; ++i) mo->position(verts[tris[i] * 3], verts[tris[i] * 3 + 1], verts[tris[i] * 3 + 2]);
  mo->end();
  sceneMgr->getRootSceneNode()->createChildSceneNode()->attachObject(mo);
}

// Draws the volume as a wire prism. Each side adds a bottom edge, a top edge and one upright, so a
// four-cornered volume gives 4 * 6 = 24 vertices, or 12 lines. The object is attached to the root
// node and returned, which lets the caller remove it later.
Ogre::ManualObject* InputGeom::drawConvexVolume(ConvexVolume* vol, Ogre::SceneManager* sceneMgr,
                                                Ogre::ColourValue color)
{
  OgreRecast::ensureDebugMaterial();
  Ogre::ManualObject* mo = sceneMgr->createManualObject();
  mo->begin(kMaterial, Ogre::RenderOperation::OT_LINE_LIST, Ogre::RGN_INTERNAL);
  // Takes x and z from the corner but the height from the argument, so the corner's own y has no
  // effect.
  auto put = [&](const float* p, float y) {
    mo->position(p[0], y, p[2]);
    mo->colour(color);
    mo->textureCoord(0.0f, 0.0f, 0.0f, 0.0f);
  };
  // j trails i by one and starts at the last corner, so the first pass draws the closing side.
  for (int i = 0, j = vol->nverts - 1; i < vol->nverts; j = i++) {
    const float* vi = &vol->verts[i * 3];
    const float* vj = &vol->verts[j * 3];
    put(vi, vol->hmin);
    put(vj, vol->hmin);
    put(vi, vol->hmax);
    put(vj, vol->hmax);
    put(vi, vol->hmin);
    put(vi, vol->hmax);
  }
  mo->end();
  mo->setCastShadows(false);
  sceneMgr->getRootSceneNode()->attachObject(mo);
  return mo;
}

Ogre::ManualObject* InputGeom::drawBoundingBox(Ogre::AxisAlignedBox box, Ogre::SceneManager* sceneMgr,
                                               Ogre::ColourValue color)
{
  // A temporary is enough: the manual object copies the positions, so the volume can be deleted as
  // soon as it is drawn.
  ConvexVolume* vol = new ConvexVolume(box, 0);
  Ogre::ManualObject* mo = drawConvexVolume(vol, sceneMgr, color);
  delete vol;
  return mo;
}
