// Scene-graph nodes and their transforms on the engine root (GLES2 under
// Xvfb, no window of their own): the tree beside the renderer's, static
// geometry, the base class's refusals, the transform table, the scene
// registry of the root and the shader scheme resolver.
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRTShaderSystem.h>
#include <OgreTechnique.h>

#include <stdexcept>

#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_scheme_resolver.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"
#include "plugins/qv7engine/lighting/qv7_light.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"

using namespace QV7;

namespace {

std::string ogreText(const std::function<void()>& f)
{
  try {
    f();
  } catch (const Ogre::Exception& e) {
    return e.getDescription() + " | " + e.getSource();
  } catch (const std::logic_error& e) {
    return std::string("logic: ") + e.what();
  }
  return "no exception";
}

bool near(const Ogre::Vector3& a, const Ogre::Vector3& b, float e = 1e-4f) { return a.positionEquals(b, e); }
bool sameRotation(const Ogre::Quaternion& a, const Ogre::Quaternion& b)
{
  return std::abs(std::abs(a.Dot(b)) - 1) < 1e-5f;
}

}  // namespace

class Qv7NodeTest : public Qv7RendererTest {
 protected:
  void SetUp() override
  {
    Qv7RendererTest::SetUp();
    if (HasFatalFailure()) return;
    s_ = root().CreateScene("nodes");
  }
  SNode* node(const std::string& name) { return s_->CreateNode(name); }
  SNode* top() { return s_->GetRootNode(); }
  SScene* s_ = nullptr;
};

TEST_F(Qv7NodeTest, TheTreeAttachesDetachesAndNeverMakesACycle)
{
  SNode* a = node("a");
  SNode* b = node("b");
  SNode* c = node("c");
  EXPECT_EQ(a->GetParentSceneNode(), top());
  EXPECT_EQ(Ogre::any_cast<SNode*>(a->GetOgreSceneNodePointer()->getUserObjectBindings().getUserAny("SNode")), a);
  EXPECT_EQ(Ogre::any_cast<SNode*>(
                s_->GetOgreScenePointer()->getRootSceneNode()->getUserObjectBindings().getUserAny("SNode")),
            top());

  a->AttachToParent(a);
  EXPECT_EQ(a->GetParentSceneNode(), top());

  b->AttachToParent(a);
  c->AttachToParent(b);
  a->SetDirty(false);
  b->AttachToParent(a);  // the same parent again: the same tree, dirty
  EXPECT_EQ(b->GetParentSceneNode(), a);
  EXPECT_TRUE(b->IsDirty());
  EXPECT_TRUE(c->IsDirty());
  EXPECT_EQ(b->GetOgreSceneNodePointer()->getParent(), a->GetOgreSceneNodePointer());

  // To a direct child: the child comes out first.
  b->AttachToParent(c);  // c is b's child
  EXPECT_EQ(c->GetParentSceneNode(), nullptr);
  EXPECT_EQ(b->GetParentSceneNode(), c);
  c->AttachToParent(a);
  EXPECT_EQ(a->GetChildrenNodes().count("b"), 0u);

  // To a grandchild: A over B over C, A attached to C gives C, A, B.
  SNode* x = node("x");
  SNode* y = node("y");
  SNode* z = node("z");
  y->AttachToParent(x);
  z->AttachToParent(y);
  x->AttachToParent(z);
  EXPECT_EQ(z->GetParentSceneNode(), nullptr);
  EXPECT_EQ(x->GetParentSceneNode(), z);
  EXPECT_EQ(y->GetParentSceneNode(), x);
  z->SetDirty(true);  // returns: no cycle
  EXPECT_TRUE(y->IsDirty());
  y->SetDirty(false);
  z->SetDirty(false);  // clearing is the node's own
  EXPECT_FALSE(y->IsDirty());
  x->SetDirty(true);
  EXPECT_TRUE(y->IsDirty());

  EXPECT_EQ(ogreText([&] { a->AddChildNode(c); }),
            "Can not add node named \"c\", an element with the same name already exist! | SNode::AddChildNode");
  EXPECT_EQ(ogreText([&] { a->RemoveChildNode(x); }),
            "Can not remove Node named \"x\", element not found! | SNode::RemoveChildNode");

  // Destroying a node leaves its children alive, detached, out of the scene.
  SNode* p = node("p");
  SNode* k1 = node("k1");
  SNode* k2 = node("k2");
  k1->AttachToParent(p);
  k2->AttachToParent(p);
  s_->DeleteNode(p);
  EXPECT_EQ(k1->GetParentSceneNode(), nullptr);
  EXPECT_EQ(k1->GetOgreSceneNodePointer()->getParent(), nullptr);
  EXPECT_EQ(k2->GetParentSceneNode(), nullptr);
  EXPECT_TRUE(s_->NodeExist("k1"));

  // The scene root's renderer node outlives a deletion asked for it.
  s_->DeleteNode(top());
  EXPECT_NE(s_->GetRootNode(), nullptr);
  EXPECT_NE(s_->GetOgreScenePointer()->getRootSceneNode(), nullptr);
}

