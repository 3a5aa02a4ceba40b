// Single entities loaded, loaded in the background and cloned through
// scripts, the scene's animation list, and the two helpers that bind an
// entity's animations and skeleton. The background loads' events run from
// a queue of the test's own, polled after each frame as the service does.
#include <OgreEntity.h>
#include <OgreWorkQueue.h>
#include <boost/asio/io_context.hpp>

#include <chrono>

#include "kernel/event.h"
#include "plugins/qv7engine/animation/qv7_animations.h"
#include "plugins/qv7engine/natives/qv7_skeleton_objects.h"
#include "plugins/qv7engine/natives/tests/qv7_entity_fixture.h"

namespace {

using QV7::SEntity;
using QV7::SNode;

// Adds four things to the entity fixture: meshes of several kinds, service globals pointed at this
// test's machine and queue, a script callback that records its calls, and helpers to run frames
// and read that record. Callbacks of the background loads run when a test polls queue_, so a test
// decides when they can happen.
class Qv7SceneEntitiesTest : public Qv7EntityNativesTest {
 protected:
  void SetUp() override
  {
    Qv7EntityNativesTest::SetUp();
    // A fatal assertion in the base's SetUp leaves just that function, so the state has to be
    // asked for here before s_ and media_ are used.
    if (HasFatalFailure()) return;
    for (const char* f : {"robot.mesh", "morph.mesh", "posed.mesh", "ball.mesh", "twin.mesh"})
      fs::copy_file(std::string(QV7_TEST_SCENE_MEDIA) + "/" + f, media_ + "/" + f);
    // The same mesh one directory down, for the loads that name it as sub\deep.mesh or
    // sub/deep.mesh.
    fs::copy_file(media_ + "/noskeleton.mesh", media_ + "/sub/deep.mesh");
    // Ogre lists a location's files when the location is added. The files copied above are found
    // because the group is cleared and the location removed and added again, this time recursive
    // so that sub is listed too.
    Ogre::ResourceGroupManager::getSingleton().clearResourceGroup(s_->GetGroupName());
    Ogre::ResourceGroupManager::getSingleton().removeResourceLocation(media_, s_->GetGroupName());
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(media_, "KivoFileSystem", s_->GetGroupName(), true,
                                                                   true);
    // Both globals are kept before they are replaced, since TearDown puts these copies back.
    savedService_ = OBJservice;
    savedMain_ = mm;
    OBJservice.scriptEvents = &queue_;
    mm = &m;
    // The callback puts a pair of name and user value in front of the list, so calls is newest
    // first and each cell is [pair rest]. One call of loaded on "ready" with 1 shows as [["ready"
    // 1] nil].
    ASSERT_EQ(load("typeof calls = [[S I] r1];;\n"
                   "fun loaded(o, u) = set calls = [[(QV7ObjectGetName o) u] calls]; 0;;",
                   "loads"),
              0);
    // Drops the lines logged during set-up, so that a test's first seen() returns its own.
    seen();
  }
  void TearDown() override
  {
    // Restored while queue_ still exists: the global must not keep a pointer to a member of a
    // fixture about to be destroyed.
    OBJservice = savedService_;
    mm = savedMain_;
    Qv7EntityNativesTest::TearDown();
  }
  // A frame, then the events it posted, as the service runs them.
  void eventFrame()
  {
    frame();
    // An io_context that has run out of work is stopped, and a later poll would return at once
    // without running handlers. The restart makes it usable again for each frame.
    queue_.restart();
    queue_.poll();
  }
  std::string calls() { return show(valueOf("calls")); }
  // Runs the loaded function of no argument; its status, the result shown
  // in result.
  int runFn(const char* name)
  {
    m.pp = envSlot_;
    MMpush(&m, valueOf(name));
    const int rc = Minterpreter(&m);
    // The result is rendered before the stack is reset below, while its value is still on top.
    result = rc == 1 ? show(MMget(&m, 0)) : std::string("<failed>");
    m.pp = envSlot_;
    return rc;
  }
  // Frames until the callbacks recorded reach the count; false at the
  // deadline.
  bool waitForCalls(size_t count)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      eventFrame();
      size_t n = 0;
      // Walks the list by its second field, the rest of the list. The global is read anew after
      // each frame, as the callbacks replace its value.
      for (int32_t l = valueOf("calls"); l != NIL; l = MMfetch(&m, OTOP(l), 1)) n++;
      // Reaching more than the count also ends the wait, so a caller that needs an exact number
      // must check it afterwards.
      if (n >= count) return true;
    }
    return false;
  }
  // Null both for a name the scene does not have and for a node that is not an entity.
  SEntity* entity(const char* name) { return dynamic_cast<SEntity*>(s_->GetNode(name)); }

  boost::asio::io_context queue_;
  OBJserviceQueues savedService_{};
  Mmachine* savedMain_ = nullptr;
};

