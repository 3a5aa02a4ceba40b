// Lines and line entities on a renderer root without a window: the point
// list and its index rules, the geometry each form builds and when it is
// cleared, the shared materials and their programs, and the node.
#include <OgreCamera.h>
#include <OgreGpuProgramManager.h>
#include <OgreHardwareBufferManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/lines/qv7_line_entity.h"
#include "plugins/qv7engine/lines/qv7_lines.h"

using namespace QV7;
using V = Ogre::Vector3;

namespace {

const V kA(1, 2, 3), kB(-4, 5, 6), kC(7, -8, 9), kP(0.5f, 0.25f, -2);

// One vertex as read back: its position and, when the layout has one, its
// texture coordinate.
struct Vertex {
  V position;
  bool hasUv;
  float u, v;
};

class Qv7LinesTest : public Qv7NodeFixture {
 protected:
  std::unique_ptr<SLines> line(std::initializer_list<V> points, bool dashed = false)
  {
    auto l = std::make_unique<SLines>(Ogre::ColourValue::White, dashed, false);
    for (const V& p : points) l->AddPoint(p);
    return l;
  }
  static Ogre::VertexData* data(SLines& l)
  {
    Ogre::RenderOperation op;
    l.getRenderOperation(op);
    return op.vertexData;
  }
  // The vertices drawn, read back from the buffer bound as source 0.
  static std::vector<Vertex> vertices(SLines& l)
  {
    Ogre::VertexData* d = data(l);
    std::vector<Vertex> out;
    if (d->vertexCount == 0) return out;
    const Ogre::VertexDeclaration* decl = d->vertexDeclaration;
    const Ogre::VertexElement* pos = decl->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* uv = decl->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES);
    const Ogre::HardwareVertexBufferSharedPtr& b = d->vertexBufferBinding->getBuffer(0);
    const auto* base = static_cast<const unsigned char*>(b->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    for (size_t i = 0; i < d->vertexCount; i++) {
      const auto* f = reinterpret_cast<const float*>(base + i * b->getVertexSize() + pos->getOffset());
      Vertex v{V(f[0], f[1], f[2]), uv != nullptr, 0, 0};
      if (uv) {
        const auto* t = reinterpret_cast<const float*>(base + i * b->getVertexSize() + uv->getOffset());
        v.u = t[0];
        v.v = t[1];
      }
      out.push_back(v);
    }
    b->unlock();
    return out;
  }
  static std::string listed(const SLines& l)
  {
    std::string s;
    for (const V& p : l.GetPoints()) s += "(" + text3(p) + ")";
    return s;
  }
  static std::string listed(std::initializer_list<V> points)
  {
    std::string s;
    for (const V& p : points) s += "(" + text3(p) + ")";
    return s;
  }
};

}  // namespace

// The index names the point the new one follows; the last point's index
// and the count append, also 0 on an empty line.
TEST_F(Qv7LinesTest, AddPointAtAnIndexInsertsAfterThatPointOrAppends)
{
  const struct {
    int points;
    uint64_t index;
    std::initializer_list<V> want;
  } cases[] = {
      {3, 0, {kA, kP, kB, kC}}, {3, 1, {kA, kB, kP, kC}}, {3, 2, {kA, kB, kC, kP}},
      {3, 3, {kA, kB, kC, kP}}, {0, 0, {kP}},            {1, 0, {kA, kP}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.points) + " points, index " + std::to_string(c.index));
    auto l = line({});
    const V all[] = {kA, kB, kC};
    for (int i = 0; i < c.points; i++) l->AddPoint(all[i]);
    l->AddPoint(c.index, kP);
    EXPECT_EQ(listed(*l), listed(c.want));
  }
}

