// The physics debug display in process on a render window under Xvfb: the
// movable text's quads read back from its buffers against the glyphs of
// the font, its colours and camera-facing transform; the debugger's
// per-body outlines and labels, their cache from pass to pass, the joint
// pass, the recorded rays and the world's switches.
#include <gtest/gtest.h>

#include <OgreFontManager.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreRenderQueue.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreTechnique.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"
#include "plugins/qv7engine/core/tests/qv7_node_fixture.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/physics/qv7_movable_text.h"
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"
#include "plugins/qv7engine/physics/qv7_newt_joint.h"
#include "plugins/qv7engine/physics/qv7_physic_world.h"

using OgreNewt::Debugger;
using OgreNewt::OgreAddons::MovableText;

namespace {

// A vertex of a text: position and texture coordinates.
struct TextVertex {
  // In the text's own space; the tests compare it with corners worked out by hand.
  Ogre::Vector3 p;
  Ogre::Vector2 uv;
};

// Unpacks the floats the text last wrote, five to a vertex: x, y, z, u, v. The bound on i + 5
// ignores a tail shorter than a whole vertex.
std::vector<TextVertex> textVertices(const MovableText& text)
{
  const std::vector<float>& f = text.writtenGeometry();
  std::vector<TextVertex> out;
  for (size_t i = 0; i + 5 <= f.size(); i += 5) out.push_back({{f[i], f[i + 1], f[i + 2]}, {f[i + 3], f[i + 4]}});
  return out;
}

// What a line object was given, and what its first section holds.
struct Lines {
  // Read in pairs, since the section is a line list: points 0 and 1 are the first segment, 2 and 3
  // the second.
  std::vector<Ogre::Vector3> points;
  Ogre::ColourValue colour;
};
// Checks as it reads: the section's vertex count must equal the number of points handed in. An
// object without a section counts as 0 vertices, so it must have no points either. The checks are
// not fatal, so the points and colour are returned even when one fails.
Lines linesOf(const OgreNewt::DebugLines* object)
{
  const auto& sections = object->getSections();
  const Ogre::RenderOperation* op = sections.empty() ? nullptr : sections[0]->getRenderOperation();
  EXPECT_EQ(op ? op->vertexData->vertexCount : 0u, object->getPoints().size()) << object->getName();
  if (op) {
    EXPECT_EQ(op->operationType, Ogre::RenderOperation::OT_LINE_LIST);
    EXPECT_EQ(sections[0]->getMaterialName(), "newtondebug");
  }
  return {object->getPoints(), object->getLineColour()};
}

// Packs a colour the way the text's colour buffer holds it, so whole buffers can be compared as
// integers.
Ogre::RGBA abgr(const Ogre::ColourValue& c) { return c.getAsABGR(); }

// Which of the nodes it watches were destroyed.
struct DestroyWatch : Ogre::Node::Listener {
  // Addresses serve as keys alone and are not followed, since the nodes behind them are gone.
  std::set<const Ogre::Node*> gone;
  // A node has room for one listener, so this replaces any it had. The watch has to outlive the
  // nodes it watches, because they call it while being destroyed.
  void watch(Ogre::Node* node) { node->setListener(this); }
  void nodeDestroyed(const Ogre::Node* node) override { gone.insert(node); }
};

// A ball joint to the world that tells under which node it was asked to draw.
struct ShowingJoint : OgreNewt::BallAndSocket {
  // The null parent ties the child body to the world instead of to a second body.
  explicit ShowingJoint(const OgreNewt::Body* child) : BallAndSocket(child, nullptr, Ogre::Vector3::ZERO) {}
  std::vector<Ogre::SceneNode*> asked;
  // Draws nothing, so the list shows how often the joint pass called and with which node.
  void showDebugData(Ogre::SceneNode* node) override { asked.push_back(node); }
};

}  // namespace

class Qv7MovableTextTest : public Qv7BufferSceneTest {
 protected:
  Qv7MovableTextTest() : Qv7BufferSceneTest("text") {}
  // The glyphs of the font the first text made.
  const Ogre::Font::GlyphInfo& glyph(char c)
  {
    // The font comes into being with the first text that asks for it. The text made here is
    // dropped at once, but the font stays registered with the manager, so the lookup below finds
    // it.
    if (!Ogre::FontManager::getSingleton().getByName(Debugger::kFontName, Ogre::RGN_AUTODETECT)) make("x");
    return Ogre::FontManager::getSingleton()
        .getByName(Debugger::kFontName, Ogre::RGN_AUTODETECT)
        ->getGlyphInfo(static_cast<unsigned char>(c));
  }
  // Width of a glyph relative to its height. The expected quads are built from it, so they follow
  // the font file instead of fixed numbers.
  float aspect(char c) { return glyph(c).aspectRatio; }
  // The default height of 0.5 makes a quad 1 unit tall, as quads are two character heights high.
  std::unique_ptr<MovableText> make(const std::string& caption, float h = 0.5f, const std::string& name = "label")
  {
    auto text = std::make_unique<MovableText>(name, caption, Debugger::kFontName, h, Ogre::ColourValue::White);
    return text;
  }
};

