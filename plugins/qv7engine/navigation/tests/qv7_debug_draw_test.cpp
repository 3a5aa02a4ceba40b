// The builder's debug drawing: its objects, their vertices and colours, the
// material, the path line and the removal of a tile's drawing.
#include <gtest/gtest.h>

#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/navigation/qv7_ogre_recast.h"
#include "plugins/qv7engine/navigation/tests/qv7_navigation_fixture.h"

namespace {

// The colours of a manual object's first section, one per vertex.
std::vector<Ogre::ColourValue> coloursOf(Ogre::ManualObject* mo)
{
  std::vector<Ogre::ColourValue> out;
  // Throws if the object has no section, so a missing drawing ends the test instead of reading a
  // null pointer.
  const Ogre::VertexData* data = mo->getSections().at(0)->getRenderOperation()->vertexData;
  const Ogre::VertexElement* e = data->vertexDeclaration->findElementBySemantic(Ogre::VES_DIFFUSE);
  Ogre::HardwareVertexBufferSharedPtr vbuf = data->vertexBufferBinding->getBuffer(e->getSource());
  // The buffer stays locked until unlock() below, so nothing may return in between.
  auto* v = static_cast<unsigned char*>(vbuf->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
  // Advances by the full vertex size, since position and colour share one buffer; the element then
  // adds its own offset within the vertex.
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
  // Cutting loses less than one step of 1/255. For example 0.175 * 255 = 44.6 is stored as 44 and
  // read back as 0.1725, a difference of 0.0025 against an allowed 0.0039.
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
    // rfind from position 0 matches only at the start of a name. The path line carries the same
    // prefix and is counted too.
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
  // One line for two calls: the second showDebug(true) finds the mesh drawn and adds nothing.
  EXPECT_EQ(log.lines, std::vector<std::string>{"Added navmesh part SingleNavmesh to the scene."});
  EXPECT_TRUE(sm_->hasSceneNode("RecastSN"));
  // Walkable faces, edges with a neighbour and outer edges are one object each.
  EXPECT_EQ(recastObjects().size(), 3u);
  Ogre::ManualObject* walk = sm_->getManualObject("RecastMOWalk_SingleNavmesh");
  EXPECT_EQ(walk->getParentSceneNode(), sm_->getSceneNode("RecastSN"));
  EXPECT_FALSE(walk->getCastShadows());

  const int n = r.FindPath(Ogre::Vector3(1, 0, 1), Ogre::Vector3(9, 0, 9), 0, 0);
  // More than two points, so the path has a bend and the comparison below covers an inner point as
  // well.
  ASSERT_GE(n, 3);
  r.CreateRecastPathLine(0);
  const std::vector<Ogre::Vector3> drawn = OgreRecast::getManualObjectVertices(sm_->getManualObject("RecastMOPath"));
  const std::vector<Ogre::Vector3> p = r.getPath(0);
  ASSERT_EQ(drawn.size(), static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    EXPECT_FLOAT_EQ(drawn[i].x, p[i].x);
    // The line is lifted by 1.7 and a further 0.001 above the path points; x and z are unchanged.
    EXPECT_FLOAT_EQ(drawn[i].y, p[i].y + 1.7f + 0.001f);
    EXPECT_FLOAT_EQ(drawn[i].z, p[i].z);
  }
  // A strip shares its inner points, which is why n path points give n vertices and not 2 * (n -
  // 1).
  EXPECT_EQ(sm_->getManualObject("RecastMOPath")->getSections().at(0)->getRenderOperation()->operationType,
            Ogre::RenderOperation::OT_LINE_STRIP);

  Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName("recastdebug", Ogre::RGN_INTERNAL);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->getTechnique(0)->getPass(0)->getLightingEnabled());
  EXPECT_EQ(m->getTechnique(0)->getPass(0)->getVertexColourTracking(), Ogre::TVC_AMBIENT);

  // Switching off removes the path line and the scene node along with the mesh objects.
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
  // Each polygon takes 2 * nvp = 12 entries: six vertex indices, then six neighbours, one for each
  // edge. X fills unused places and marks an edge without neighbour.
  const int nvp = 6;
  const unsigned short X = 0xffff;
  // Cells: a pentagon (area 63) whose first edge has a neighbour, a quad of
  // area 5 and a triangle of area 0.
  const unsigned short verts[] = {0, 0, 0, 10, 0, 0, 12, 0, 6, 5, 0, 10, 0, 0, 6,  // pentagon
                                  20, 0, 0, 30, 0, 0, 30, 0, 10, 20, 0, 10,          // quad
                                  40, 0, 0, 50, 0, 0, 45, 0, 8};                     // triangle
  // The 1 after the first six entries belongs to the edge from vertex 0 to vertex 1 and names
  // polygon 1, the quad.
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
  // A fan over n vertices has n - 2 triangles: 9 vertices for the pentagon and 3 for the triangle
  // make 12.
  ASSERT_EQ(walk.size(), 3u * (5 - 2) + 3u * (3 - 2));  // the quad of area 5 left out
  // Cells to world: origin plus index times cell size, 0.5 in x and z and 0.25 in height. Vertex
  // 2, cell (12, 0, 6), lands at x = 7, z = 6.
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
  // Edges lie at 0.002, just above the faces at 0.001, so that the faces do not cover them.
  EXPECT_TRUE(linked[0].positionEquals(at(0, 0.002f), 1e-5f));
  EXPECT_TRUE(linked[1].positionEquals(at(1, 0.002f), 1e-5f));
  EXPECT_TRUE(sameColour(coloursOf(sm_->getManualObject("RecastMONeighbour_7"))[0], Ogre::ColourValue(0.9f, 0.9f, 0.9f, 1)));
  const std::vector<Ogre::Vector3> outer = OgreRecast::getManualObjectVertices(sm_->getManualObject("RecastMOBoundary_7"));
  // Four of the pentagon's five edges are outer ones, plus four of the quad and three of the
  // triangle: 11 lines, 22 vertices.
  ASSERT_EQ(outer.size(), 2u * (4 + 4 + 3));  // the quad's edges too
  EXPECT_TRUE(outer[6].positionEquals(at(4, 0.002f), 1e-5f));  // the pentagon's last edge closes at vertex 0
  EXPECT_TRUE(outer[7].positionEquals(at(0, 0.002f), 1e-5f));
  EXPECT_TRUE(sameColour(coloursOf(sm_->getManualObject("RecastMOBoundary_7"))[0], Ogre::ColourValue(0, 0, 0, 1)));

  NavLogLines none;
  // With no polygons the part is still logged as added, but no object is created for its faces.
  r.CreateRecastPolyMesh("8", verts, 12, polys, 0, areas, 3, regions, nvp, 0.5f, 0.25f, orig, false);
  EXPECT_EQ(none.lines, std::vector<std::string>{"Added navmesh part 8 to the scene."});
  EXPECT_FALSE(sm_->hasManualObject("RecastMOWalk_8"));

  NavLogLines removal;
  r.removeDrawnNavmesh(12345);
  // An unknown tile logs its removal as well, and the three objects of part 7 stay.
  EXPECT_EQ(removal.lines, std::vector<std::string>{"Removing tile: RecastMOWalk_12345"});
  EXPECT_EQ(recastObjects().size(), 3u);
  r.removeDrawnNavmesh(7);
  EXPECT_TRUE(recastObjects().empty());
}

TEST_F(Qv7DebugDrawTest, FromAboveTheDrawnFloorCoversItsProjectedPolygons)
{
#if defined(__arm__)
  // The 32-bit ARM runs compare no rendered pictures.
  GTEST_SKIP() << "pictures are compared on x86_64 and AArch64";
#endif
  Ogre::Entity* floor = entity("floor.mesh");
  // The mesh itself is hidden, so green pixels in the picture come from the drawing alone.
  floor->setVisible(false);
  OgreRecast r(sm_, startingParams());
  ASSERT_TRUE(r.NavMeshBuild(std::vector<Ogre::Entity*>{floor}));
  r.drawPolyMesh(*r.m_pmesh, false);
  cam_->SetPosition(Ogre::Vector3(5, 14, 5));
  // An Ogre camera looks along its negative z axis; turned by -90 degrees about x it looks
  // straight down.
  cam_->SetOrientation(Ogre::Quaternion(Ogre::Degree(-90), Ogre::Vector3::UNIT_X));
  QV7::SViewPort* vp = wholeViewport();
  ASSERT_NE(vp, nullptr);
  const std::string png = shot(w_, dir_ + "/run/nav_above.png");
  runTool("convert " + png + " -depth 8 " + dir_ + "/run/nav_above.ppm");

  // The walkable triangles projected with the camera's own matrices.
  Ogre::Camera* cam = cam_->GetOgreCameraPointer();
  const Ogre::Matrix4 m = cam->getProjectionMatrix() * cam->getViewMatrix();
  Ogre::Viewport* view = vp->GetOgreViewPortPointer();
  const int W = view->getActualWidth(), H = view->getActualHeight();
  std::vector<Ogre::Vector2> px;
  for (const Ogre::Vector3& v : OgreRecast::getManualObjectVertices(sm_->getManualObject("RecastMOWalk_SingleNavmesh"))) {
    // Ogre's product of a Matrix4 and a Vector3 divides by w, so the result is already in
    // normalized device coordinates.
    const Ogre::Vector3 ndc = m * v;
    // Maps -1..1 to pixels and flips y, which points up in device coordinates and down in the
    // picture: (0, 0) becomes (W / 2, H / 2).
    px.emplace_back((ndc.x + 1) / 2 * W, (1 - ndc.y) / 2 * H);
  }
  // A point is inside a triangle when all three edge products have the same sign. Both signs are
  // accepted, so the winding does not matter, and a point on an edge counts as inside.
  auto inside = [&](double x, double y) {
    for (size_t t = 0; t + 2 < px.size(); t += 3) {
      const Ogre::Vector2 &a = px[t], &b = px[t + 1], &c = px[t + 2];
      const double d1 = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
      const double d2 = (c.x - b.x) * (y - b.y) - (c.y - b.y) * (x - b.x);
      const double d3 = (a.x - c.x) * (y - c.y) - (a.y - c.y) * (x - c.x);
      if ((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0)) return true;
    }
    return false;
  };
  // The shot's green pixels and the expected ones, as two masks for compare.
  std::ifstream in(dir_ + "/run/nav_above.ppm", std::ios::binary);
  std::string magic;
  int iw = 0, ih = 0, maxv = 0;
  in >> magic >> iw >> ih >> maxv;
  // Exactly one whitespace byte separates the header from the pixels; without skipping it every
  // colour would be shifted by a byte.
  in.get();
  ASSERT_EQ(magic, "P6");
  // The loop indexes the pixels by W and H, so the picture must have the size of the viewport.
  ASSERT_EQ(iw, W);
  ASSERT_EQ(ih, H);
  std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), rgb.size());
  // Both masks start with the same PGM header; want is copied from got before any pixel is added.
  std::string got = "P5\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n", want = got;
  int expected = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const unsigned char* p = &rgb[(static_cast<size_t>(y) * W + x) * 3];
      // The bright green of 0.7 is about 178 of 255 and passes; the darker 0.175, about 44, would
      // not.
      const bool green = p[1] > 128 && p[0] < 60 && p[2] < 60;
      // Tests the centre of the pixel, hence the added 0.5.
      const bool inPoly = inside(x + 0.5, y + 0.5);
      expected += inPoly;
      got.push_back(green ? '\xff' : '\0');
      want.push_back(inPoly ? '\xff' : '\0');
    }
  // The temporary streams close at the end of their statements, so both files are complete before
  // compare reads them.
  std::ofstream(dir_ + "/run/got.pgm", std::ios::binary) << got;
  std::ofstream(dir_ + "/run/want.pgm", std::ios::binary) << want;
  // At least a tenth of the picture must be floor, or two nearly black masks would agree without
  // proving anything.
  ASSERT_GT(expected, W * H / 10);
  // The AE metric is the number of differing pixels, which compare prints to stderr, hence the
  // redirection. With 50000 expected pixels, fewer than 1000 may differ.
  const int differ = std::atoi(
      runTool("compare -metric AE -fuzz 10% " + dir_ + "/run/got.pgm " + dir_ + "/run/want.pgm null: 2>&1").c_str());
  // Only pixels along the polygons' edges may differ.
  EXPECT_LT(differ, expected / 50) << differ << " of " << expected;
}