TEST_F(Qv7NodeTest, StaticGeometryHidesTheSubtreeAndGivesItBack)
{
  SNode* parent = node("parent");
  SNode* g = node("g");
  SNode* inner = node("inner");
  g->AttachToParent(parent);
  inner->AttachToParent(g);
  Ogre::Entity* e = s_->GetOgreScenePointer()->createEntity("cube", Ogre::SceneManager::PT_CUBE);
  inner->GetOgreSceneNodePointer()->attachObject(e);
  const uint16_t before = parent->GetNumChildren();
  g->SetAsStaticGeometry(true);
  ASSERT_TRUE(g->GetAsStaticGeometry());
  EXPECT_EQ(parent->GetNumChildren(), before - 1);
  EXPECT_EQ(parent->GetChildrenNodes().count("g"), 1u);
  EXPECT_FALSE(e->isVisible());
  EXPECT_TRUE(g->GetStaticGeometry()->isVisible());

  // Inside the geometry: visibility switches all of it; no geometry of its own.
  inner->SetVisible(false, false);
  EXPECT_FALSE(g->GetStaticGeometry()->isVisible());
  inner->SetAsStaticGeometry(true);
  EXPECT_FALSE(inner->GetAsStaticGeometry());
  inner->SetVisible(true, false);

  // Off: the subtree is back under the parent, shown with the visible flag.
  g->SetVisible(false, false);
  g->SetAsStaticGeometry(false);
  EXPECT_FALSE(g->GetAsStaticGeometry());
  EXPECT_EQ(parent->GetNumChildren(), before);
  EXPECT_EQ(g->GetOgreSceneNodePointer()->getParent(), parent->GetOgreSceneNodePointer());
  EXPECT_FALSE(e->isVisible());
  g->SetVisible(true, true);
  EXPECT_TRUE(e->isVisible());
  inner->GetOgreSceneNodePointer()->detachObject(e);
  s_->GetOgreScenePointer()->destroyEntity(e);
}

TEST_F(Qv7NodeTest, TheBaseClassRefusesShadowsDistanceAndBoxesWithItsTexts)
{
  SNode* n = node("plain");
  EXPECT_EQ(ogreText([&] { n->SetCastShadows(true); }),
            "This SNode object do not manage Shadow Casting! | SNode::SetCastShadows");
  EXPECT_EQ(ogreText([&] { n->GetCastShadows(); }),
            "This SNode object do not manage Shadow Casting! | SNode::GetCastShadows");
  EXPECT_EQ(ogreText([&] { n->SetRenderingDistance(3); }),
            "This SNode object do not manage Rendering distance! | SNode::SetRenderingDistance");
  EXPECT_EQ(ogreText([&] { n->GetRenderingDistance(); }),
            "This SNode object do not manage Rendering distance! | SNode::GetRenderingDistance");
  const struct {
    std::function<void()> call;
    const char* text;
  } boxes[] = {
      {[&] { n->GetBoundingBoxSize(false); }, "GetBoundingBoxSize"},
      {[&] { n->GetWorldBoundingBoxSize(false); }, "GetWorldBoundingBoxSize"},
      {[&] { n->GetBoundingBoxCenter(true); }, "GetBoundingBoxCenter"},
      {[&] { n->GetWorldBoundingBoxCenter(false); }, "GetWorldBoundingBoxCenter"},
  };
  for (const auto& row : boxes)
    EXPECT_EQ(ogreText(row.call),
              std::string("logic: SNode::") + row.text + " : This SNode object do not manage any bounding box!");
  EXPECT_EQ(n->GetBoundingBoxSize(true), Ogre::Vector3::ZERO);
  EXPECT_EQ(n->GetSceneNodeMouseFlags(), 1);
  EXPECT_TRUE(n->GetSceneNodeIsMouseClick());
  EXPECT_FALSE(n->GetSceneNodeIsMouseForeground());
  EXPECT_EQ(n->GetFlags(), 0);
}