TEST_F(Qv7MovableTextTest, ConstructionNeedsANameAndACaption)
{
  EXPECT_EQ(thrownText([] { MovableText("", "x", Debugger::kFontName, 1); }),
            "InvalidParameters Trying to create MovableText without name | "
            "MovableText::MovableText");
  EXPECT_EQ(thrownText([] { MovableText("t", "", Debugger::kFontName, 1); }),
            "InvalidParameters Trying to create MovableText without caption | "
            "MovableText::MovableText");
  auto text = make("ab");
  EXPECT_EQ(text->getMovableType(), "MovableText");
  // The constructor has already built geometry and colours, so a fresh text has nothing pending.
  EXPECT_FALSE(text->needsUpdate()) << "built by the constructor";
  EXPECT_FALSE(text->needsColourUpdate());
  // The font of a name nobody made comes from the fallback file.
  const Ogre::FontPtr font = text->getFont();
  ASSERT_TRUE(font);
  EXPECT_EQ(font->getGroup(), "QV7/Internal");
  EXPECT_EQ(font->getSource(), "bluehigh.ttf");
  EXPECT_EQ(font->getTrueTypeSize(), 10);
  EXPECT_EQ(font->getTrueTypeResolution(), 128u);
  const Ogre::MaterialPtr& material = text->getMaterial();
  ASSERT_TRUE(material);
  EXPECT_EQ(material->getName(), "labelMaterial");
  EXPECT_EQ(material->getTechnique(0)->getSchemeName(), font->getMaterial()->getTechnique(0)->getSchemeName())
      << "the generator shades it from its own scheme";
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  // The depth test stays on so that bodies in front cover the label, while depth writes are off so
  // that the transparent parts of its quads hide nothing drawn later.
  EXPECT_TRUE(pass->getDepthCheckEnabled());
  EXPECT_FALSE(pass->getDepthWriteEnabled());
  EXPECT_FALSE(pass->getLightingEnabled());
  EXPECT_EQ(pass->getDepthBiasConstant(), 1);
  EXPECT_EQ(text->getWorldOrientation(), Ogre::Quaternion::IDENTITY) << "no camera yet";
}

// Each row gives a caption and layout with the top left corner expected for each quad. Every
// expected position carries an offset of -0.1 in x, 0.1 in y and -0.1 in z.
TEST_F(Qv7MovableTextTest, QuadsOfEachCaption)
{
  const float h = 0.5f;
  // The capital A is measured because a space is as wide as it when the space width is 0. In the
  // first row the b therefore starts 2 * h * (a + A) to the right of the a.
  const float a = aspect('a'), b = aspect('b'), A = aspect('A');
  struct Row {
    const char* caption;
    MovableText::HorizontalAlignment horizontal;
    // With h = 0.5 a line is 1 unit high. For the two lines of "a\nb" the first top edge lies at
    // 0.1 for V_BELOW, 1.6 for V_ABOVE and 0.85 for V_CENTER, and the second is 1 lower in each
    // case.
    MovableText::VerticalAlignment vertical;
    // 0 asks for the width of a capital A; another value is used as it stands, without the factor
    // 2 * h.
    float spaceWidth;
    // Six for each visible glyph. Spaces and line breaks make no quad, so "a b" has 12 and "ab\na"
    // has 18.
    size_t vertices;
    // Left and top edges of each quad.
    std::vector<Ogre::Vector2> corners;
  } rows[] = {
      {"a b", MovableText::H_LEFT, MovableText::V_BELOW, 0, 12, {{-0.1f, 0.1f}, {-0.1f + 2 * h * (a + A), 0.1f}}},
      {"a b", MovableText::H_LEFT, MovableText::V_BELOW, 0.75f, 12, {{-0.1f, 0.1f}, {-0.1f + 2 * h * a + 0.75f, 0.1f}}},
      {"a\nb", MovableText::H_LEFT, MovableText::V_BELOW, 0, 12, {{-0.1f, 0.1f}, {-0.1f, 0.1f - 2 * h}}},
      {"a\nb", MovableText::H_LEFT, MovableText::V_ABOVE, 0, 12, {{-0.1f, 3 * h + 0.1f}, {-0.1f, h + 0.1f}}},
      {"a\nb",
       MovableText::H_LEFT,
       MovableText::V_CENTER,
       0,
       12,
       {{-0.1f, 1.5f * h + 0.1f}, {-0.1f, -0.5f * h + 0.1f}}},
      {"ab",
       MovableText::H_CENTER,
       MovableText::V_BELOW,
       0,
       12,
       {{-0.1f - h * (a + b), 0.1f}, {-0.1f - h * (a + b) + 2 * h * a, 0.1f}}},
      {"ab\na",
       MovableText::H_CENTER,
       MovableText::V_BELOW,
       0,
       18,
       {{-0.1f - h * (a + b), 0.1f}, {-0.1f - h * (a + b) + 2 * h * a, 0.1f}, {-0.1f - h * a, 0.1f - 2 * h}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.caption) + " " + std::to_string(row.horizontal) + std::to_string(row.vertical) + " " +
                 std::to_string(row.spaceWidth));
    auto text = make(row.caption, h);
    // The text was built with the default layout, so both setters act on finished geometry and the
    // rebuild waits for getRenderOperation below.
    text->setTextAlignment(row.horizontal, row.vertical);
    text->setSpaceWidth(row.spaceWidth);
    Ogre::RenderOperation op;
    text->getRenderOperation(op);
    const std::vector<TextVertex> v = textVertices(*text);
    ASSERT_EQ(v.size(), row.vertices);
    EXPECT_EQ(op.vertexData->vertexCount, row.vertices);
    // Keeps 6 * q inside the vertex list in the loop below; being fatal, it stops the test before
    // a bad index.
    ASSERT_EQ(v.size(), 6 * row.corners.size());
    // The box starts from a real vertex, not from the origin, which would wrongly widen it
    // whenever the text lies to one side.
    Ogre::Vector3 lo = v[0].p, hi = v[0].p;
    for (size_t q = 0; q < row.corners.size(); q++) {
      const TextVertex* quad = &v[6 * q];
      EXPECT_NEAR(quad[0].p.x, row.corners[q].x, 1e-5) << "quad " << q;
      EXPECT_NEAR(quad[0].p.y, row.corners[q].y, 1e-5) << "quad " << q;
      // Vertex 1 is the lower left corner, so its distance from vertex 0 is the height of the
      // quad.
      EXPECT_NEAR(quad[1].p.y, row.corners[q].y - 2 * h, 1e-5) << "two character heights tall";
      EXPECT_EQ(quad[0].p.z, -0.1f);
      // The two triangles: (x1 y1) (x1 y2) (x2 y1), (x2 y1) (x1 y2) (x2 y2).
      EXPECT_EQ(quad[2].p, quad[3].p);
      EXPECT_EQ(quad[1].p, quad[4].p);
      // The lower right corner takes its x from the upper right one and its y from the lower left
      // one, which proves the quad is a rectangle.
      EXPECT_EQ(quad[5].p, Ogre::Vector3(quad[2].p.x, quad[1].p.y, -0.1f));
      for (int k = 0; k < 6; k++) {
        lo.makeFloor(quad[k].p);
        hi.makeCeil(quad[k].p);
      }
    }
    // Compared exactly: the bounds must come from the very floats written to the buffer, not from
    // a separate calculation.
    EXPECT_EQ(text->getBoundingBox().getMinimum(), lo);
    EXPECT_EQ(text->getBoundingBox().getMaximum(), hi);
    // Picks the "ab" row. Its left edge is -0.1 - h * (a + b) and its right edge -0.1 + h * (a +
    // b), so the two sum to -0.2. The three-quad row is left out; there each line is centred by
    // its own width.
    if (row.horizontal == MovableText::H_CENTER && row.corners.size() == 2) {
      EXPECT_NEAR(lo.x + hi.x, -0.2f, 1e-5) << "bounds centred on the line's middle";
    }
  }
}