// At the count (or above it, for AddPoint) every index operation throws
// the out-of-bound exception of its own source and the points stay.
TEST_F(Qv7LinesTest, AnIndexPastThePointsThrowsAndChangesNothing)
{
  const struct {
    const char* source;
    std::function<void(SLines&)> op;
  } cases[] = {
      {"SLines::GetPoint", [](SLines& l) { l.GetPoint(3); }},
      {"SLines::SetPoint", [](SLines& l) { l.SetPoint(3, kP); }},
      {"SLines::RemovePoint", [](SLines& l) { l.RemovePoint(3); }},
      {"SLines::AddPoint", [](SLines& l) { l.AddPoint(4, kP); }},
      {"SLines::GetPoint", [](SLines& l) { l.GetPoint(uint64_t(-1)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    auto l = line({kA, kB, kC});
    l->Draw();
    try {
      c.op(*l);
      ADD_FAILURE() << "no exception";
    } catch (const SExceptionOutOfBound& e) {
      EXPECT_EQ(e.GetDescription(), "Index out of bound, no such point!");
      EXPECT_EQ(e.GetSource(), c.source);
    }
    EXPECT_EQ(listed(*l), listed({kA, kB, kC}));
    EXPECT_TRUE(l->IsDrawn());
  }
}

TEST_F(Qv7LinesTest, PointsAreReadSetAndRemovedInOrder)
{
  auto l = line({kA, kB, kC});
  l->AddLine(kP, kA);
  EXPECT_EQ(listed(*l), listed({kA, kB, kC, kP, kA}));
  l->RemovePoint(1);
  EXPECT_EQ(listed(*l), listed({kA, kC, kP, kA}));
  l->SetPoint(3, 9, 8, 7);
  EXPECT_TRUE(near3(l->GetPoint(3), V(9, 8, 7)));
  EXPECT_EQ(l->GetNumberOfPoints(), 4u);
  l->Clear();
  EXPECT_EQ(l->GetNumberOfPoints(), 0u);
}

// Solid: p0, p1, p1, p2 ... with a (0, 0) coordinate after each position;
// dashed: the positions alone, paired by the line list. Too few points
// draw nothing and stay undrawn.
TEST_F(Qv7LinesTest, DrawBuildsTheVerticesOfEachForm)
{
  const V five[] = {kA, kB, kC, kP, V(3, 3, 3)};
  const struct {
    bool dashed;
    int points;
    std::vector<V> want;
  } cases[] = {
      {false, 1, {}},
      {false, 2, {kA, kB}},
      {false, 3, {kA, kB, kB, kC}},
      {true, 5, {kA, kB, kC, kP, V(3, 3, 3)}},
      {true, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dashed ? "dashed, " : "solid, ") + std::to_string(c.points));
    auto l = line({}, c.dashed);
    for (int i = 0; i < c.points; i++) l->AddPoint(five[i]);
    l->Draw();
    EXPECT_EQ(l->IsDrawn(), !c.want.empty());
    Ogre::RenderOperation op;
    l->getRenderOperation(op);
    EXPECT_EQ(op.operationType, Ogre::RenderOperation::OT_LINE_LIST);
    EXPECT_FALSE(op.useIndexes);
    const std::vector<Vertex> got = vertices(*l);
    ASSERT_EQ(got.size(), c.want.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_TRUE(near3(got[i].position, c.want[i])) << i << ": " << text3(got[i].position);
      EXPECT_EQ(got[i].hasUv, !c.dashed) << i;
      EXPECT_EQ(got[i].u, 0.0f);
      EXPECT_EQ(got[i].v, 0.0f);
    }
    if (got.empty()) continue;
    const Ogre::VertexDeclaration* decl = data(*l)->vertexDeclaration;
    EXPECT_EQ(decl->getVertexSize(0), c.dashed ? 12u : 20u);
    const Ogre::HardwareVertexBufferSharedPtr& b = data(*l)->vertexBufferBinding->getBuffer(0);
    EXPECT_EQ(b->getNumVertices(), c.want.size());
    EXPECT_EQ(b->getUsage(), Ogre::HardwareBuffer::HBU_DYNAMIC);
    EXPECT_FALSE(b->hasShadowBuffer());
    EXPECT_TRUE(l->getBoundingBox().isInfinite());
  }
}

// Every change of points clears the geometry until the next Draw; the
// dashed flag alone changes nothing drawn.
TEST_F(Qv7LinesTest, ChangesOfPointsClearTheGeometryAndTheDashedFlagWaits)
{
  const struct {
    const char* name;
    std::function<void(SLines&)> change;
  } cases[] = {
      {"AddPoint", [](SLines& l) { l.AddPoint(kP); }},
      {"AddPoint at", [](SLines& l) { l.AddPoint(0, kP); }},
      {"AddLine", [](SLines& l) { l.AddLine(kP, kP); }},
      {"SetPoint", [](SLines& l) { l.SetPoint(0, kP); }},
      {"RemovePoint", [](SLines& l) { l.RemovePoint(0); }},
      {"Clear", [](SLines& l) { l.Clear(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = line({kA, kB, kC});
    l->Draw();
    ASSERT_EQ(data(*l)->vertexCount, 4u);
    c.change(*l);
    EXPECT_FALSE(l->IsDrawn());
    EXPECT_EQ(data(*l)->vertexCount, 0u);
  }

  auto l = line({kA, kB, kC});
  l->Draw();
  l->SetDashed(true);
  EXPECT_TRUE(l->GetDashed());
  EXPECT_TRUE(l->IsDrawn());
  l->Draw();
  EXPECT_EQ(vertices(*l).size(), 4u);
  EXPECT_TRUE(vertices(*l)[0].hasUv);
  l->AddPoint(kP);
  l->Draw();
  const std::vector<Vertex> dashed = vertices(*l);
  ASSERT_EQ(dashed.size(), 4u);
  EXPECT_FALSE(dashed[0].hasUv);
  EXPECT_TRUE(near3(dashed[2].position, kC));
}

// The box keeps its default corners (-0.5 and 0.5 on each axis) while
// infinite: the radius is the corner's distance, the view depth the
// camera's squared distance from the origin. No shadows.
TEST_F(Qv7LinesTest, RadiusViewDepthAndShadowsFollowTheirRules)
{
  auto l = line({kA, kB});
  l->Draw();
  EXPECT_NEAR(l->getBoundingRadius(), std::sqrt(0.75), 1e-6);
  Ogre::Camera* cam = scene()->GetOgreScenePointer()->createCamera("depth");
  Ogre::SceneNode* holder = scene()->GetOgreScenePointer()->getRootSceneNode()->createChildSceneNode(V(3, 4, 12));
  holder->attachObject(cam);
  holder->_update(true, false);
  EXPECT_NEAR(l->getSquaredViewDepth(cam), 169.0, 1e-3);
  EXPECT_FALSE(l->getCastShadows());
  const Ogre::Renderable* r = l.get();
  EXPECT_NEAR(r->getSquaredViewDepth(cam), 169.0, 1e-3);
}

// Two materials made once in "QV7/Internal", each with the two line
// programs; the second passes every depth test. The colour is custom
// parameter 0, which the fragment program reads.
TEST_F(Qv7LinesTest, TheSharedMaterialsAndProgramsDrawCustomParameterZero)
{
  auto depth = std::make_unique<SLines>(Ogre::ColourValue(0.25f, 0.5f, 0.75f, 1), false, false);
  auto noDepth = std::make_unique<SLines>(Ogre::ColourValue::Red, true, true);
  EXPECT_TRUE(SLines::MaterialsCreated());
  Ogre::MaterialManager& mm = Ogre::MaterialManager::getSingleton();
  const Ogre::MaterialPtr auto_ = mm.getByName("QV7/Internal/LineAuto", "QV7/Internal");
  const Ogre::MaterialPtr always = mm.getByName("QV7/Internal/LineAutoNoDepth", "QV7/Internal");
  ASSERT_TRUE(auto_ && always);
  EXPECT_EQ(depth->getMaterial(), auto_);
  EXPECT_EQ(noDepth->getMaterial(), always);
  auto again = std::make_unique<SLines>(Ogre::ColourValue::White, false, false);
  EXPECT_EQ(again->getMaterial().get(), auto_.get());
  for (const auto& [material, function] :
       {std::pair{auto_, Ogre::CMPF_LESS_EQUAL}, std::pair{always, Ogre::CMPF_ALWAYS_PASS}}) {
    SCOPED_TRACE(material->getName());
    EXPECT_FALSE(material->getReceiveShadows());
    Ogre::Technique* t = material->getTechnique(0);
    EXPECT_TRUE(t->getPass(0)->getLightingEnabled());
    EXPECT_EQ(t->getPass(0)->getDepthFunction(), function);
    EXPECT_EQ(t->getPass(0)->getVertexProgramName(), "QV7/VS/LINECUSTOMCOLOR");
    EXPECT_EQ(t->getPass(0)->getFragmentProgramName(), "QV7/FP/LINECUSTOMCOLOR");
  }
  for (const char* name : {"QV7/VS/LINECUSTOMCOLOR", "QV7/FP/LINECUSTOMCOLOR"}) {
    const Ogre::GpuProgramPtr p = Ogre::GpuProgramManager::getSingleton().getByName(name, "QV7/Internal");
    ASSERT_TRUE(p) << name;
    EXPECT_EQ(p->getLanguage(), "glsles");
  }
  always->load();
  EXPECT_TRUE(always->isLoaded());
  EXPECT_TRUE(always->getBestTechnique()) << "the programs compile";
  const Ogre::GpuProgramParametersSharedPtr fp = always->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
  const Ogre::GpuProgramParameters::AutoConstantEntry* custom = fp->findAutoConstantEntry("lineColour");
  ASSERT_NE(custom, nullptr);
  EXPECT_EQ(custom->paramType, Ogre::GpuProgramParameters::ACT_CUSTOM);
  EXPECT_EQ(custom->data, 0u);
  EXPECT_EQ(depth->getCustomParameter(0), Ogre::Vector4(0.25f, 0.5f, 0.75f, 1));
  depth->SetColour(Ogre::ColourValue::Green);
  EXPECT_EQ(depth->getCustomParameter(0), Ogre::Vector4(0, 1, 0, 1));
  EXPECT_EQ(depth->GetColour(), Ogre::ColourValue::Green);
}

// Without the group, the first line makes it in the global pool, where
// programs of any group in that pool are found.
TEST_F(Qv7LinesTest, AMissingGroupIsMadeInTheGlobalPool)
{
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  groups.destroyResourceGroup("QV7/Internal");
  ASSERT_FALSE(groups.resourceGroupExists("QV7/Internal"));
  const std::string group = Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME;
  Ogre::HighLevelGpuProgramManager& programs = Ogre::HighLevelGpuProgramManager::getSingleton();
  programs.createProgram("QV7/VS/LINECUSTOMCOLOR", group, "glsles", Ogre::GPT_VERTEX_PROGRAM);
  programs.createProgram("QV7/FP/LINECUSTOMCOLOR", group, "glsles", Ogre::GPT_FRAGMENT_PROGRAM);
  auto l = line({kA});
  ASSERT_TRUE(groups.resourceGroupExists("QV7/Internal"));
  EXPECT_TRUE(groups.isResourceGroupInGlobalPool("QV7/Internal"));
  const Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName("QV7/Internal/LineAuto", "QV7/Internal");
  ASSERT_TRUE(m);
  EXPECT_EQ(l->getMaterial(), m);
  EXPECT_EQ(m->getTechnique(0)->getPass(0)->getVertexProgramName(), "QV7/VS/LINECUSTOMCOLOR");
}

// Node type 10 with its lines attached; no shadows whatever is asked; no
// box of its own, its children's with them; the lines' rendering
// distance; a taken name throws the engine's item-identity exception.
TEST_F(Qv7LinesTest, TheLineEntityIsANodeOfItsOwnKind)
{
  SScene* s = scene();
  SLineEntity* e = s->CreateLineEntity("line", true, false);
  EXPECT_EQ(e->GetNodeType(), SNode::SO_LINE_ENTITY);
  EXPECT_EQ(s->GetNode("line"), e);
  SLines* l = e->GetSLines();
  EXPECT_EQ(e->GetMovableObjectPointer(), l);
  EXPECT_EQ(l->getParentSceneNode(), e->GetOgreSceneNodePointer());
  EXPECT_TRUE(l->GetDashed());
  EXPECT_EQ(l->GetColour(), Ogre::ColourValue::White);
  EXPECT_EQ(l->GetNumberOfPoints(), 0u);
  e->SetCastShadows(true);
  EXPECT_FALSE(e->GetCastShadows());
  e->SetRenderingDistance(42);
  EXPECT_EQ(l->getRenderingDistance(), 42);
  EXPECT_EQ(e->GetRenderingDistance(), 42);
  for (bool children : {false, true}) {
    EXPECT_EQ(e->GetBoundingBoxSize(children), V::ZERO);
    EXPECT_EQ(e->GetWorldBoundingBoxSize(children), V::ZERO);
    EXPECT_EQ(e->GetBoundingBoxCenter(children), V::ZERO);
    EXPECT_EQ(e->GetWorldBoundingBoxCenter(children), V::ZERO);
  }
  SEntity* cube = s->CreateEntity("cube", 1);
  cube->AttachToParent(e);
  e->SetScale(V(2, 2, 2));
  const V local = cube->GetBoundingBoxSize(false), world = cube->GetWorldBoundingBoxSize(false);
  ASSERT_GT(local.x, 0);
  EXPECT_TRUE(near3(e->GetBoundingBoxSize(true), local)) << text3(e->GetBoundingBoxSize(true));
  EXPECT_TRUE(near3(e->GetWorldBoundingBoxSize(true), world)) << text3(e->GetWorldBoundingBoxSize(true));
  EXPECT_EQ(e->GetBoundingBoxSize(false), V::ZERO);
  EXPECT_EQ(e->GetBoundingBoxCenter(true), V::ZERO);

  EXPECT_THROW(s->CreateLineEntity("line", false, false), SExceptionItemIdentity);
  EXPECT_THROW(s->CreateLineEntity("cube", false, false), SExceptionItemIdentity);
  EXPECT_EQ(s->GetNode("line"), e);
}

// Deleted, it leaves its parent and takes its lines with it (ASan tells
// of a leak or a use after free).
TEST_F(Qv7LinesTest, DeletingALineEntityDetachesItAndFreesTheLines)
{
  SScene* s = scene();
  SNode* parent = s->CreateNode("parent");
  SLineEntity* e = s->CreateLineEntity("line", false, true);
  e->GetSLines()->AddLine(kA, kB);
  e->GetSLines()->Draw();
  e->AttachToParent(parent);
  ASSERT_EQ(parent->GetChildrenNodes().count("line"), 1u);
  const size_t before = parent->GetOgreSceneNodePointer()->numChildren();
  s->DeleteNode(e);
  EXPECT_EQ(parent->GetChildrenNodes().count("line"), 0u);
  EXPECT_EQ(parent->GetOgreSceneNodePointer()->numChildren(), before - 1);
  EXPECT_EQ(s->GetNode("line"), nullptr);
  SLineEntity* again = s->CreateLineEntity("line", false, false);
  EXPECT_EQ(s->GetNode("line"), again);
}