const LoggedLine kNone{-1, ""};

TEST_F(Qv7SceneEntitiesTest, LoadsGiveTheEntitysObjectOrNilWithTheExceptionLine)
{
  // The rows run in order on one scene and depend on it: the second "a" fails because the first
  // row has taken that name.
  struct Case {
    std::string source;
    const char* name;  // the entity the load makes; null: nil comes back
    bool line;         // an exception line
  } cases[] = {
      {"QV7SceneLoadEntity s nil \"a\" _P \"noskeleton.mesh\"", "a", false},
      {"QV7SceneLoadEntityByResourceName s nil \"b\" \"noskeleton.mesh\"", "b", false},
      {"QV7SceneLoadEntity s nil \"c\" _P \"sub\\\\deep.mesh\"", "c", false},
      {"QV7SceneLoadEntityByResourceName s nil \"d\" \"sub/deep.mesh\"", "d", false},
      {"QV7SceneLoadEntity s \"General\" \"e\" _P \"morph.mesh\"", "e", false},
      {"QV7SceneLoadEntity s nil \"a\" _P \"noskeleton.mesh\"", nullptr, true},
      {"QV7SceneLoadEntity s nil \"n\" _P \"noskeleton.mesh\"", nullptr, true},
      {"QV7SceneLoadEntity s nil \"lost\" _P \"absent.mesh\"", nullptr, true},
      {"QV7SceneLoadEntityByResourceName s nil \"lost2\" \"absent.mesh\"", nullptr, true},
      {"QV7SceneLoadEntity nil nil \"x\" _P \"noskeleton.mesh\"", nullptr, false},
      {"QV7SceneLoadEntity s nil nil _P \"noskeleton.mesh\"", nullptr, false},
      {"QV7SceneLoadEntity s nil \"x\" nil", nullptr, false},
      {"QV7SceneLoadEntityByResourceName s nil \"x\" nil", nullptr, false},
  };
  for (const Case& c : cases) {
    // Taken before each load, to show that a refused or failed load leaves no node behind.
    const size_t before = s_->GetNodes().size();
    const bool nil = gaveNil(c.source, "s");
    const std::vector<LoggedLine> lines = seen();
    EXPECT_EQ(nil, c.name == nullptr) << c.source;
    bool exception = false;
    // The prefix test comes before back(), which needs a text that is not empty.
    for (const LoggedLine& l : lines)
      if (l.mask == 16 && l.text.rfind("An exception has occurred: ", 0) == 0 && l.text.back() == '\n') exception = true;
    // Separates two ways to nil: a taken name or a missing mesh logs an exception, while a nil
    // scene, name or file gives nil without one.
    EXPECT_EQ(exception, c.line) << c.source;
    if (!c.name) {
      EXPECT_EQ(s_->GetNodes().size(), before) << c.source;
      continue;
    }
    SEntity* e = entity(c.name);
    ASSERT_NE(e, nullptr) << c.source;
    EXPECT_NE(objectOf(QV7T_OBJECT, e), NIL);
    EXPECT_EQ(fatherOf(QV7T_OBJECT, e), std::make_pair(QV7plugin.types[QV7T_SCENE], handle(s_)));
    // Holds for a nil group and for the row that passes "General" alike: the entity ends up in the
    // scene's own group.
    EXPECT_EQ(e->GetGroupName(), s_->GetGroupName()) << c.source;
    EXPECT_NE(e->getOgreEntityPointer(), nullptr);
  }
  // The loaded morph mesh's vertex animation has its object, under the
  // entity's, with its track's.
  QV7::SAnim* bend = entity("e")->GetAnimation("bend");
  ASSERT_NE(bend, nullptr);
  EXPECT_EQ(fatherOf(QV7T_ANIM, bend), std::make_pair(QV7plugin.types[QV7T_OBJECT], handle(entity("e"))));
  ASSERT_EQ(bend->GetNumAnimationsTracks(), 1);
  EXPECT_NE(objectOf(QV7T_ANIMTRACK, bend->GetAnimationTrack(0)), NIL);
}