TEST_F(Qv7MovableTextTest, GlyphsTexturesAndFallbacks)
{
  auto text = make("a\xC3");
  const std::vector<TextVertex> v = textVertices(*text);
  ASSERT_EQ(v.size(), 12u);
  const Ogre::Font::UVRect a = glyph('a').uvRect, q = glyph('?').uvRect;
  // Vertex 0 is the upper left corner of the quad and vertex 5 the lower right one, so these two
  // pin down the whole texture rectangle.
  EXPECT_EQ(v[0].uv, Ogre::Vector2(a.left, a.top));
  EXPECT_EQ(v[5].uv, Ogre::Vector2(a.right, a.bottom));
  EXPECT_EQ(v[6].uv, Ogre::Vector2(q.left, q.top)) << "a byte above 127 is drawn as ?";
  EXPECT_EQ(v[11].uv, Ogre::Vector2(q.right, q.bottom));
  // The radius is measured from the text's origin to the farthest vertex, not from the middle of
  // its box.
  float radius = 0;
  for (const TextVertex& t : v) radius = std::max(radius, t.p.length());
  EXPECT_NEAR(text->getBoundingRadius(), radius, 1e-5);

  // A font without "?": the build in the render that needs it throws.
  Ogre::FontPtr font = Ogre::FontManager::getSingleton().create("NoQuestion", "QV7/Internal");
  font->setParameter("type", "truetype");
  font->setParameter("source", "bluehigh.ttf");
  font->setParameter("size", "10");
  // Covers a and b alone, leaving out both c (99) and the fallback ? (63).
  font->setParameter("code_points", "97-98");
  // Both letters are in the font, so the constructor's own build succeeds and the failure is left
  // to the later caption.
  MovableText narrow("narrow", "ab", "NoQuestion", 0.5f);
  // Setting the caption just flags the rebuild, so the missing glyph goes unnoticed until the
  // render queue asks for geometry.
  narrow.setCaption("abc");
  EXPECT_TRUE(narrow.needsUpdate());
  Ogre::RenderQueue queue;
  EXPECT_EQ(thrownText([&] { narrow._updateRenderQueue(&queue); }),
            "ItemIdentity Code point 99 and fallback 63 not found in font "
            "NoQuestion | MovableText::_setupGeometry");

  // A caption emptied after construction: no quads, the null box.
  text->setCaption(" \n");
  Ogre::RenderOperation op;
  text->getRenderOperation(op);
  EXPECT_EQ(op.vertexData->vertexCount, 0u);
  EXPECT_TRUE(text->getBoundingBox().isNull());
  EXPECT_EQ(text->getBoundingRadius(), 0);
}

TEST_F(Qv7MovableTextTest, ColoursRewriteOnlyTheirBuffer)
{
  auto text = make("ab");
  text->setColor(Ogre::ColourValue(1, 0.5f, 0, 1));
  Ogre::RenderOperation op;
  text->getRenderOperation(op);
  // Fetches the binding anew on every call, so a buffer that had been swapped for a new one would
  // show up as a different address.
  const auto binding = [&] { return text->renderOperation().vertexData->vertexBufferBinding; };
  // Slot 0 holds positions and texture coordinates, slot 1 the colours. Keeping them apart is what
  // lets a colour change leave the geometry untouched.
  const Ogre::HardwareVertexBuffer* positions = binding()->getBuffer(0).get();
  const Ogre::HardwareVertexBuffer* colours = binding()->getBuffer(1).get();
  // Two glyphs of six vertices give twelve entries, all of one colour.
  EXPECT_EQ(text->writtenColours(), std::vector<Ogre::RGBA>(12, abgr(Ogre::ColourValue(1, 0.5f, 0, 1))));

  text->setColor(Ogre::ColourValue(1, 0.5f, 0, 1));
  EXPECT_FALSE(text->needsColourUpdate()) << "the same colour";
  EXPECT_FALSE(text->needsUpdate());
  text->setColor(Ogre::ColourValue(0, 0, 1, 0.5f));
  EXPECT_TRUE(text->needsColourUpdate());
  EXPECT_FALSE(text->needsUpdate()) << "the geometry stays";
  text->getRenderOperation(op);
  EXPECT_FALSE(text->needsColourUpdate());
  EXPECT_EQ(binding()->getBuffer(0).get(), positions) << "positions not rebuilt";
  EXPECT_EQ(binding()->getBuffer(1).get(), colours);
  EXPECT_EQ(text->writtenColours(), std::vector<Ogre::RGBA>(12, abgr(Ogre::ColourValue(0, 0, 1, 0.5f))));

  // Each look setter flags a rebuild only for a new value.
  struct Setter {
    const char* name;
    // The first call repeats the value the text holds at that moment, the second changes it. The
    // rows share one text, so a row starts from what the earlier ones left.
    std::function<void()> same, other;
  } setters[] = {
      {"caption", [&] { text->setCaption("ab"); }, [&] { text->setCaption("ba"); }},
      {"height", [&] { text->setCharacterHeight(0.5f); }, [&] { text->setCharacterHeight(0.25f); }},
      {"space", [&] { text->setSpaceWidth(0); }, [&] { text->setSpaceWidth(1); }},
      {"alignment", [&] { text->setTextAlignment(MovableText::H_LEFT, MovableText::V_BELOW); },
       [&] { text->setTextAlignment(MovableText::H_LEFT, MovableText::V_ABOVE); }},
  };
  for (const Setter& s : setters) {
    SCOPED_TRACE(s.name);
    s.same();
    EXPECT_FALSE(text->needsUpdate());
    s.other();
    EXPECT_TRUE(text->needsUpdate());
    // Clears the flag before the next row, whose first check expects a text with nothing pending.
    text->getRenderOperation(op);
    EXPECT_FALSE(text->needsUpdate());
    // All the new values keep two visible glyphs, so the size stays at 12 vertices of 5 floats, 60
    // in all.
    EXPECT_EQ(text->writtenGeometry().size(), 5 * 12u);
  }
}

