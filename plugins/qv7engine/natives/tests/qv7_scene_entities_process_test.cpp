// Single entities in a real kivo on Xvfb: mesh files OgreXMLConverter made
// from the engine tests' XML (a skinned robot among them) under the
// partition's "meshes" (the robot's skeleton at the top, where its link
// names it), loaded at once, in the background and cloned by a
// script, which logs what it got and stops after some frames.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

// The script reports through the log alone. The helpers i and t write "label = value", while yes
// writes the label, or "not " and the label when its condition fails, so the test can search for
// failures.
std::string master()
{
  // The main function makes the window, buffer and scene, loads the entities, then hooks onPost to
  // the buffer. That counts rendered frames: the first logs "subs", the 60th logs "later subs" and
  // closes the machine, leaving background loads time to report. Loading "plain" twice must fail
  // the second time because the name is in use. "one more" is a difference of two counts, so the
  // number of animations the robot brings does not matter. The doubled C++ escapes reach the
  // script as two backslashes.
  return "typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof robot = QV7_OBJECT;; typeof bg = QV7_OBJECT;;\n"
         "var frames = 0;;\n"
         "fun i(label, x) = _fooS strcat label strcat \" = \" if x == nil then \"nil\" else itoa x;;\n"
         "fun t(label, x) = _fooS strcat label strcat \" = \" if x == nil then \"nil\" else x;;\n"
         "fun yes(c, label) = _fooS if c then label else strcat \"not \" label;;\n"
         "fun count(l) = if l == nil then 0 else let l -> [h r] in 1 + count r;;\n"
         "fun onLoaded(o, u) = t \"loaded\" strcat QV7ObjectGetName o strcat \" \" itoa u; 0;;\n"
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 1 then (i \"subs\" QV7EntityNumOfSubEntities bg; 0)\n"
         "  else if frames == 60 then (i \"later subs\" QV7EntityNumOfSubEntities bg; _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"entities\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"main\";\n"
         "    i \"dir\" QV7AddResourceLocationDirectory \"mainGeneral\" \"\";\n"
         "    i \"none\" count QV7SceneGetAnimations s;\n"
         "    yes (QV7SceneLoadEntity s nil \"plain\" _checkpack \"meshes/plain.mesh\") != nil \"plain\";\n"
         "    yes (QV7SceneLoadEntity s nil \"plain\" _checkpack \"meshes/plain.mesh\") == nil \"taken\";\n"
         "    yes (QV7SceneLoadEntityByResourceName s nil \"lost\" \"absent.mesh\") == nil \"absent\";\n"
         "    set robot = QV7SceneLoadEntityByResourceName s nil \"robot\" \"meshes\\\\sub\\\\robot.mesh\";\n"
         "    yes robot != nil \"robot\";\n"
         "    let QV7SceneCloneEntity s \"robot2\" robot -> c in (\n"
         "      yes c != nil \"clone\";\n"
         "      t \"clone skeleton\" _PtoS QV7EntityGetSkeleton c);\n"
         "    set bg = QV7SceneLoadEntityInBackground s nil \"bg\" _checkpack \"meshes/twin.mesh\" @onLoaded 7;\n"
         "    yes bg != nil \"background\";\n"
         "    QV7SceneLoadEntityInBackground s nil \"bg2\" _checkpack \"meshes/plain.mesh\" @onLoaded 8;\n"
         "    let count QV7SceneGetAnimations s -> k in (\n"
         "      QV7SceneCreateAnimationSequence s \"seq\";\n"
         "      i \"one more\" (count QV7SceneGetAnimations s) - k);\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

TEST(Qv7SceneEntitiesProcess, AScriptLoadsClonesAndLoadsInTheBackground)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  const std::string media = std::string(QV7_TEST_SCENE_MEDIA_XML);
  int status = -1;
  // The commands are chained with &&, so one failing conversion makes the whole status nonzero.
  // They run inside "meshes", hence "../robot.skeleton" lands at the top of the partition while
  // the mesh goes to "meshes/sub".
  TSrunCommand("mkdir -p '" + fx.appDir() + "/meshes/sub' && cd '" + fx.appDir() + "/meshes' && OgreXMLConverter -q '" +
                   media + "/noskeleton.mesh.xml' plain.mesh && OgreXMLConverter -q '" + media +
                   "/twin.mesh.xml' twin.mesh && OgreXMLConverter -q '" + media +
                   "/robot.mesh.xml' sub/robot.mesh && OgreXMLConverter -q '" + media +
                   "/robot.skeleton.xml' ../robot.skeleton",
               &status);
  ASSERT_EQ(status, 0) << "OgreXMLConverter";
  // A fatal failure in a helper ends only that helper; this wrapper stops the test as well, before
  // it reads the log of a run that went wrong.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  // Both refused loads must log an exception before the script reports "taken" and "absent".
  EXPECT_TRUE(inOrder(log, {"dir = 1\n", "none = 0\n", "plain\n", "An exception has occurred: ", "taken\n",
                            "An exception has occurred: ", "absent\n", "robot\n", "clone\n",
                            "clone skeleton = robot.skeleton\n", "background\n", "one more = 1\n", "loaded = bg2 8\n", "later subs = 1\n", "QV7Root cleanup : Done\n"}))
      << log;
  // "bg" and "bg2" are followed in separate sequences because either may finish first; each only
  // has to arrive after its start and before the last frame's line.
  EXPECT_TRUE(inOrder(log, {"background\n", "loaded = bg 7\n", "later subs = 1\n"})) << log;
  // Catches any failed yes check, which writes a line starting with "not ".
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  EXPECT_EQ(log.find("not available in this build"), std::string::npos) << log;
  // Once each.
  EXPECT_EQ(log.find("loaded = bg 7\n"), log.rfind("loaded = bg 7\n")) << log;
  // The first and last match being the same means one occurrence. Both searches would also agree
  // on a missing line, so this relies on the ordered checks above having found it.
  EXPECT_EQ(log.find("loaded = bg2 8\n"), log.rfind("loaded = bg2 8\n")) << log;
}

}  // namespace