TEST_F(Qv7NodeTest, TransformsTable)
{
  SNode* plain = node("plain");
  SCamera* cam = s_->CreateCamera("cam");
  plain->SetPosition(Ogre::Vector3::ZERO);
  cam->SetPosition(Ogre::Vector3::ZERO);
  EXPECT_EQ(plain->GetPosition(), Ogre::Vector3::ZERO);
  EXPECT_EQ(cam->GetPosition(), Ogre::Vector3(0, 0, 0.15f));

  const struct {
    Ogre::Vector3 given, expected;
  } scales[] = {{{0, 0, 0}, {1e-6f, 1e-5f, 1e-6f}}, {{-1e-7f, 2, 3}, {1e-6f, 2, 3}}, {{-2, 1, 5}, {-2, 1, 5}}};
  for (const auto& row : scales) {
    plain->SetScale(row.given);
    EXPECT_EQ(plain->GetOgreSceneNodePointer()->getScale(), row.expected);
  }
  plain->SetScale(Ogre::Vector3::UNIT_SCALE);

  // A light holds q times a half turn about Y and reads back the rotation q.
  SLight* light = s_->CreateLight("light");
  const Ogre::Quaternion q(Ogre::Degree(30), Ogre::Vector3(1, 2, 3).normalisedCopy());
  light->SetOrientation(q);
  EXPECT_TRUE(sameRotation(light->GetOrientation(), q));
  EXPECT_TRUE(sameRotation(light->GetOgreSceneNodePointer()->getOrientation(), q * Ogre::Quaternion(0, 0, 1, 0)));

  // A world position under a turned, scaled parent.
  SNode* parent = node("parent");
  SNode* child = node("child");
  child->AttachToParent(parent);
  parent->SetPosition(Ogre::Vector3(10, 0, 0));
  parent->SetOrientation(Ogre::Quaternion(Ogre::Degree(90), Ogre::Vector3::UNIT_Y));
  parent->SetScale(Ogre::Vector3(2, 2, 2));
  child->SetGlobalPosition(Ogre::Vector3(10, 0, 2), true, true, true);
  EXPECT_TRUE(near(child->GetPosition(), Ogre::Vector3(-1, 0, 0))) << child->GetPosition();
  EXPECT_TRUE(near(child->GetGlobalPosition(), Ogre::Vector3(10, 0, 2)));

  // The three relative queries.
  EXPECT_TRUE(near(child->GetPositionFromNode(parent), Ogre::Vector3(-1, 0, 0)));
  EXPECT_TRUE(sameRotation(child->GetOrientationFromNode(parent), Ogre::Quaternion::IDENTITY));
  child->SetScale(Ogre::Vector3(0.5f, 0.5f, 0.5f));
  EXPECT_TRUE(near(child->GetScaleFromNode(parent), Ogre::Vector3(0.5f, 0.5f, 0.5f)));

  // Under a zero scale component nothing moves and nothing is marked.
  parent->GetOgreSceneNodePointer()->setScale(2, 0, 2);
  parent->SetDirty(true);
  child->GetGlobalPosition();
  child->SetDirty(false);
  child->SetGlobalPosition(Ogre::Vector3(50, 50, 50), true, true, true);
  EXPECT_TRUE(near(child->GetPosition(), Ogre::Vector3(-1, 0, 0)));
  EXPECT_FALSE(child->IsDirty());
  EXPECT_EQ(child->GetScaleFromNode(parent), Ogre::Vector3::UNIT_SCALE);

  // Initial state: the getters read what was stored; the orientation's
  // reset is to the identity whatever was stored; two refusals.
  plain->SetOrientation(q);
  plain->StoreInitialPRS();
  EXPECT_EQ(plain->GetStoredOrientation(), q);
  EXPECT_EQ(plain->GetInitialOrientation(), q);
  EXPECT_EQ(plain->GetInitialPosition(), plain->GetPosition());
  EXPECT_EQ(plain->GetInitialScale(), plain->GetScale());
  plain->ResetToInitialOrientation();
  EXPECT_EQ(plain->GetOrientation(), Ogre::Quaternion::IDENTITY);
  EXPECT_EQ(ogreText([&] { plain->ResetToInitialPosition(); }),
            "Not implemented in Ogre 1.6! | SNode::ResetToInitialPosition");
  EXPECT_EQ(ogreText([&] { plain->ResetToInitialScale(); }), "Not implemented in Ogre 1.6! | SNode::ResetToInitialScale");
  EXPECT_EQ(plain->GetInitialOrientation(), q);

  // A quaternion of length 2 turns as its unit one; the zero one not at all.
  const Ogre::Quaternion turn(Ogre::Degree(40), Ogre::Vector3::UNIT_X);
  plain->AddOrientation(Ogre::Quaternion(turn.w * 2, turn.x * 2, turn.y * 2, turn.z * 2));
  EXPECT_TRUE(sameRotation(plain->GetOrientation(), turn));
  plain->AddOrientation(Ogre::Quaternion(0, 0, 0, 0));
  EXPECT_TRUE(sameRotation(plain->GetOrientation(), turn));

  // The scene root never moves.
  SNode* r = top();
  r->SetPosition(Ogre::Vector3(1, 2, 3));
  r->SetOrientation(q);
  r->SetScale(Ogre::Vector3(4, 4, 4));
  r->SetGlobalPosition(Ogre::Vector3(1, 2, 3), true, true, true);
  r->SetGlobalOrientation(q, true, true, true);
  r->SetGlobalScale(Ogre::Vector3(4, 4, 4), true);
  EXPECT_EQ(r->GetPosition(), Ogre::Vector3::ZERO);
  EXPECT_EQ(r->GetOrientation(), Ogre::Quaternion::IDENTITY);
  EXPECT_EQ(r->GetScale(), Ogre::Vector3::UNIT_SCALE);
}