TEST_F(Qv7MovableTextTest, OnTopAndSharedMaterialNames)
{
  auto text = make("ab");
  Ogre::Pass* pass = text->getMaterial()->getTechnique(0)->getPass(0);
  text->showOnTop(true);
  EXPECT_TRUE(text->getShowOnTop());
  EXPECT_FALSE(pass->getDepthCheckEnabled());
  EXPECT_TRUE(pass->getDepthWriteEnabled());
  // Sets the pass by hand to a value showOnTop(true) would not leave, so that a second call which
  // touched the material again would be seen.
  pass->setDepthWriteEnabled(false);
  text->showOnTop(true);
  EXPECT_FALSE(pass->getDepthWriteEnabled()) << "the same value leaves the material alone";
  text->showOnTop(false);
  EXPECT_TRUE(pass->getDepthCheckEnabled());

  // A second text of the name takes the material name; the first one's
  // end leaves the second's material registered.
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  auto first = make("ab", 0.5f, "twin");
  // Holding the pointer keeps the first material alive after its removal from the manager, so the
  // comparisons below cannot be fooled by a new material at the same address.
  const Ogre::MaterialPtr firstMaterial = first->getMaterial();
  EXPECT_EQ(materials.getByName("twinMaterial"), firstMaterial);
  auto second = make("cd", 0.5f, "twin");
  EXPECT_NE(materials.getByName("twinMaterial"), firstMaterial) << "the second's set-up removed the first's";
  EXPECT_EQ(materials.getByName("twinMaterial"), second->getMaterial());
  first.reset();
  EXPECT_EQ(materials.getByName("twinMaterial"), second->getMaterial());
  // Now the registered material is the second text's own, so this time the destructor does remove
  // the name.
  second.reset();
  EXPECT_FALSE(materials.getByName("twinMaterial"));
}

TEST_F(Qv7MovableTextTest, FacesTheCameraAtHalfTheNodeScale)
{
  auto text = make("ab");
  Ogre::SceneManager* manager = s_->GetOgreScenePointer();
  Ogre::SceneNode* node = manager->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(1, 2, 3));
  // Three different factors, so that a mix-up of axes shows. Halved they are 1, 2 and 3, the
  // values of half below.
  node->setScale(2, 4, 6);
  node->attachObject(text.get());
  // Of this translation just the y part counts: the node at (1, 2, 3) gives (1, 2.5, 3), and the 5
  // and 7 must leave no trace.
  text->setGlobalTranslation(Ogre::Vector3(5, 0.5f, 7));
  text->setLocalTranslation(Ogre::Vector3(0, 2.02f, 0));

  // Filled with nines so that any write at all can be noticed; an identity matrix could hide one.
  Ogre::Matrix4 untouched(9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
  Ogre::Matrix4 m = untouched;
  text->getWorldTransforms(&m);
  EXPECT_EQ(m, untouched) << "no camera notified";

  Ogre::Camera* camera = cam_->GetOgreCameraPointer();
  // The tilted axis gives a rotation matrix that is not symmetric, so a transposed result would
  // fail.
  cam_->SetOrientation(Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3(1, 1, 0).normalisedCopy()));
  // Derived orientations and positions are refreshed by hand, since no frame is rendered here to
  // do it.
  camera->getParentSceneNode()->_update(true, false);
  node->_update(true, false);
  text->_notifyCurrentCamera(camera);
  EXPECT_EQ(text->getWorldOrientation(), camera->getDerivedOrientation());
  text->getWorldTransforms(&m);
  Ogre::Matrix3 r;
  camera->getDerivedOrientation().ToRotationMatrix(r);
  const Ogre::Vector3 half(1, 2, 3);
  // The local translation is turned with the camera, so it moves the text along the camera's up on
  // screen, while the global one is added in world axes.
  const Ogre::Vector3 place = Ogre::Vector3(1, 2.5f, 3) + r * Ogre::Vector3(0, 2.02f, 0);
  for (int i = 0; i < 3; i++) {
    // The factor goes with the column, not the row: the text is scaled in its own axes first and
    // turned to the camera afterwards.
    for (int j = 0; j < 3; j++) EXPECT_NEAR(m[i][j], r[i][j] * half[j], 1e-5) << i << j;
    EXPECT_NEAR(m[i][3], place[i], 1e-5) << "translation " << i;
  }
  // The test owns the text, so it comes off the node before either of them is destroyed.
  node->detachObject(text.get());
  manager->destroySceneNode(node);
}

