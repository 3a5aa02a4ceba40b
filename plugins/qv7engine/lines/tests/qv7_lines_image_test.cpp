// Line entities drawn in a 320 by 240 render buffer on Xvfb and read back
// as images, each compared by ImageMagick with the same points drawn as a
// plain renderer line list in the same colour through the same camera.
#include <OgreManualObject.h>
#include <OgreRenderQueue.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "plugins/qv7engine/core/qv7_camera.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_viewport.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/lines/qv7_line_entity.h"

using namespace QV7;
using V = Ogre::Vector3;

namespace {

// Dark blue: red 0, green 0, blue 128, opaque, as an engine colour.
constexpr int kBlue = (128 << 7) | 0x7F;
const char* const kBlueRgb = "rgb(0,0,128)";

class Qv7LinesImageTest : public Qv7BufferSceneTest {
 protected:
  Qv7LinesImageTest() : Qv7BufferSceneTest("lines") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    if (HasFatalFailure()) return;
    v_ = wholeViewport();
    v_->SetBackgroundColour(kBlue);
    v_->SetOverlayEnable(false);
    s_->SetAmbientLight(Ogre::ColourValue::Black);
    runTool(std::string("convert -size 320x240 xc:'") + kBlueRgb + "' background.png");
  }
  SLineEntity* line(const std::string& name, const std::vector<V>& points, bool dashed, bool noDepth = false)
  {
    SLineEntity* e = s_->CreateLineEntity(name, dashed, noDepth);
    for (const V& p : points) e->GetSLines()->AddPoint(p);
    e->GetSLines()->Draw();
    return e;
  }
  // The segments drawn as a plain line list, shot with the line entities
  // hidden; the file's name.
  std::string reference(const std::string& name, const std::vector<std::pair<V, V>>& segments,
                        const Ogre::ColourValue& colour, bool noDepth = false)
  {
    Ogre::SceneManager* sm = s_->GetOgreScenePointer();
    Ogre::ManualObject* mo = sm->createManualObject("reference " + name);
    if (!segments.empty()) {
      mo->begin(noDepth ? SLines::kMaterialNoDepth : SLines::kMaterial, Ogre::RenderOperation::OT_LINE_LIST,
              "QV7/Internal");
    for (const auto& [from, to] : segments) {
      mo->position(from);
      mo->position(to);
    }
    mo->end();
    mo->getSections()[0]->setCustomParameter(0, Ogre::Vector4(colour.r, colour.g, colour.b, colour.a));
    }
    if (noDepth) mo->setRenderQueueGroup(Ogre::RENDER_QUEUE_9);
    sm->getRootSceneNode()->attachObject(mo);
    std::vector<std::pair<SNode*, bool>> hidden;
    for (const auto& [n, node] : s_->GetNodes())
      if (node->GetNodeType() == SNode::SO_LINE_ENTITY) {
        hidden.emplace_back(node, node->GetVisible());
        node->SetVisible(false, true);
      }
    const std::string file = shot(w_, name + "_reference.png");
    for (const auto& [node, visible] : hidden) node->SetVisible(visible, true);
    sm->destroyManualObject(mo);
    return file;
  }
  // Pixels where two pictures differ by more than 2 %.
  static int ae(const std::string& a, const std::string& b)
  {
    return std::atoi(runTool("compare -metric AE -fuzz 2% '" + a + "' '" + b + "' null: 2>&1").c_str());
  }
  // Pixels within 2 % of a colour.
  static int ofColour(const std::string& file, const std::string& colour)
  {
    return std::atoi(runTool("convert '" + file + "' -fuzz 2% -fill black +opaque '" + colour +
                             "' -fill white -opaque '" + colour + "' -format '%[fx:round(mean*w*h)]' info:")
                         .c_str());
  }
  // The pixels a one-pixel line of the segments covers: the larger of its
  // extents across and down, each.
  double covered(const std::vector<std::pair<V, V>>& segments)
  {
    double n = 0;
    for (const auto& [from, to] : segments) {
      Ogre::Vector2 a, b;
      EXPECT_TRUE(v_->GetScreenPosFromWorldPos(from, a));
      EXPECT_TRUE(v_->GetScreenPosFromWorldPos(to, b));
      n += std::max(std::fabs(a.x - b.x), std::fabs(a.y - b.y));
    }
    return n;
  }

