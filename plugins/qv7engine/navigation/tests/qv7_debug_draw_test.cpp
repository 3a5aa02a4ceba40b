// The builder's debug drawing: its objects, their vertices and colours, the
// material, the path line and the removal of a tile's drawing.
#include <gtest/gtest.h>

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"
#include "plugins/qv7engine/navigation/tests/qv7_navigation_fixture.h"

namespace {

// The colours of a manual object's first section, one per vertex.
std::vector<Ogre::ColourValue> coloursOf(Ogre::ManualObject* mo)
{
  std::vector<Ogre::ColourValue> out;
  const Ogre::VertexData* data = mo->getSections().at(0)->getRenderOperation()->vertexData;
  const Ogre::VertexElement* e = data->vertexDeclaration->findElementBySemantic(Ogre::VES_DIFFUSE);
  Ogre::HardwareVertexBufferSharedPtr vbuf = data->vertexBufferBinding->getBuffer(e->getSource());
  auto* v = static_cast<unsigned char*>(vbuf->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
  for (size_t i = 0; i < data->vertexCount; ++i, v += vbuf->getVertexSize()) {
    Ogre::RGBA* c;
    e->baseVertexPointerToElement(v, &c);
    Ogre::ColourValue col;
    col.setAsABGR(*c);
    out.push_back(col);
  }
  vbuf->unlock();
  return out;
}

// Vertex colours are kept in 8 bits per channel, cut rather than rounded.
bool sameColour(const Ogre::ColourValue& a, const Ogre::ColourValue& b)
{
  for (int i = 0; i < 4; ++i)
    if (std::abs(a[i] - b[i]) > 1.0 / 255 + 1e-6) return false;
  return true;
}

}  // namespace

class Qv7DebugDrawTest : public Qv7NavTest {
 protected:
  std::vector<std::string> recastObjects()
  {
    std::vector<std::string> names;
    for (const auto& [name, mo] : sm_->getMovableObjects("ManualObject"))
      if (name.rfind("RecastMO", 0) == 0) names.push_back(name);
    return names;
  }
};

TEST_F(Qv7DebugDrawTest, ShowDebugDrawsOnceAndRemovesEverything)
{
  Ogre::Entity* corridor = entity("corridor.mesh");
  OgreRecast r(sm_, startingParams());
  ASSERT_TRUE(r.NavMeshBuild(std::vector<Ogre::Entity*>{corridor}));
  NavLogLines log;
  r.showDebug(true);
  r.showDebug(true);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Added navmesh part SingleNavmesh to the scene."});
  EXPECT_TRUE(sm_->hasSceneNode("RecastSN"));
  EXPECT_EQ(recastObjects().size(), 3u);
  Ogre::ManualObject* walk = sm_->getManualObject("RecastMOWalk_SingleNavmesh");
  EXPECT_EQ(walk->getParentSceneNode(), sm_->getSceneNode("RecastSN"));
  EXPECT_FALSE(walk->getCastShadows());

  const int n = r.FindPath(Ogre::Vector3(1, 0, 1), Ogre::Vector3(9, 0, 9), 0, 0);
  ASSERT_GE(n, 3);
  r.CreateRecastPathLine(0);
  const std::vector<Ogre::Vector3> drawn = OgreRecast::getManualObjectVertices(sm_->getManualObject("RecastMOPath"));
  const std::vector<Ogre::Vector3> p = r.getPath(0);
  ASSERT_EQ(drawn.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    EXPECT_FLOAT_EQ(drawn[i].x, p[i].x);
    EXPECT_FLOAT_EQ(drawn[i].y, p[i].y + 1.7f + 0.001f);
    EXPECT_FLOAT_EQ(drawn[i].z, p[i].z);
  }
  EXPECT_EQ(sm_->getManualObject("RecastMOPath")->getSections().at(0)->getRenderOperation()->operationType,
            Ogre::RenderOperation::OT_LINE_STRIP);

  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName("recastdebug", Ogre::RGN_INTERNAL);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->getTechnique(0)->getPass(0)->getLightingEnabled());
  EXPECT_EQ(m->getTechnique(0)->getPass(0)->getVertexColourTracking(), Ogre::TVC_AMBIENT);

  r.showDebug(false);
  EXPECT_TRUE(recastObjects().empty());
  EXPECT_FALSE(sm_->hasManualObject("RecastMOPath"));
  EXPECT_FALSE(sm_->hasSceneNode("RecastSN"));
  // Off: a path draws nothing.
  r.CreateRecastPathLine(0);
  EXPECT_FALSE(sm_->hasManualObject("RecastMOPath"));
}