class Qv7DebuggerTest : public Qv7BufferSceneTest {
 protected:
  Qv7DebuggerTest() : Qv7BufferSceneTest("debug") {}
  void SetUp() override
  {
    Qv7BufferSceneTest::SetUp();
    // A fatal failure in the base set-up returns from that function alone; without this check the
    // lines below would use a scene that may not exist.
    if (HasFatalFailure()) return;
    world_ = s_->GetPhysicsWorld();
    debugger_ = world_->GetPhysicDebugger();
  }
  Ogre::SceneManager* manager() { return s_->GetOgreScenePointer(); }
  // Adds a named node with a box body at a place. The node's name is what the label shows in
  // brackets.
  QV7::SBody* box(const std::string& name, const Ogre::Vector3& at, const Ogre::Vector3& size = {1, 1, 1})
  {
    QV7::SNode* node = s_->CreateNode(name);
    node->SetPosition(at);
    return node->CreateBoxBody(size);
  }
  // Looks the body up in the debugger's cache by its physics body. Returns null when the body has
  // not been drawn; otherwise the pointer reaches into the cache and is good while the entry stays
  // there.
  const Debugger::BodyDebugData* entry(QV7::SBody* body)
  {
    const auto& cache = debugger_->getBodyDebugData();
    auto it = cache.find(body->getOgreNewtBodyPointer());
    return it == cache.end() ? nullptr : &it->second;
  }
  std::vector<std::string> recordedNames()
  {
    std::vector<std::string> names;
    for (const OgreNewt::DebugLines* lines : debugger_->getRecordedLines()) names.push_back(lines->getName());
    return names;
  }

  QV7::SPhysicWorld* world_ = nullptr;
  Debugger* debugger_ = nullptr;
};

TEST_F(Qv7DebuggerTest, SwitchesSetTheDisplayUpAndDown)
{
  EXPECT_FALSE(manager()->hasSceneNode(Debugger::kDebugNodeName));
  world_->SetPhysicWorldEnable(true);
  world_->SetPhysicDebugEnable(true);
  ASSERT_NE(debugger_->getDebugNode(), nullptr);
  EXPECT_EQ(debugger_->getDebugNode(), manager()->getSceneNode(Debugger::kDebugNodeName));
  EXPECT_EQ(debugger_->getRaycastNode(), manager()->getSceneNode(Debugger::kRaycastNodeName));
  EXPECT_EQ(debugger_->getDebugNode()->getParent(), manager()->getRootSceneNode());
  EXPECT_TRUE(debugger_->isRaycastRecording());
  EXPECT_FALSE(debugger_->isRaycastRecordingHitBodies());
  // A second init makes no second node.
  Ogre::SceneNode* node = debugger_->getDebugNode();
  // Called while the display is up, so it must find its node and keep it.
  debugger_->init(manager());
  EXPECT_EQ(debugger_->getDebugNode(), node);

  QV7::SBody* b = box("box", {0, 1, 0});
  // With both switches on, the world's update also runs a debug pass, so showDebugInformation need
  // not be called here.
  world_->UpdatePhysic(1.0f / 60);
  ASSERT_NE(entry(b), nullptr) << "drawn after the step";
  EXPECT_EQ(entry(b)->m_node->getParent(), debugger_->getDebugNode());

  // The world switched off takes the display down, on again brings it back.
  DestroyWatch watch;
  // Taken before the switch, as the cache entry it comes from is gone afterwards.
  Ogre::SceneNode* bodyNode = entry(b)->m_node;
  watch.watch(bodyNode);
  world_->SetPhysicWorldEnable(false);
  EXPECT_EQ(debugger_->getDebugNode(), nullptr);
  EXPECT_EQ(debugger_->getRaycastNode(), nullptr);
  EXPECT_FALSE(debugger_->isRaycastRecording());
  EXPECT_TRUE(debugger_->getBodyDebugData().empty());
  EXPECT_FALSE(manager()->hasSceneNode(Debugger::kDebugNodeName));
  EXPECT_EQ(watch.gone.count(bodyNode), 1u) << "the body's node too, though hidden first";
  EXPECT_TRUE(world_->GetPhysicDebugEnable()) << "the switch stays on";
  world_->SetPhysicWorldEnable(true);
  ASSERT_NE(debugger_->getDebugNode(), nullptr);
  // Switching on brings back the top nodes; the body's entry returns with the next pass.
  world_->UpdatePhysic(1.0f / 60);
  EXPECT_NE(entry(b), nullptr);
  world_->SetPhysicDebugEnable(false);
  EXPECT_FALSE(manager()->hasSceneNode(Debugger::kDebugNodeName));
  EXPECT_FALSE(manager()->hasSceneNode(Debugger::kRaycastNodeName));
  world_->UpdatePhysic(1.0f / 60);
  EXPECT_TRUE(debugger_->getBodyDebugData().empty()) << "no drawing while off";
}