TEST_F(Qv7SceneEntitiesTest, ABackgroundLoadCallsBackOnceInALaterFrame)
{
  // The queue holds the first request until the native has returned.
  Ogre::WorkQueue* work = Ogre::Root::getSingleton().getWorkQueue();
  work->setPaused(true);
  // Covers six requests. 1 and 2 wait for the same mesh; "plain" loads noskeleton.mesh first, so 3
  // finds it loaded; the object of 4 is destroyed before its mesh can arrive; 5 repeats a taken
  // name and 6 has no scene. The last two make up the result, hence [nil nil].
  ASSERT_EQ(load("typeof first = QV7_OBJECT;;\n"
                 "fun start() = set first = QV7SceneLoadEntityInBackground s nil \"first\" _P \"ball.mesh\" @loaded 1;\n"
                 "  QV7SceneLoadEntityInBackground s nil \"again\" _P \"ball.mesh\" @loaded 2;\n"
                 "  QV7SceneLoadEntity s nil \"plain\" _P \"noskeleton.mesh\";\n"
                 "  QV7SceneLoadEntityInBackground s nil \"ready\" _P \"noskeleton.mesh\" @loaded 3;\n"
                 "  QV7SceneLoadEntityInBackground s nil \"gone\" _P \"posed.mesh\" @loaded 4;\n"
                 "  QV7ObjectDestroy QV7SceneGetObject s \"gone\";\n"
                 "  [(QV7SceneLoadEntityInBackground s nil \"first\" _P \"ball.mesh\" @loaded 5)\n"
                 "   (QV7SceneLoadEntityInBackground nil nil \"x\" _P \"ball.mesh\" @loaded 6)];;",
                 "start"),
            0);
  ASSERT_EQ(runFn("start"), 1);
  EXPECT_EQ(result, "[nil nil]");
  work->setPaused(false);
  SEntity* first = entity("first");
  ASSERT_NE(first, nullptr);
  EXPECT_NE(objectOf(QV7T_OBJECT, first), NIL);
  // Certain because the work queue was paused during the script: the node and its object exist
  // before the mesh does.
  EXPECT_EQ(first->getOgreEntityPointer(), nullptr);
  EXPECT_EQ(entity("gone"), nullptr);
  // A mesh loaded already completes at once, yet calls back only later.
  ASSERT_NE(entity("ready"), nullptr);
  EXPECT_NE(entity("ready")->getOgreEntityPointer(), nullptr);
  // No callback may run inside the native, not even for "ready", whose mesh needed no wait.
  EXPECT_EQ(calls(), "nil");

  ASSERT_TRUE(waitForCalls(3)) << "three callbacks within 60 s: " << calls();
  // Further frames give a second or unwanted callback the chance to show up before the list is
  // read.
  for (int i = 0; i < 3; i++) eventFrame();
  const std::string got = calls();
  // Searched one by one, since the order in which the loads complete is not fixed.
  for (const char* call : {"[\"first\" 1]", "[\"again\" 2]", "[\"ready\" 3]"})
    EXPECT_NE(got.find(call), std::string::npos) << call << " in " << got;
  // Request 4 lost its object and 5 was refused. Request 6 is covered by the count of quotes
  // below: three names make 6, and a fourth call would make 8.
  EXPECT_EQ(got.find(" 4]"), std::string::npos) << got;
  EXPECT_EQ(got.find(" 5]"), std::string::npos) << got;
  // Once each: three pairs in all.
  EXPECT_EQ(std::count(got.begin(), got.end(), '"'), 6) << got;
  EXPECT_NE(first->getOgreEntityPointer(), nullptr);
}