TEST_F(Qv7NodeTest, TheRootsSceneRegistry)
{
  EXPECT_EQ(ogreText([&] { root().AddScene(s_); }),
            "Can not add Scene named \"nodes\", an element with the same name already exist! | SRoot::AddScene");
  EXPECT_EQ(root().GetScene("nodes"), s_);
  // Refused by the root before the renderer sees the name.
  EXPECT_EQ(ogreText([&] { root().CreateScene("nodes"); }),
            "Can not add Scene named \"nodes\", an element with the same name already exist! | SRoot::AddScene");
  EXPECT_EQ(root().GetScene("nodes"), s_);
  EXPECT_EQ(ogreText([&] { root().RemoveScene("nobody"); }),
            "Can not remove Scene named \"nobody\", element not found! | SRoot::RemoveScene");
  SScene* other = root().CreateScene("other");
  root().DeleteScene(other);
  EXPECT_EQ(root().GetScene("other"), nullptr);
  EXPECT_EQ(root().GetSceneList().size(), 1u);
}

// The resolver on materials made for the case: what it answers and logs.
// A per-light pass handed to the generator names its light type: without
// one OGRE's lighting stage throws in the middle of a conversion and leaves
// sub render states behind, on which the shader system asserts at its end.
TEST_F(Qv7NodeTest, TheSchemeResolverAnswersConvertsOrRefuses)
{
  ShaderGeneratorTechniqueResolverListener resolver;
  Ogre::MaterialManager& mm = Ogre::MaterialManager::getSingleton();
  const std::string scheme = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;

  // Programs in every pass: returned without conversion; no passes too.
  Ogre::MaterialPtr programmed = mm.getByName("BaseWhite", Ogre::RGN_INTERNAL)->clone("programmed");
  Ogre::Technique* t = resolver.handleSchemeNotFound(0, scheme, programmed.get(), 0, nullptr);
  EXPECT_EQ(t, programmed->getTechnique(0));
  EXPECT_EQ(programmed->getTechnique(0)->getSchemeName(), scheme);
  Ogre::MaterialPtr empty = mm.create("empty", Ogre::RGN_DEFAULT);
  empty->getTechnique(0)->removeAllPasses();
  empty->load();
  EXPECT_EQ(resolver.handleSchemeNotFound(0, scheme, empty.get(), 0, nullptr), empty->getTechnique(0));

  // Lit, default scheme, per-light: one pass, depth on, 3 lights, converted.
  Ogre::MaterialPtr lit = mm.create("lit", Ogre::RGN_DEFAULT);
  Ogre::Pass* pass = lit->getTechnique(0)->getPass(0);
  pass->setLightingEnabled(true);
  pass->setIteratePerLight(true, false);
  pass->setDepthWriteEnabled(false);
  pass->setDepthCheckEnabled(false);
  Ogre::MaterialPtr shadowed = mm.create("shadowed", Ogre::RGN_DEFAULT);
  Ogre::Pass* kept = shadowed->getTechnique(0)->getPass(0);
  kept->setIteratePerLight(true, true, Ogre::Light::LT_POINT);  // the generator needs the light type
  kept->setDepthWriteEnabled(false);
  // A receiver pass of the scene's texture shadows, by its name.
  kept->setName("LISPSM/PASS");
  s_->GetShadowManager()->SetShadowType(2);
  ASSERT_TRUE(s_->GetShadowManager()->IsShadowMaterialPass(kept));
  lit->load();
  shadowed->load();
  takeLines();
  t = resolver.handleSchemeNotFound(0, scheme, lit.get(), 0, nullptr);
  EXPECT_TRUE(t && t->getSchemeName() == scheme);
  EXPECT_FALSE(pass->getIteratePerLight());
  EXPECT_TRUE(pass->getDepthCheckEnabled());
  EXPECT_TRUE(pass->getDepthWriteEnabled());
  EXPECT_EQ(pass->getMaxSimultaneousLights(), 3);
  const std::vector<LoggedLine> lines = takeLines();
  EXPECT_TRUE(std::count(lines.begin(), lines.end(), LoggedLine{16, ">>>> Material lit technique scheme name : " +
                                                                        scheme + " > " + scheme + "\n"}) == 1)
      << ::testing::PrintToString(lines);
  resolver.handleSchemeNotFound(0, scheme, shadowed.get(), 0, nullptr);
  EXPECT_TRUE(kept->getIteratePerLight());
  EXPECT_FALSE(kept->getDepthWriteEnabled());
  s_->GetShadowManager()->SetShadowType(0);

  // Only techniques of another scheme, none supported: nothing to convert.
  Ogre::HighLevelGpuProgramPtr none = Ogre::HighLevelGpuProgramManager::getSingleton().createProgram(
      "QV7Test/NoLanguage", Ogre::RGN_DEFAULT, "no such language", Ogre::GPT_VERTEX_PROGRAM);
  Ogre::MaterialPtr other = mm.create("other", Ogre::RGN_DEFAULT);
  other->getTechnique(0)->setSchemeName("Other");
  other->getTechnique(0)->getPass(0)->setVertexProgram("QV7Test/NoLanguage");
  other->load();
  ASSERT_TRUE(other->getSupportedTechniques().empty());
  EXPECT_EQ(resolver.handleSchemeNotFound(0, scheme, other.get(), 0, nullptr), nullptr);

  // The generator maps one source scheme to the viewport's scheme per
  // material: with another source mapped already the conversion fails.
  Ogre::MaterialPtr clash = mm.create("clash", Ogre::RGN_DEFAULT);
  Ogre::Technique* legacy = clash->createTechnique();
  legacy->setSchemeName("QV7_LEGACY");
  legacy->createPass();
  clash->load();
  auto* generator = Ogre::RTShader::ShaderGenerator::getSingletonPtr();
  ASSERT_TRUE(generator->createShaderBasedTechnique(*clash, "QV7_LEGACY", scheme));
  takeLines();
  EXPECT_EQ(resolver.handleSchemeNotFound(0, scheme, clash.get(), 0, nullptr), nullptr);
  const std::vector<LoggedLine> failed = takeLines();
  EXPECT_EQ(std::count_if(failed.begin(), failed.end(),
                          [](const LoggedLine& l) {
                            return l.text.rfind("Material scheme conversion failed from ", 0) == 0;
                          }),
            1)
      << ::testing::PrintToString(failed);

  generator->removeAllShaderBasedTechniques();
  for (const Ogre::MaterialPtr& made : {programmed, empty, lit, shadowed, other, clash}) mm.remove(made);
  Ogre::HighLevelGpuProgramManager::getSingleton().remove(none);
}