TEST_F(Qv7DebuggerTest, OutlineAndLabelOfABody)
{
  QV7::SBody* b = box("box", {0, 1, 0});
  // A solid unit cube of mass 1 has an inertia of (1 + 1) / 12 = 0.1667 about each axis, which the
  // label prints as 0.17.
  b->SetMass(1);
  // Brings the display up directly, without the world's switches, so the passes happen where the
  // test calls for them.
  debugger_->init(manager());
  debugger_->showDebugInformation();
  const Debugger::BodyDebugData* data = entry(b);
  ASSERT_NE(data, nullptr);
  const void* address = b->getOgreNewtBodyPointer();
  char pointer[32];
  // The names carry the body's address, which keeps them apart for bodies with equal names.
  // Formatting it here with %p avoids relying on one platform's way of writing pointers.
  std::snprintf(pointer, sizeof pointer, "%p", address);
  EXPECT_EQ(data->m_lines->getName(), std::string("__OgreNewt__Debugger__Lines__") + pointer + "__");
  ASSERT_NE(data->m_text, nullptr);
  EXPECT_EQ(data->m_text->getName(), std::string("__OgreNewt__Debugger__Body__") + pointer + "__");
  EXPECT_EQ(data->m_text->getCaption(),
            "[box]\nMass: 1.00\nPosition: 0.00 x 1.00 x 0.00\nVelocity: 0.00 x "
            "0.00 x 0.00\n"
            "Omega: 0.00 x 0.00 x 0.00\nInertia: 0.17 x 0.17 x 0.17\n");
  EXPECT_EQ(data->m_text->getFontName(), "BlueHighway-10");
  EXPECT_EQ(data->m_text->getHorizontalAlignment(), MovableText::H_LEFT);
  EXPECT_EQ(data->m_text->getVerticalAlignment(), MovableText::V_ABOVE);
  EXPECT_EQ(data->m_text->getColor(), Ogre::ColourValue::White);
  EXPECT_FALSE(data->m_text->getCastShadows());
  EXPECT_FALSE(data->m_lines->getCastShadows());
  EXPECT_EQ(data->m_text->getParentSceneNode(), data->m_node);
  EXPECT_EQ(data->m_lines->getParentSceneNode(), data->m_node);
  // The node carries the body's position, so the outline's points are relative to the body and lie
  // around the origin.
  EXPECT_EQ(data->m_node->getPosition(), Ogre::Vector3(0, 1, 0));
  // Every segment is an edge of the unit box: both ends on the surface,
  // every one of the twelve edges among them, all white.
  const Lines lines = linesOf(data->m_lines);
  ASSERT_FALSE(lines.points.empty());
  ASSERT_EQ(lines.points.size() % 2, 0u);
  for (const Ogre::Vector3& p : lines.points) {
    // On the surface of the unit box the largest coordinate is 0.5 in size; a smaller value would
    // be a point inside, a larger one a point outside.
    const float m = std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)});
    EXPECT_NEAR(m, 0.5f, 1e-4) << text3(p);
  }
  EXPECT_EQ(lines.colour, Ogre::ColourValue::White);
  int edges = 0;
  // Three axes with four combinations of u and v name the twelve edges, each running from a to c
  // along its axis.
  for (int axis = 0; axis < 3; axis++)
    for (float u : {-0.5f, 0.5f})
      for (float v : {-0.5f, 0.5f}) {
        Ogre::Vector3 a, c;
        a[axis] = -0.5f, c[axis] = 0.5f;
        // The remainder picks the two other axes: for axis 2 they are 0 and 1.
        a[(axis + 1) % 3] = c[(axis + 1) % 3] = u;
        a[(axis + 2) % 3] = c[(axis + 2) % 3] = v;
        for (size_t i = 0; i < lines.points.size(); i += 2)
          if ((near3(lines.points[i], a) && near3(lines.points[i + 1], c)) ||
              (near3(lines.points[i], c) && near3(lines.points[i + 1], a))) {
            edges++;
            break;
          }
      }
  EXPECT_EQ(edges, 12);

  // A pass after the body sped up writes its new velocity; one at rest
  // leaves the label as it was.
  b->SetVelocity({1, 0, 0});
  // No step runs between these passes, so the label must show the velocity exactly as set.
  debugger_->showDebugInformation();
  EXPECT_NE(data->m_text->getCaption().find("\nVelocity: 1.00 x 0.00 x 0.00\n"), std::string::npos)
      << data->m_text->getCaption();
  EXPECT_EQ(data->m_node->getPosition(), b->getOgreNewtBodyPointer()->getVisualPosition());
  const std::string caption = data->m_text->getCaption();
  debugger_->showDebugInformation();
  EXPECT_EQ(data->m_text->getCaption(), caption);

  // The label of a body two units high: 0.2 high, 2.02 along the camera's up.
  QV7::SBody* tall = box("tall", {1, 0, 0}, {1, 2, 1});
  debugger_->showDebugInformation();
  MovableText* label = entry(tall)->m_text;
  EXPECT_NEAR(label->getCharacterHeight(), 0.2f, 1e-6);
  EXPECT_TRUE(near3(label->getLocalTranslation(), {0, 2.02f, 0}));
  Ogre::Camera* camera = cam_->GetOgreCameraPointer();
  cam_->SetOrientation(Ogre::Quaternion(Ogre::Degree(20), Ogre::Vector3::UNIT_Z));
  // Both nodes need fresh derived transforms, as the label's matrix combines the camera's
  // orientation with the body node's position.
  camera->getParentSceneNode()->_update(true, false);
  entry(tall)->m_node->_update(true, false);
  label->_notifyCurrentCamera(camera);
  Ogre::Matrix4 m;
  label->getWorldTransforms(&m);
  const Ogre::Vector3 up = camera->getDerivedUp();
  // A roll of 20 degrees turns up to about (-0.342, 0.940, 0). Times 2.02 and added to (1, 0, 0),
  // the label stands near (0.309, 1.898, 0), so it leans with the camera.
  EXPECT_TRUE(near3(m.getTrans(), Ogre::Vector3(1, 0, 0) + up * 2.02f)) << text3(m.getTrans());

  // Drawn by a frame: the text's geometry is built from the font.
  cam_->SetOrientation(Ogre::Quaternion::IDENTITY);
  wholeViewport();
  // Leaves a rebuild pending; the flag falls when the frame really reaches the label.
  label->setCaption("changed");
  frame();
  EXPECT_FALSE(label->needsUpdate());
  debugger_->deInit();
}