  SViewPort* v_ = nullptr;
};

const std::vector<V> kPoints = {V(-1.5f, -1, 0), V(0, 1, 0), V(1.5f, -1, 0), V(1.8f, 0.6f, 0), V(-1, 0.2f, 0)};

}  // namespace

// Solid, every point joins the next; dashed, only the first of each pair
// of points starts a segment, with gaps between.
TEST_F(Qv7LinesImageTest, SolidAndDashedLinesMatchAPlainLineList)
{
  const struct {
    bool dashed;
    std::vector<std::pair<V, V>> segments;
  } cases[] = {
      {false, {{kPoints[0], kPoints[1]}, {kPoints[1], kPoints[2]}, {kPoints[2], kPoints[3]}, {kPoints[3], kPoints[4]}}},
      {true, {{kPoints[0], kPoints[1]}, {kPoints[2], kPoints[3]}}},
  };
  for (const auto& c : cases) {
    const std::string name = c.dashed ? "dashed" : "solid";
    SCOPED_TRACE(name);
    SLineEntity* e = line(name, kPoints, c.dashed);
    const std::string drawn = shot(w_, name + ".png");
    const std::string want = reference(name, c.segments, Ogre::ColourValue::White);
    EXPECT_EQ(ae(drawn, want), 0);
    const int white = ofColour(drawn, "white");
    EXPECT_GE(white, 0.9 * covered(c.segments));
    EXPECT_EQ(ae(drawn, "background.png"), white) << "only the line's white pixels differ from the background";
    s_->DeleteNode(e);
  }
}

// A new colour shows at the next frame, without drawing again.
TEST_F(Qv7LinesImageTest, ANewColourShowsAtOnce)
{
  SLineEntity* e = line("red", {kPoints[0], kPoints[1], kPoints[2]}, false);
  shot(w_, "white.png");
  e->GetSLines()->SetColour(Ogre::ColourValue::Red);
  EXPECT_TRUE(e->GetSLines()->IsDrawn());
  const std::string drawn = shot(w_, "red.png");
  const std::vector<std::pair<V, V>> segments = {{kPoints[0], kPoints[1]}, {kPoints[1], kPoints[2]}};
  EXPECT_EQ(ae(drawn, reference("red", segments, Ogre::ColourValue::Red)), 0);
  EXPECT_GE(ofColour(drawn, "red"), 0.9 * covered(segments));
  EXPECT_EQ(ofColour(drawn, "white"), 0);
}

// Behind an unlit (black) prefab cube, the depth-tested line is hidden
// where the cube is and the no-depth one is drawn over it.
TEST_F(Qv7LinesImageTest, OnlyTheNoDepthLineShowsThroughACube)
{
  SEntity* cube = s_->CreateEntity("cube", 1);
  cube->SetScale(V(0.01f));
  cube->SetPosition(V(0, 0, 1));
  const std::vector<std::pair<V, V>> across = {{V(-0.3f, 0, 0), V(0.3f, 0, 0)}};
  const std::string cubeAlone = reference("cube", {}, Ogre::ColourValue::White);

  SLineEntity* hidden = line("hidden", {across[0].first, across[0].second}, false);
  const std::string behind = shot(w_, "behind.png");
  EXPECT_EQ(ae(behind, cubeAlone), 0);
  EXPECT_EQ(ofColour(behind, "white"), 0);
  s_->DeleteNode(hidden);

  line("through", {across[0].first, across[0].second}, false, true);
  const std::string through = shot(w_, "through.png");
  EXPECT_EQ(ae(through, reference("through", across, Ogre::ColourValue::White, true)), 0);
  EXPECT_GE(ofColour(through, "white"), 0.9 * covered(across));
  EXPECT_GE(ae(through, cubeAlone), 0.9 * covered(across));
}
