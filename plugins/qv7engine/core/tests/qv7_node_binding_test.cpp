// Nodes, bones, bodies and animations bound to script objects in the
// harness's machine: the parents the kernel deletes them with, the
// animation marker, and the destroy callbacks deleting the engine objects.
#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/physics/qv7_body.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/qv7_skeleton.h"
#include "plugins/qv7engine/core/tests/qv7_buffer_fixture.h"

using namespace QV7;

class Qv7NodeBindingTest : public Qv7BufferTest {
 protected:
  int32_t take(int rc)
  {
    EXPECT_EQ(rc, 0);
    return MMpull(&m);
  }
  int32_t objectOf(QV7type type, const void* p)
  {
    const int32_t o = OBJfindTH(&m, QV7plugin.types[type], static_cast<int64_t>(reinterpret_cast<intptr_t>(p)));
    return o < 0 ? NIL : MMfetch(&m, o, 0);
  }
};

TEST_F(Qv7NodeBindingTest, DestroyCallbacksDeleteTheEngineObjectsChildrenFirstAndABoneAlone)
{
  ASSERT_NE(create(), NIL);
  SScene* s = kivoRoot->CreateScene("bound");
  Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem",
                                                                 s->GetGroupName(), false, true);
  const int32_t channel = ITOO(7);
  SEntity* e = s->CreateEntity(s->GetGroupName(), "robot", "robot.mesh", false);
  SSkeleton* k = s->CreateSkeleton("robot.robot", e, false);
  SBone* arm = k->GetBone("robot.Arm");
  SNode* hung = s->CreateNode("hung");
  hung->AttachToParent(arm);
  const int32_t entity = take(createObject(&m, channel, e, s));
  const int32_t bone = take(createBone(&m, channel, arm, s, e));
  const int32_t child = take(createObject(&m, channel, hung, s));
  ASSERT_NE(e->CreateBoxBody({1, 1, 1}), nullptr);
  const int32_t body = take(createBody(&m, channel, e));
  SNodeAnimation* a = e->CreateNodeAnimation("a", 1);
  EXPECT_EQ(a->GetKivoIndex(), -1);
  const int32_t anim = take(createAnim(&m, channel, a, e));
  EXPECT_EQ(a->GetKivoIndex(), 0);
  for (int32_t v : {entity, bone, child, body, anim}) ASSERT_NE(ww.MMreadPointer(&m, v), nullptr);
  EXPECT_EQ(ww.MMreadPointer(&m, bone), arm);

  // A bone's object goes alone: the node hung on it keeps its object.
  OBJdelTH(&m, QV7plugin.types[QV7T_OBJECT], static_cast<int64_t>(reinterpret_cast<intptr_t>(arm)));
  EXPECT_EQ(ww.MMreadPointer(&m, bone), nullptr);
  EXPECT_EQ(s->GetNode("robot.Arm"), nullptr);
  EXPECT_EQ(ww.MMreadPointer(&m, child), hung);
  EXPECT_EQ(s->GetNode("hung"), hung);

  // The entity's object takes its body's and animation's objects first.
  OBJdelTH(&m, QV7plugin.types[QV7T_OBJECT], static_cast<int64_t>(reinterpret_cast<intptr_t>(e)));
  for (int32_t v : {entity, body, anim}) EXPECT_EQ(ww.MMreadPointer(&m, v), nullptr);
  EXPECT_EQ(s->GetNode("robot"), nullptr);
  EXPECT_EQ(objectOf(QV7T_ANIM, a), NIL);

  // A node's object takes its children's objects with it, children first.
  SNode* top = s->CreateNode("top");
  hung->AttachToParent(top);
  const int32_t parent = take(createObject(&m, channel, top, s));
  OBJdelTH(&m, QV7plugin.types[QV7T_OBJECT], static_cast<int64_t>(reinterpret_cast<intptr_t>(top)));
  EXPECT_EQ(ww.MMreadPointer(&m, parent), nullptr);
  EXPECT_EQ(ww.MMreadPointer(&m, child), nullptr);
  EXPECT_EQ(s->GetNode("hung"), nullptr);
  EXPECT_EQ(s->GetNode("top"), nullptr);
  kivoRoot->DeleteScene(s);
}

// A node deleted before its body's object takes the body with it; the
// object's callback, run later, finds its pointer block cleared.
TEST_F(Qv7NodeBindingTest, ABodyWhoseNodeWentFirstLeavesItsObjectEmpty)
{
  ASSERT_NE(create(), NIL);
  SScene* s = kivoRoot->CreateScene("bodies");
  const int32_t channel = ITOO(7);
  SNode* n = s->CreateNode("N");
  ASSERT_NE(n->CreateBoxBody({1, 1, 1}), nullptr);
  const int32_t body = take(createBody(&m, channel, n));
  const int bodies = s->GetPhysicsWorld()->GetPhysicWorld()->getBodyCount();
  s->DeleteNode(n);
  EXPECT_EQ(s->GetPhysicsWorld()->GetPhysicWorld()->getBodyCount(), bodies - 1);
  EXPECT_EQ(ww.MMreadPointer(&m, body), nullptr);
  OBJdelTM(&m, QV7plugin.types[QV7T_PHYSICBODY], body);
  MMgc(&m);
  kivoRoot->DeleteScene(s);
}