TEST_F(Qv7DebuggerTest, CacheFromPassToPass)
{
  debugger_->init(manager());
  debugger_->showDebugInformation();
  EXPECT_TRUE(debugger_->getBodyDebugData().empty()) << "no bodies: nothing drawn";

  QV7::SBody* kept = box("kept", {0, 0, 0});
  {
    // The inner block ends the joint before the later passes, which should meet the body alone.
    ShowingJoint joint(kept->getOgreNewtBodyPointer());
    debugger_->showDebugInformation();
    EXPECT_EQ(joint.asked, std::vector<Ogre::SceneNode*>{debugger_->getDebugNode()}) << "the joint pass";
  }
  // A copy, so the old pointers can still be compared after the cache entry is rebuilt or dropped.
  const Debugger::BodyDebugData first = *entry(kept);
  DestroyWatch watch;
  watch.watch(first.m_node);

  // Made and deleted between two passes: nothing of it after the next.
  QV7::SNode* brief = s_->CreateNode("brief");
  brief->CreateBoxBody({1, 1, 1});
  // The body goes with its node before any pass has seen it, so the cache must not pick up an
  // entry for it.
  s_->DeleteNode(brief);
  debugger_->showDebugInformation();
  EXPECT_EQ(debugger_->getBodyDebugData().size(), 1u);
  EXPECT_EQ(entry(kept)->m_lines, first.m_lines) << "outline reused";
  EXPECT_EQ(linesOf(entry(kept)->m_lines).points, linesOf(first.m_lines).points);

  // Rescaled: rebuilt in the same pass and still shown.
  kept->GetParentNode()->SetScale({2, 2, 2});
  debugger_->showDebugInformation();
  const Debugger::BodyDebugData* scaled = entry(kept);
  EXPECT_EQ(scaled->m_scale, Ogre::Vector3(2, 2, 2));
  EXPECT_EQ(scaled->m_node->getParent(), debugger_->getDebugNode());
  EXPECT_EQ(scaled->m_lines->getParentSceneNode(), scaled->m_node);
  // A unit box scaled by 2 reaches from -1 to 1, so the scale is in the points themselves.
  for (const Ogre::Vector3& p : linesOf(scaled->m_lines).points)
    EXPECT_NEAR(std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}), 1.0f, 1e-4) << text3(p);
  // The scaled box is two units high, which gives the same label offset as the body made with
  // height 2 in the outline test.
  EXPECT_TRUE(near3(scaled->m_text->getLocalTranslation(), {0, 2.02f, 0}));

  // Hidden: detached, not destroyed; the next pass shows them again.
  debugger_->hideDebugInformation();
  // The cache is kept while hidden; just the link between the top node and the bodies' nodes is
  // cut.
  EXPECT_EQ(debugger_->getDebugNode()->numChildren(), 0u);
  debugger_->showDebugInformation();
  EXPECT_EQ(debugger_->getDebugNode()->numChildren(), 1u);

  // Bodies gone take their drawing and nodes along: a thousand made and
  // deleted leave the scene manager's nodes as they were.
  s_->DeleteNode(kept->GetParentNode());
  // Deleting a body does not end its drawing in this test; the entry is dropped by the next pass.
  debugger_->showDebugInformation();
  EXPECT_TRUE(debugger_->getBodyDebugData().empty());
  EXPECT_EQ(watch.gone.count(first.m_node), 1u) << "the entry's node destroyed";
  std::vector<QV7::SNode*> many;
  for (int i = 0; i < 1000; i++) {
    many.push_back(s_->CreateNode("many" + std::to_string(i)));
    many.back()->CreateBoxBody({1, 1, 1});
  }
  debugger_->showDebugInformation();
  EXPECT_EQ(debugger_->getBodyDebugData().size(), 1000u);
  // Forgets earlier nodes, whose freed addresses may be used again, so that the count below is of
  // the thousand alone.
  watch.gone.clear();
  // All thousand nodes exist at the same time here, so their addresses differ and the set can
  // reach its full size.
  for (const auto& [body, data] : debugger_->getBodyDebugData()) watch.watch(data.m_node);
  for (QV7::SNode* n : many) s_->DeleteNode(n);
  debugger_->showDebugInformation();
  EXPECT_TRUE(debugger_->getBodyDebugData().empty());
  EXPECT_EQ(watch.gone.size(), 1000u) << "every node destroyed";

  // deInit destroys both top nodes and their children.
  QV7::SBody* last = box("last", {0, 0, 0});
  debugger_->showDebugInformation();
  watch.gone.clear();
  watch.watch(entry(last)->m_node);
  debugger_->addRay(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Y);
  debugger_->deInit();
  EXPECT_FALSE(manager()->hasSceneNode(Debugger::kDebugNodeName));
  EXPECT_FALSE(manager()->hasSceneNode(Debugger::kRaycastNodeName));
  EXPECT_EQ(watch.gone.size(), 1u) << "the child went with its top node";
  EXPECT_TRUE(debugger_->getRecordedLines().empty());
}

