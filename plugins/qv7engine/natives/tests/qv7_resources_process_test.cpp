// Resource groups in a real kivo on Xvfb: a master makes a group of its
// scene, adds a zip that Info-ZIP's zip made (a material, a compositor and
// a particle script), loads the material into the scene, lists what the
// group defines and deletes it again with the material's object.
#include <gtest/gtest.h>

#include <string>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"
#include "tests/support/spawn.h"

namespace {

const char* const kRed =
    "material QV7Red\n{\n  technique\n  {\n    scheme Sketch\n    pass\n    {\n      ambient 0 0 0\n"
    "      diffuse 0 0 0\n      emissive 1 0 0\n    }\n  }\n}\n";
const char* const kGlow =
    "compositor QV7Glow\n{\n  technique\n  {\n    target_output\n    {\n      input previous\n    }\n  }\n}\n";
const char* const kSparks =
    "particle_system QV7Sparks\n{\n  material QV7Red\n  quota 10\n  particle_width 1\n  particle_height 1\n"
    "  emitter Point\n  {\n    emission_rate 10\n  }\n}\n";

// The material's file is the name the group's zip gives it: a text taken
// as a path through a tuple, which holds words of any type. A material's
// object is alive while the kernel knows its channel.
const char* const kGroupsMaster =
    "fun i(label, n) = _fooS strcat label strcat \" = \" if n == nil then \"nil\" else itoa n;;\n"
    "fun yes(c, t) = _fooS if c then t else strcat \"not \" t;;\n"
    "fun names(l) = if l == nil then \"\" else let l -> [h t] in strcat \" \" strcat h names t;;\n"
    "fun list(label, l) = _fooS strcat label strcat \" =\" names l;;\n"
    "fun channelOf(o) = let _OBJinfos o -> [c t n h ft fh cb x y z] in c;;\n"
    "fun main(port) =\n"
    "  let _CRwindow _channel nil 0 0 320 240 nil \"groups\" -> w in\n"
    "  let QV7BufferCreate _channel w 0 0 320 240 -> b in\n"
    "  let QV7SceneCreate _channel \"main\" -> s in (\n"
    "    i \"create\" QV7GroupCreate s \"Props\";\n"
    "    i \"again\" QV7GroupCreate s \"Props\";\n"
    "    list \"groups\" QV7GroupList s;\n"
    "    i \"zip\" QV7AddResourceLocationZIP \"mainProps\" _checkpack \"props.zip\";\n"
    "    i \"load\" QV7SceneLoadResource s \"Props\" (tupleGet [\"red.material\"] 0 nil) QV7_RESOURCE_MATERIAL;\n"
    "    let QV7SceneParseMaterialsFromGroup s \"Props\" -> mats in\n"
    "    let QV7SceneGetMaterial s \"Props\" \"QV7Red\" -> red in (\n"
    "      yes red != nil && mats != nil \"red\";\n"
    "      let mats -> [first rest] in yes first == red && rest == nil \"the group's one material\";\n"
    "      list \"compositors\" QV7SceneParseCompositorsFromGroup s \"Props\";\n"
    "      list \"particles\" QV7SceneParseParticleSystemsFromGroup s \"Props\";\n"
    "      list \"schemes\" QV7SceneParseSchemeFromGroup s \"Props\";\n"
    "      yes (channelOf red) != nil \"alive\";\n"
    "      i \"delete\" QV7GroupDelete s \"Props\";\n"
    "      yes (QV7GroupList s) == nil \"no groups\";\n"
    "      yes (channelOf red) == nil \"dead\"));\n"
    "  _closemachine;\n"
    "  0;;\n";

TEST(Qv7ResourcesProcess, AScriptMakesAGroupOfItsSceneFillsItListsItAndDeletesIt)
{
  Qv7Process p;
  KivoFixture& fx = p.fx;
  // The scripts stay out of the partitions, where the group would parse
  // them a second time.
  fx.writeAppFile("src/red.material", kRed);
  fx.writeAppFile("src/glow.compositor", kGlow);
  fx.writeAppFile("src/sparks.particle", kSparks);
  int status = -1;
  TSrunCommand("cd '" + fx.appDir() + "' && zip -q -j props.zip src/red.material src/glow.compositor src/sparks.particle",
               &status);
  ASSERT_EQ(status, 0) << "zip";
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(kGroupsMaster));
  const KivoRun& run = p.run;
  EXPECT_TRUE(inOrder(run.log, {"create = 1\n", "again = nil\n", "groups = Props\n", "zip = 1\n", "load = 1\n",
                                "red\n", "the group's one material\n", "compositors = QV7Glow\n",
                                "particles = QV7Sparks\n", "schemes = DefaultScheme Sketch\n", "alive\n",
                                ":>>> Delete SMaterial : QV7Red\n", "delete = 1\n", "no groups\n", "dead\n",
                                "QV7Root cleanup : Done\n"}))
      << run.log;
  EXPECT_EQ(run.log.find("\nnot "), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("Group is Protected"), std::string::npos) << run.log;
  EXPECT_EQ(run.log.find("Error when loading"), std::string::npos) << run.log;
}

}  // namespace