TEST_F(Qv7DebugDrawTest, PolygonsAreFansOfTheirOwnVerticesAndEdgesAreLines)
{
  OgreRecast r(sm_, startingParams());
  const int nvp = 6;
  const unsigned short X = 0xffff;
  // Cells: a pentagon (area 63) whose first edge has a neighbour, a quad of
  // area 5 and a triangle of area 0.
  const unsigned short verts[] = {0, 0, 0, 10, 0, 0, 12, 0, 6, 5, 0, 10, 0, 0, 6,  // pentagon
                                  20, 0, 0, 30, 0, 0, 30, 0, 10, 20, 0, 10,          // quad
                                  40, 0, 0, 50, 0, 0, 45, 0, 8};                     // triangle
  const unsigned short polys[] = {0, 1, 2, 3, 4, X, 1, X, X, X, X, X,
                                  5, 6, 7, 8, X, X, X, X, X, X, X, X,
                                  9, 10, 11, X, X, X, X, X, X, X, X, X};
  const unsigned char areas[] = {63, 5, 0};
  const unsigned short regions[] = {0, 1, 2};
  const float orig[3] = {1, 2, 3};
  r.showDebug(true);  // no single mesh: nothing drawn yet
  EXPECT_TRUE(recastObjects().empty());
  NavLogLines log;
  r.CreateRecastPolyMesh("7", verts, 12, polys, 3, areas, 3, regions, nvp, 0.5f, 0.25f, orig, false);
  EXPECT_EQ(log.lines, std::vector<std::string>{"Added navmesh part 7 to the scene."});

  const std::vector<Ogre::Vector3> walk = OgreRecast::getManualObjectVertices(sm_->getManualObject("RecastMOWalk_7"));
  ASSERT_EQ(walk.size(), 3u * (5 - 2) + 3u * (3 - 2));  // the quad of area 5 left out
  auto at = [&](int v, float offset) {
    return Ogre::Vector3(1 + verts[v * 3] * 0.5f, 2 + verts[v * 3 + 1] * 0.25f + offset, 3 + verts[v * 3 + 2] * 0.5f);
  };
  const int fan[] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 9, 10, 11};
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(walk[i].positionEquals(at(fan[i], 0.001f), 1e-5f)) << i;
  const std::vector<Ogre::ColourValue> cols = coloursOf(sm_->getManualObject("RecastMOWalk_7"));
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(sameColour(cols[i], Ogre::ColourValue(0, 0.175f, 0, 1))) << i;   // area 63
  for (int i = 9; i < 12; ++i) EXPECT_TRUE(sameColour(cols[i], Ogre::ColourValue(0, 0.7f, 0, 1))) << i;   // area 0

  const std::vector<Ogre::Vector3> linked =
      OgreRecast::getManualObjectVertices(sm_->getManualObject("RecastMONeighbour_7"));
  ASSERT_EQ(linked.size(), 2u);
  EXPECT_TRUE(linked[0].positionEquals(at(0, 0.002f), 1e-5f));
  EXPECT_TRUE(linked[1].positionEquals(at(1, 0.002f), 1e-5f));
  EXPECT_TRUE(sameColour(coloursOf(sm_->getManualObject("RecastMONeighbour_7"))[0], Ogre::ColourValue(0.9f, 0.9f, 0.9f, 1)));
  const std::vector<Ogre::Vector3> outer = OgreRecast::getManualObjectVertices(sm_->getManualObject("RecastMOBoundary_7"));
  ASSERT_EQ(outer.size(), 2u * (4 + 4 + 3));  // the quad's edges too
  EXPECT_TRUE(outer[6].positionEquals(at(4, 0.002f), 1e-5f));  // the pentagon's last edge closes at vertex 0
  EXPECT_TRUE(outer[7].positionEquals(at(0, 0.002f), 1e-5f));
  EXPECT_TRUE(sameColour(coloursOf(sm_->getManualObject("RecastMOBoundary_7"))[0], Ogre::ColourValue(0, 0, 0, 1)));

  NavLogLines none;
  r.CreateRecastPolyMesh("8", verts, 12, polys, 0, areas, 3, regions, nvp, 0.5f, 0.25f, orig, false);
  EXPECT_EQ(none.lines, std::vector<std::string>{"Added navmesh part 8 to the scene."});
  EXPECT_FALSE(sm_->hasManualObject("RecastMOWalk_8"));

  NavLogLines removal;
  r.removeDrawnNavmesh(12345);
  EXPECT_EQ(removal.lines, std::vector<std::string>{"Removing tile: RecastMOWalk_12345"});
  EXPECT_EQ(recastObjects().size(), 3u);
  r.removeDrawnNavmesh(7);
  EXPECT_TRUE(recastObjects().empty());
}