TEST_F(Qv7DebuggerTest, PolygonsOutlines)
{
  struct Row {
    // Coordinates in a flat row, three to a vertex, hence the division by 3 below.
    std::vector<float> vertices;
    // The outline begins with the closing edge, from the last vertex to the first, and then
    // follows the vertices in order. Three vertices give 3 segments, 6 points; two give the same
    // segment there and back; one gives none.
    std::vector<Ogre::Vector3> expected;
  } rows[] = {
      {{0, 0, 0}, {}},
      {{0, 0, 0, 1, 0, 0}, {{1, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}}},
      {{0, 0, 0, 1, 0, 0, 0, 1, 0}, {{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
  };
  OgreNewt::DebugLines lines("polygons");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.vertices.size() / 3);
    // One object serves all rows, so the points of the row before must go first.
    lines.clear();
    lines.beginLines(Ogre::ColourValue::White);
    Debugger::newtonPerPoly(&lines, static_cast<int>(row.vertices.size() / 3), row.vertices.data(), 0);
    // Closes the section; linesOf reads the vertex count from it.
    lines.end();
    EXPECT_EQ(linesOf(&lines).points, row.expected);
  }
}

TEST_F(Qv7DebuggerTest, RecordedRaysAndBodies)
{
  world_->SetPhysicWorldEnable(true);
  world_->SetPhysicDebugEnable(true);
  // The low box fills y from 0.5 to 1.5 and the high one from 2.5 to 3.5, so a ray straight down
  // from y = 10 meets the high one first.
  box("low", {0, 1, 0});
  QV7::SBody* high = box("high", {0, 3, 0});
  OgreNewt::World* nw = world_->GetPhysicWorld();
  struct Refusing : OgreNewt::BasicRaycast {
    OgreNewt::Body* refused = nullptr;
    // Returning false passes over a body before it is tested, so the ray goes on to the low box.
    bool userPreFilterCallback(OgreNewt::Body* b) override { return b != refused; }
  } cast;
  cast.refused = high->getOgreNewtBodyPointer();
  const std::string head = "__OgreNewt__Raycast_Debugger__Lines__";

  // Recording without hit bodies: the ray alone, in green.
  cast.go(nw, {0, 10, 0}, {0, -10, 0}, true);
  EXPECT_EQ(recordedNames(), std::vector<std::string>{head + "Raycastline__0__"});
  const Lines ray = linesOf(debugger_->getRecordedLines().front());
  EXPECT_EQ(ray.points, (std::vector<Ogre::Vector3>{{0, 10, 0}, {0, -10, 0}}));
  EXPECT_EQ(ray.colour, Ogre::ColourValue::Green);
  EXPECT_EQ(debugger_->getRecordedLines().front()->getParentSceneNode(), debugger_->getRaycastNode());

  // With them: the refused body black, the hit one red, at their poses.
  debugger_->startRaycastRecording(true);
  cast.go(nw, {0, 10, 0}, {0, -10, 0}, true);
  // The list still holds the ray of the first cast. Each kind of line has its own counter, so the
  // second ray is number 1 while the first discarded and hit bodies are number 0.
  EXPECT_EQ(recordedNames(), (std::vector<std::string>{head + "Raycastline__0__", head + "Raycastline__1__",
                                                       head + "DiscardedBody__0__", head + "HitBody__0__"}));
  // Skips the two rays; the discarded body comes next and the hit one after it.
  auto it = std::next(debugger_->getRecordedLines().begin(), 2);
  const Lines discarded = linesOf(*it++), hit = linesOf(*it);
  ASSERT_FALSE(discarded.points.empty());
  EXPECT_EQ(discarded.colour, Ogre::ColourValue::Black);
  EXPECT_EQ(hit.colour, Ogre::ColourValue::Red);
  // These points are in world space, unlike a body's outline: the high box lies within 0.5 of y =
  // 3. The extra 0.0001 allows for rounding.
  for (const Ogre::Vector3& p : discarded.points) EXPECT_NEAR(p.y, 3, 0.5001f);
  for (const Ogre::Vector3& p : hit.points) EXPECT_NEAR(p.y, 1, 0.5001f);

  // A convex cast: its shape once at equal ends, twice apart.
  auto shape = std::make_shared<OgreNewt::CollisionPrimitives::Box>(nw, Ogre::Vector3(1, 1, 1), 0);
  debugger_->addConvexRay(shape, {0, 0, 0}, Ogre::Quaternion::IDENTITY, {0, 0, 0});
  debugger_->addConvexRay(shape, {0, 0, 0}, Ogre::Quaternion::IDENTITY, {5, 0, 0});
  // The two convex casts were added last, so they sit at the end of the list.
  it = std::prev(debugger_->getRecordedLines().end(), 2);
  EXPECT_EQ((*it)->getName(), head + "Convexcastlines__0__");
  const Lines once = linesOf(*it++), twice = linesOf(*it);
  EXPECT_EQ(twice.points.size(), 2 * once.points.size());
  EXPECT_EQ(once.colour, Ogre::ColourValue::Blue);
  // The second half repeats the first outline point by point, moved by the 5 units between the two
  // ends.
  for (size_t i = 0; i < once.points.size(); i++)
    EXPECT_TRUE(near3(twice.points[once.points.size() + i], once.points[i] + Ogre::Vector3(5, 0, 0)));

  // The next pre-update's clear drops them all.
  s_->PreUpdate();
  EXPECT_TRUE(debugger_->getRecordedLines().empty());
  EXPECT_EQ(debugger_->getRaycastNode()->numAttachedObjects(), 0u);
  cast.go(nw, {0, 10, 0}, {0, -10, 0}, true);
  EXPECT_EQ(recordedNames().front(), head + "Raycastline__2__") << "the counters go on";

  // Without init nothing is recorded.
  world_->SetPhysicDebugEnable(false);
  // Asking for recording is not enough: switching the display off removed the node the lines hang
  // on.
  debugger_->startRaycastRecording(true);
  cast.go(nw, {0, 10, 0}, {0, -10, 0}, true);
  debugger_->addConvexRay(shape, {0, 0, 0}, Ogre::Quaternion::IDENTITY, {0, 0, 0});
  EXPECT_TRUE(debugger_->getRecordedLines().empty());
  debugger_->stopRaycastRecording();
}

// A world of the binding alone, on a scene manager of its own, cleared by
// the renderer while the display is up.
TEST_F(Qv7DebuggerTest, ARendererClearLeavesNoPointerBehind)
{
  Ogre::SceneManager* own = Ogre::Root::getSingleton().createSceneManager();
  {
    // The inner block ends the body, the shape and the world, in that order, before their scene
    // manager is destroyed below.
    OgreNewt::World world;
    Debugger* debugger = world.getDebugger();
    auto collision = std::make_shared<OgreNewt::CollisionPrimitives::Box>(&world, Ogre::Vector3(1, 1, 1), 0);
    OgreNewt::Body body(&world, collision);
    body.setMass(2);
    debugger->init(own);
    debugger->showDebugInformation();
    const auto& cache = debugger->getBodyDebugData();
    ASSERT_EQ(cache.size(), 1u);
    // The twelve characters are the brackets, the line break and "Mass: 2.0"; the second decimal
    // of 2.00 is cut off.
    EXPECT_EQ(cache.begin()->second.m_text->getCaption().substr(0, 12), "[]\nMass: 2.0") << "no node: no name";
    EXPECT_EQ(cache.begin()->second.m_scale, Ogre::Vector3::UNIT_SCALE);
    debugger->addRay(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_X);
    // Destroys the nodes and objects of the scene behind the debugger's back, so its own pointers
    // and both lists must be dropped at the same time.
    own->clearScene();
    EXPECT_EQ(debugger->getDebugNode(), nullptr);
    EXPECT_EQ(debugger->getRaycastNode(), nullptr);
    EXPECT_TRUE(debugger->getBodyDebugData().empty());
    EXPECT_TRUE(debugger->getRecordedLines().empty());
    // A pass and a ray with no nodes to hang on must do nothing, and must not touch what was
    // destroyed.
    debugger->showDebugInformation();
    debugger->addRay(Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_X);
    EXPECT_TRUE(debugger->getRecordedLines().empty()) << "nothing without nodes";
    // The physics world still has its body, so new nodes and one pass are enough to draw it again.
    debugger->init(own);
    ASSERT_NE(debugger->getDebugNode(), nullptr);
    debugger->showDebugInformation();
    EXPECT_EQ(debugger->getBodyDebugData().size(), 1u);
    // Takes the display down while the scene manager that owns its nodes still exists.
    debugger->deInit();
  }
  Ogre::Root::getSingleton().destroySceneManager(own);
}