// The handler fires once for a complete entity, and not at all once its
// object is gone (an entity made later at that address sees nothing).
TEST_F(Qv7SceneEntitiesTest, TheLoadedEventFiresOnceAndNotForAGoneObject)
{
  // Loading "plain" first makes the mesh available, so "ready" is complete when the script returns
  // and its event waits in the queue, as runFn polls nothing.
  ASSERT_EQ(load("fun startReady() = QV7SceneLoadEntity s nil \"plain\" _P \"noskeleton.mesh\";\n"
                 "  QV7SceneLoadEntityInBackground s nil \"ready\" _P \"noskeleton.mesh\" @loaded 1; 0;;",
                 "ready"),
            0);
  ASSERT_EQ(runFn("startReady"), 1);
  SEntity* ready = entity("ready");
  ASSERT_NE(ready, nullptr);
  // The event is queued; its entity goes, and a complete entity without an
  // event of its own is handed the address.
  const int64_t address = handle(ready);
  EXPECT_EQ(getObjectLoadedEvent(&m, address, 0), 0);  // fired: the callback ran once
  EXPECT_EQ(calls(), "[[\"ready\" 1] nil]");
  // The first call used up the callback, so a repeat for the same entity returns 0 and records
  // nothing.
  EXPECT_EQ(getObjectLoadedEvent(&m, address, 0), 0);
  EXPECT_EQ(calls(), "[[\"ready\" 1] nil]");
  // Now the event queued by the load itself arrives, after the direct call, and must find nothing
  // left to call.
  eventFrame();
  EXPECT_EQ(calls(), "[[\"ready\" 1] nil]");
  // From here on address serves as a plain number to look up, and ready must not be dereferenced.
  OBJdelTH(&m, QV7plugin.types[QV7T_OBJECT], address);
  EXPECT_EQ(getObjectLoadedEvent(&m, address, 0), 0);
  EXPECT_EQ(getObjectLoadedEvent(&m, 0, 0), 0);
  EXPECT_EQ(calls(), "[[\"ready\" 1] nil]");
}

TEST_F(Qv7SceneEntitiesTest, ClonesGetSkeletonObjectsOrShareTheSourcesNode)
{
  SEntity* plain = fileEntity("plain", "noskeleton.mesh");
  SEntity* robot = fileEntity("robot", "robot.mesh");
  SEntity* sharer = fileEntity("sharer", "robot.mesh");
  // The two robots differ in the flag alone: the first gets a skeleton node of its own, the second
  // a shared one. The clones below must follow their source in this.
  ASSERT_EQ(createSkeletonAnimations(&m, robot, false, channel_), 0);
  ASSERT_EQ(createSkeletonAnimations(&m, sharer, true, channel_), 0);
  ASSERT_NE(sharer->GetSkeleton(), nullptr);
  ASSERT_TRUE(sharer->GetSkeleton()->IsShared());
  // The three failing clones come last on purpose: a node that is no entity, a nil source, and the
  // name robot2, which is taken because the clone above has already been made.
  ASSERT_EQ(load("typeof plainClone = QV7_OBJECT;;\n"
                 "fun clones() = set plainClone = QV7SceneCloneEntity s \"plain2\" QV7SceneGetObject s \"plain\";\n"
                 "  QV7SceneCloneEntity s \"robot2\" QV7SceneGetObject s \"robot\";\n"
                 "  QV7SceneCloneEntity s \"sharer2\" QV7SceneGetObject s \"sharer\";\n"
                 "  [(QV7SceneCloneEntity s \"notentity\" n) (QV7SceneCloneEntity s \"nil\" nil)\n"
                 "   (QV7SceneCloneEntity s \"robot2\" QV7SceneGetObject s \"robot\")];;",
                 "clones"),
            0);
  // Despite its name this counts all objects of the type before cloning, the source entities
  // included. It is the base for the sum at the end.
  const int bones = objects(QV7T_OBJECT);
  ASSERT_EQ(runFn("clones"), 1);
  EXPECT_EQ(result, "[nil nil nil]");
  EXPECT_EQ(s_->GetNode("notentity"), nullptr);
  SEntity* plain2 = entity("plain2");
  ASSERT_NE(plain2, nullptr);
  EXPECT_EQ(plain2->GetSkeleton(), nullptr);
  EXPECT_EQ(plain2->GetMesh(), plain->GetMesh());
  // A dead source gives nil without a line.
  seen();
  EXPECT_TRUE(gaveNil("(QV7ObjectDestroy plainClone; QV7SceneCloneEntity s \"plain3\" plainClone)", "s"));
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(s_->GetNode("plain3"), nullptr);

  SEntity* robot2 = entity("robot2");
  ASSERT_NE(robot2, nullptr);
  QV7::SSkeleton* own = robot2->GetSkeleton();
  ASSERT_NE(own, nullptr);
  // The skeleton node is named after the clone, not after the source, so the two do not collide in
  // the scene.
  EXPECT_EQ(own->GetName(), "robot2.robot");
  EXPECT_FALSE(own->GetBones().empty());
  // Each bone's object hangs under the clone's object; under the source's it would go when the
  // source does.
  for (const auto& [name, bone] : own->GetBones())
    EXPECT_EQ(fatherOf(QV7T_OBJECT, bone), std::make_pair(QV7plugin.types[QV7T_OBJECT], handle(robot2))) << name;

  SEntity* sharer2 = entity("sharer2");
  ASSERT_NE(sharer2, nullptr);
  // The same pointer, not an equal copy: cloning an entity with a shared skeleton makes no second
  // node.
  EXPECT_EQ(sharer2->GetSkeleton(), sharer->GetSkeleton());
  // Three clones (one destroyed since) and robot2's bones; the shared
  // node brought none.
  EXPECT_EQ(objects(QV7T_OBJECT), bones + 2 + static_cast<int>(own->GetBones().size()));
}

TEST_F(Qv7SceneEntitiesTest, TheScenesAnimationsInMapOrder)
{
  // An empty list and a missing scene look the same to a script: both are nil.
  EXPECT_TRUE(gaveNil("QV7SceneGetAnimations s", "s"));
  EXPECT_TRUE(gaveNil("QV7SceneGetAnimations nil", "s"));
  ASSERT_EQ(load("fun one() = QV7SceneCreateAnimationSequence s \"seq\"; QV7SceneGetAnimations s;;\n"
                 "fun more() = QV7SceneCreateAnimationSequence s \"b\"; QV7SceneCreateAnimationSequence s \"c\";\n"
                 "  QV7SceneCreateAnimationSequence s \"d\"; QV7SceneGetAnimations s;;",
                 "seqs"),
            0);
  // The list's animations as the engine holds them.
  auto listed = [&](const char* name) {
    // Reads the engine pointers out of the list instead of using runFn, because show() cannot
    // render objects.
    m.pp = envSlot_;
    MMpush(&m, valueOf(name));
    std::vector<const void*> out;
    EXPECT_EQ(Minterpreter(&m), 1) << name;
    for (int32_t l = MMget(&m, 0); l != NIL; l = MMfetch(&m, OTOP(l), 1)) out.push_back(held(MMfetch(&m, OTOP(l), 0)));
    m.pp = envSlot_;
    return out;
  };
  const std::vector<const void*> one = listed("one");
  ASSERT_EQ(s_->GetAnimations().size(), 1u);
  EXPECT_EQ(one, std::vector<const void*>{s_->GetAnimations().begin()->second});
  const std::vector<const void*> all = listed("more");
  std::vector<const void*> expected;
  // The expectation follows the scene's own container, so the test asks for its iteration order
  // and not for the order of creation, seq, b, c, d.
  for (const auto& [key, animation] : s_->GetAnimations()) expected.push_back(animation);
  EXPECT_EQ(all, expected);
  EXPECT_EQ(all.size(), 4u);
}

TEST_F(Qv7SceneEntitiesTest, TheBindingHelpersMakeEachObjectOnce)
{
  SEntity* posed = fileEntity("posed", "posed.mesh");
  SEntity* morph = fileEntity("morph", "morph.mesh");
  SEntity* robot = fileEntity("robot", "robot.mesh");
  // Kinds the helper leaves alone: a node animation of the entity and the
  // skeletal ones of its skeleton.
  QV7::SAnim* walk = morph->CreateNodeAnimation("walk", 1.0f);
  ASSERT_EQ(createSkeletonAnimations(&m, robot, false, channel_), 0);
  // Counted after the robot's skeleton is set up, so that the differences below come from the
  // binding helper alone.
  const int anims = objects(QV7T_ANIM);
  const int tracks = objects(QV7T_ANIMTRACK);
  // The second round meets animations that already have objects and must add none: the total grows
  // by 2, not by 4. The null entity must be harmless in both.
  for (int round = 0; round < 2; round++)
    for (SEntity* e : {posed, morph, robot, static_cast<SEntity*>(nullptr)}) {
      // The helper has to leave the machine's stack as deep as it found it, whether or not it made
      // objects.
      const int32_t entry = MMgetPP(&m);
      createEntinyAnimationsKivo(&m, channel_, e);
      EXPECT_EQ(MMgetPP(&m), entry);
    }
  // The pose animation of P and the morph's bend; none of the robot's.
  EXPECT_EQ(objects(QV7T_ANIM), anims + 2);
  EXPECT_EQ(objects(QV7T_ANIMTRACK), tracks + 2);
  EXPECT_NE(objectOf(QV7T_ANIM, posed->GetAnimation("P")), NIL);
  EXPECT_NE(objectOf(QV7T_ANIM, morph->GetAnimation("bend")), NIL);
  EXPECT_EQ(objectOf(QV7T_ANIM, walk), NIL);
  for (const auto& [name, animation] : robot->GetAnimations())
    if (animation->GetType() == QV7::SAnim::SANIM_SKELETAL) { EXPECT_EQ(objectOf(QV7T_ANIM, animation), NIL) << name; }

  // The skeleton helper: 1 for no entity, 0 otherwise; the node's name.
  EXPECT_EQ(createSkeletonAnimations(&m, nullptr, false, channel_), 1);
  // An entity without a skeleton counts as success, and no node is made for it.
  EXPECT_EQ(createSkeletonAnimations(&m, posed, false, channel_), 0);
  EXPECT_EQ(posed->GetSkeleton(), nullptr);
  SNode* holder = s_->CreateNode("holder");
  SEntity* held = fileEntity("held", "robot.mesh");
  held->AttachToParent(holder);
  SEntity* loose = fileEntity("loose", "robot.mesh");
  // Without a parent there is no parent name to build on; the shared node is then called
  // scene.robot, as the last case below expects.
  loose->DetachFromParent();
  struct Case {
    SEntity* entity;
    bool shared;
    const char* node;
  } cases[] = {{robot, false, "robot.robot"}, {held, true, "holder.robot"}, {loose, true, "scene.robot"}};
  ASSERT_NE(robot->GetSkeleton(), nullptr);
  // A skeleton of the entity's own takes the entity's name, a shared one the parent's: held under
  // holder gives holder.robot. The robot already has its node from above, so its row also shows
  // that a repeated call returns 0 and keeps name and flag.
  for (const Case& c : cases) {
    EXPECT_EQ(createSkeletonAnimations(&m, c.entity, c.shared, channel_), 0) << c.node;
    ASSERT_NE(c.entity->GetSkeleton(), nullptr) << c.node;
    EXPECT_EQ(c.entity->GetSkeleton()->GetName(), c.node);
    EXPECT_EQ(c.entity->GetSkeleton()->IsShared(), c.shared) << c.node;
  }
}

}  // namespace
