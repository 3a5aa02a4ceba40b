// "QV7Env.pkg" in a real kivo on Xvfb: a master with a 320 by 240 buffer
// walks the environment natives on a fresh scene (viewports, switch, date,
// humidity, wind, time factor), calls the switch from the buffer's
// pre-render callback, then calls natives on a deleted scene, and closes.
// A second master sets the scene's ambient light, fog, skies, default
// environment texture and point size, and reads them back; others drive
// the sky, sun and moon, and the water.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/tests/qv7_process_run.h"
#include "tests/support/log_order.h"

namespace {

// The pre-render callback advances frames and the post-render callback only reads it, so both work
// from one count. Frame 3 tries the switch where it must be refused; frame 5 reads the switch
// back, calls natives on a scene it has just deleted, and closes. Both steps test for an exact
// frame, so if the post-render callback did not see 5, the branch at 400 would still close the
// machine and leave "deadline" in the log for the test to find.
std::string master()
{
  // The script's variables are global because main fills them and the callbacks, which receive
  // only the buffer and a user value, need the scene as well. QV7_MASTER_HELPERS is joined to its
  // neighbours as an adjacent literal, so it must expand to a string literal. The std::string
  // around the first part is needed because two plain literals cannot be added with +.
  return std::string("typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof v = QV7_VIEWPORT;;\n"
                     "var frames = 0;;\n" QV7_MASTER_HELPERS) +
         "fun onPre(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then i \"in callback\" QV7EnvironmentSetEnable s 1 else nil;\n"
         "  0;;\n"
         "fun onPost(buf, u) =\n"
         "  if frames == 5 then (\n"
         "    i \"still off\" QV7EnvironmentGetEnable s;\n"
         "    let QV7SceneCreate _channel \"doomed\" -> d in (\n"
         "      QV7SceneDelete d;\n"
         "      i \"dead enable\" QV7EnvironmentGetEnable d;\n"
         "      i \"dead humidity\" QV7EnvironmentSetHumidity d 1.0);\n"
         "    _fooS \"done\";\n"
         "    _closemachine; 0)\n"
         "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"env\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"main\";\n"
         "    let QV7CameraCreate s \"cam\" -> cam in\n"
         "    set v = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    yes (QV7EnvironmentGetRegisteredViewports s) == nil \"none registered\";\n"
         "    i \"register\" QV7EnvironmentRegisterViewport s v;\n"
         "    i \"register again\" QV7EnvironmentRegisterViewport s v;\n"
         "    i \"unregister\" QV7EnvironmentUnregisterViewport s v;\n"
         "    i \"unregister again\" QV7EnvironmentUnregisterViewport s v;\n"
         "    i \"enable\" QV7EnvironmentSetEnable s 1;\n"
         "    i \"enable 2\" QV7EnvironmentSetEnable s 2;\n"
         "    i \"enabled\" QV7EnvironmentGetEnable s;\n"
         "    i \"date\" QV7EnvironmentSetDateTime s 2024 nil nil nil nil nil;\n"
         "    let QV7EnvironmentGetDateTime s -> [y mo d h mi se] in (\n"
         "      i \"year\" y; i \"month\" mo; i \"day\" d; i \"hour\" h; i \"minute\" mi; i \"second\" se);\n"
         "    QV7EnvironmentSetHumidity s 150.0;\n"
         "    i \"humidity\" ftoi QV7EnvironmentGetHumidity s;\n"
         "    QV7EnvironmentSetWindDirection s 3.0 4.0;\n"
         "    let QV7EnvironmentGetWindDirection s -> [x y] in (\n"
         "      i \"wind x\" ftoi (x *. 10.0 +. 0.5); i \"wind y\" ftoi (y *. 10.0 +. 0.5));\n"
         "    i \"nil factor\" QV7EnvironmentSetTimeSpeedFactor s nil;\n"
         "    i \"factor\" ftoi QV7EnvironmentGetTimeSpeedFactor s;\n"
         "    QV7CbBufferPreRender b @onPre 0;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// Everything is set and read inside main, so the order of the calls matters: the "no box yet" and
// "no plane yet" reads have to come before the first set of each. The post-render callback does
// its own frame counting here, since no pre-render callback is installed, and it closes at frame
// 3. A second scene named "other" holds the box that is created disabled, so that the box of the
// main scene is left as it was.
std::string skyMaster()
{
  // The local fl prints a float as whole thousandths, or the word nil, so that the expected log
  // holds integers: a distance of 50.0 appears as 50000 and a quaternion part of 1.0 as 1000. The
  // quat helper splits a rotation into four such lines, with " x", " y", " z" and " w" added to
  // the label. Anything finer than a thousandth is lost in ftoi, so a new value that needs more
  // precision needs another helper.
  return std::string("typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof mat = QV7_MATERIAL;;\n"
                     "var frames = 0;;\n" QV7_MASTER_HELPERS) +
         "fun fl(label, x) =\n"
         "  _fooS strcat label strcat \" = \" if x == nil then \"nil\" else itoa ftoi (x *. 1000.0);;\n"
         "fun quat(label, q) = let q -> [x y z w] in (\n"
         "  fl strcat label \" x\" x; fl strcat label \" y\" y; fl strcat label \" z\" z; fl strcat label \" w\" w);;\n"
         "fun onPost(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then (_fooS \"done\"; _closemachine; 0) else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"sky\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"main\";\n"
         "    QV7SceneSetAmbientLight s 32766; i \"ambient 32766\" QV7SceneGetAmbientLight s;\n"
         "    QV7SceneSetAmbientLight s 32767; i \"ambient 32767\" QV7SceneGetAmbientLight s;\n"
         "    i \"fog 0\" QV7SceneSetFog s 0 32766 0.5 1.0 2.0;\n"
         "    i \"fog mode\" QV7SceneGetFogMode s; fl \"fog density\" QV7SceneGetFogDensity s;\n"
         "    fl \"fog start\" QV7SceneGetFogStart s; fl \"fog end\" QV7SceneGetFogEnd s;\n"
         "    i \"fog 3\" QV7SceneSetFog s 3 32766 0.5 1.0 2.0;\n"
         "    i \"fog nil density\" QV7SceneSetFog s 2 32766 nil 5.0 6.0;\n"
         "    i \"fog mode kept\" QV7SceneGetFogMode s; fl \"fog end kept\" QV7SceneGetFogEnd s;\n"
         "    set mat = QV7MaterialCreate s \"sky\" nil;\n"
         "    t \"material\" QV7MaterialGetName mat;\n"
         "    yes (QV7SceneGetSkyBoxParameters s) == nil \"no box yet\";\n"
         "    i \"box\" QV7SceneSetSkyBox s mat 50.0 nil \"g\" 1 1;\n"
         "    i \"box again\" QV7SceneSetSkyBox s mat 50.0 nil \"g\" 1 1;\n"
         "    (let QV7SceneGetSkyBoxParameters s -> [m d q e f] in (\n"
         "      yes m == nil \"the copy has no script object\"; fl \"box distance\" d; quat \"box nil\" q;\n"
         "      i \"box enabled\" e; i \"box first\" f));\n"
         "    (let strcat \"mainmSkyBoxMaterial_\" QV7MaterialGetName mat -> name in\n"
         "      let QV7MaterialCreate s name \"General\" -> c in (\n"
         "        yes c != nil \"the copy wrapped\";\n"
         "        let QV7SceneGetSkyBoxParameters s -> [m _ _ _ _] in yes m == c \"the box draws with the copy\"));\n"
         "    i \"box hidden\" QV7SceneSetSkyBoxEnable s 0;\n"
         "    (let QV7SceneGetSkyBoxParameters s -> [_ _ _ e _] in i \"box still enabled\" e);\n"
         "    i \"box identity\" QV7SceneSetSkyBox s mat 50.0 [0.0 0.0 0.0 1.0] \"g\" 1 0;\n"
         "    (let QV7SceneGetSkyBoxParameters s -> [_ _ q _ _] in quat \"box identity\" q);\n"
         "    i \"dome off\" QV7SceneSetSkyDome s mat 40.0 nil 10.0 8.0 16 16 (0 - 1) \"g\" 0 1;\n"
         "    i \"dome enable\" QV7SceneSetSkyDomeEnable s 1;\n"
         "    yes (QV7SceneGetSkyPlaneParameters s) == nil \"no plane yet\";\n"
         "    i \"plane\" QV7SceneSetSkyPlane s mat 7.0 nil 100.0 2.0 0.0 1 1 \"g\" 0 0;\n"
         "    (let QV7SceneGetSkyPlaneParameters s -> [_ _ _ _ _ _ d n _ _] in\n"
         "      let n -> [x y z] in (fl \"plane d\" d; fl \"normal x\" x; fl \"normal y\" y; fl \"normal z\" z));\n"
         "    (let QV7SceneCreate _channel \"other\" -> o in (\n"
         "      i \"other box off\" QV7SceneSetSkyBox o mat 30.0 [0.0 1.0 0.0 0.0] \"g\" 0 0;\n"
         "      i \"other box enable\" QV7SceneSetSkyBoxEnable o 1;\n"
         "      (let QV7SceneGetSkyBoxParameters o -> [_ _ q _ _] in quat \"other box\" q)));\n"
         "    (let _WtoP _getmodifypack \"ibl\\\\none.png\" -> ibl in (\n"
         "      t \"ibl path\" _PtoS ibl; i \"ibl\" QV7SceneSetDefaultIBL s ibl));\n"
         "    i \"ibl nil\" QV7SceneSetDefaultIBL s nil;\n"
         "    yes (QV7SceneSetMaterialsPointSize s 3.0) == s \"point size answers the scene\";\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// The cloud, moon, colour and lightning calls come before the environment is enabled, so the
// script shows that they answer while it is still off. The viewport is registered first and stays
// registered. Only then are the environment and the sky switched on, and the callbacks are
// installed last, so the frame count starts from a finished setup. The fresh scene made at frame 5
// shows that the moon texture set on the main scene does not carry over to another one.
std::string skyNativesMaster()
{
  // The layer helper prints the six values of a cloud layer on one line, or "nil" when there is no
  // layer, so one expected string covers the whole tuple. The list helper recurses to the end of
  // the list and puts a space after each number, which is why the indexes line ends in a space: 1
  // and 3 give "1 3 ".
  return std::string("typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof vp = QV7_VIEWPORT;;\n"
                     "var frames = 0;;\n" QV7_MASTER_HELPERS QV7_MASTER_FLOAT_HELPERS) +
         "fun layer(label, p) = if p == nil then _fooS strcat label \" = nil\" else\n"
         "  let p -> [h sc d a hv vd] in _fooS strcat label strcat \" = \" strcat (f h) strcat \" \"\n"
         "    strcat (f sc) strcat \" \" strcat (f d) strcat \" \" strcat (f a) strcat \" \" strcat (f hv)\n"
         "    strcat \" \" f vd;;\n"
         "fun list(l) = if l == nil then \"\" else let l -> [x r] in strcat itoa x strcat \" \" list r;;\n"
         "fun onPre(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then i \"sky in callback\" QV7SkySetEnable s 1 else nil;\n"
         "  0;;\n"
         "fun onPost(buf, u) =\n"
         "  if frames == 5 then (\n"
         "    i \"sky still on\" QV7SkyGetEnable s;\n"
         "    let QV7SceneCreate _channel \"fresh\" -> o in t \"fresh moon\" QV7MoonGetTexturePath o;\n"
         "    _fooS \"done\";\n"
         "    _closemachine; 0)\n"
         "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"skyn\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"main\";\n"
         "    let QV7CameraCreate s \"cam\" -> cam in\n"
         "    set vp = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    QV7EnvironmentRegisterViewport s vp;\n"
         "    i \"add\" QV7SkyAddLayeredCloud s;\n"
         "    i \"add 2\" QV7SkyAddLayeredCloud s;\n"
         "    i \"remove 1\" QV7SkyRemoveLayeredCloud s 1;\n"
         "    i \"add again\" QV7SkyAddLayeredCloud s;\n"
         "    layer \"new layer\" QV7SkyGetLayeredCloudParameters s 1;\n"
         "    i \"displacement only\" QV7SkySetLayeredCloudParameters s 1 nil nil nil nil nil 0.5;\n"
         "    layer \"changed\" QV7SkyGetLayeredCloudParameters s 1;\n"
         "    i \"add 3\" QV7SkyAddLayeredCloud s;\n"
         "    i \"remove 2\" QV7SkyRemoveLayeredCloud s 2;\n"
         "    _fooS strcat \"indexes = \" list QV7SkyGetLayeredCloudIndexes s;\n"
         "    layer \"unknown\" QV7SkyGetLayeredCloudParameters s 9;\n"
         "    i \"component 3\" QV7SkyComponentGetEnabled s 3;\n"
         "    i \"component nil flag\" QV7SkyComponentSetEnabled s QV7_SKY_COMPONENT_LAYERER_CLOUD nil;\n"
         "    i \"layers enabled\" QV7SkyComponentGetEnabled s QV7_SKY_COMPONENT_LAYERER_CLOUD;\n"
         "    i \"moon nil\" QV7MoonSetTexturePath s nil;\n"
         "    i \"moon\" QV7MoonSetTexturePath s \"Red.png\";\n"
         "    t \"moon read\" QV7MoonGetTexturePath s;\n"
         "    i \"sun colour\" QV7SunSetLightColor s 8421504;\n"
         "    i \"sun read\" QV7SunGetLightColor s;\n"
         "    i \"moon colour\" QV7MoonSetLightColor s 4210752;\n"
         "    i \"moon read\" QV7MoonGetLightColor s;\n"
         "    yes (QV7SkyGetVolumetricCloudParameters s) == nil \"no volumetric parameters\";\n"
         "    i \"bolt while off\" QV7SkyAddLightning s [0.0 100.0 0.0] [0.0 (0.0 -. 1.0) 0.0] 50.0;\n"
         "    i \"environment\" QV7EnvironmentSetEnable s 1;\n"
         "    i \"sky nil\" QV7SkySetEnable s nil;\n"
         "    i \"sky off\" QV7SkyGetEnable s;\n"
         "    i \"sky\" QV7SkySetEnable s 1;\n"
         "    QV7CbBufferPreRender b @onPre 0;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

// The water's natives: 14 groups and switches, the component refusal and
// the switch from the pre-render callback.
std::string waterNativesMaster()
{
  // Most setters here get nil for nearly all their arguments, and the reads that follow show what
  // nil leaves in place on a new scene. The water is switched on, off by nil, and on again before
  // the callbacks are installed. That last call is needed: the pre-render callback tries to switch
  // the water off, so the read at frame 5 gives 1 only if the refused call changed nothing.
  return std::string("typeof b = QV7_BUFFER;; typeof s = QV7_SCENE;; typeof vp = QV7_VIEWPORT;;\n"
                     "var frames = 0;;\n" QV7_MASTER_HELPERS QV7_MASTER_FLOAT_HELPERS) +
         "fun onPre(buf, u) =\n"
         "  set frames = frames + 1;\n"
         "  if frames == 3 then i \"water in callback\" QV7WaterSetEnable s 0 else nil;\n"
         "  0;;\n"
         "fun onPost(buf, u) =\n"
         "  if frames == 5 then (\n"
         "    i \"water still on\" QV7WaterGetEnable s;\n"
         "    _fooS \"done\";\n"
         "    _closemachine; 0)\n"
         "  else if frames == 400 then (_fooS \"deadline\"; _closemachine; 0)\n"
         "  else 0;;\n"
         "fun main(port) =\n"
         "  let _CRwindow _channel nil 0 0 320 240 nil \"watern\" -> w in (\n"
         "    set b = QV7BufferCreate _channel w 0 0 320 240;\n"
         "    set s = QV7SceneCreate _channel \"main\";\n"
         "    let QV7CameraCreate s \"cam\" -> cam in\n"
         "    set vp = QV7ViewportCreate _channel b cam 0.0 0.0 1.0 1.0 5;\n"
         "    QV7EnvironmentRegisterViewport s vp;\n"
         "    i \"foam\" QV7WaterSetFoamParameters s nil 2.0 nil nil;\n"
         "    q \"foam read\" QV7WaterGetFoamParameters s;\n"
         "    i \"sun\" QV7WaterSetSunParameters s [1.0 nil 3.0] nil nil nil;\n"
         "    let QV7WaterGetSunParameters s -> [p st a c] in (v \"sun position\" p; fl \"sun strength\" st);\n"
         "    i \"rays\" QV7WaterSetGodRaysParameters s nil nil nil nil nil 2;\n"
         "    let QV7WaterGetGodRaysParameters s -> [_ _ _ n _ x] in (i \"rays number\" n; i \"rays hit\" x);\n"
         "    i \"perlin\" QV7WaterSetPerlinNoiseParameters s nil nil nil nil nil nil nil;\n"
         "    let QV7WaterGetPerlinNoiseParameters s -> [sc o _ _ _ _ _] in (fl \"perlin scale\" sc; i \"octaves\" o);\n"
         "    i \"complexity 0\" QV7WaterSetGeometryComplexity s 0;\n"
         "    i \"complexity\" QV7WaterGetGeometryComplexity s;\n"
         "    i \"complexity nil\" QV7WaterSetGeometryComplexity s nil;\n"
         "    i \"complexity kept\" QV7WaterGetGeometryComplexity s;\n"
         "    let QV7WaterGetFftNoiseParameters s -> [_ _ _ _ r _ _ _] in i \"resolution\" r;\n"
         "    i \"component 9\" QV7WaterComponentGetEnabled s 9;\n"
         "    i \"component nil\" QV7WaterComponentSetEnabled s nil 1;\n"
         "    i \"environment\" QV7EnvironmentSetEnable s 1;\n"
         "    i \"water\" QV7WaterSetEnable s 1;\n"
         "    i \"water on\" QV7WaterGetEnable s;\n"
         "    i \"water nil\" QV7WaterSetEnable s nil;\n"
         "    i \"water off\" QV7WaterGetEnable s;\n"
         "    i \"water again\" QV7WaterSetEnable s 1;\n"
         "    QV7CbBufferPreRender b @onPre 0;\n"
         "    QV7CbBufferPostRender b @onPost 0);\n"
         "  0;;\n";
}

}  // namespace

// Covers the return values as well as the state: a native answers 1 when it accepts a call and nil
// when it refuses, and the getters then show what was really stored.
TEST(Qv7EnvProcess, AScriptWalksTheEnvironmentNatives)
{
  Qv7Process p;
  // A fatal assertion inside a helper leaves only that helper, so the macro is needed to stop the
  // test here as well. Without it the checks below would go on to examine the log of a run that
  // had already failed.
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(master()));
  // Both references point into p, so p has to stay alive until the last check.
  const KivoRun& run = p.run;
  const std::string& log = run.log;
  // Several values come back changed. An enable of 2 is accepted but reads as 0, so the switch is
  // off when the callback tries to set it, and "still off" would show a call that got through. A
  // date with only the year gives 1 January at 12:00:00, and a humidity of 150 reads as 100. The
  // wind 3, 4 has length 5 and comes back as 0.6, 0.8; times ten plus a half that is 6.5 and 8.5,
  // cut to 6 and 8, where the half guards against a float just under the whole number.
  EXPECT_TRUE(inOrder(log, {"none registered\n", "register = 1\n", "register again = nil\n", "unregister = 1\n",
                            "unregister again = nil\n", "enable = 1\n", "enable 2 = 1\n", "enabled = 0\n",
                            "date = 1\n", "year = 2024\n", "month = 1\n", "day = 1\n", "hour = 12\n",
                            "minute = 0\n", "second = 0\n", "humidity = 100\n", "wind x = 6\n", "wind y = 8\n",
                            "nil factor = 1\n", "factor = 0\n",
                            "QV7EnvironmentSetEnable: Can not be called in a render callback\n",
                            "in callback = nil\n", "still off = 0\n",
                            "QV7EnvironmentGetEnable: Scene instance is NULL\n", "dead enable = nil\n",
                            "QV7EnvironmentSetHumidity: Scene instance is NULL\n", "dead humidity = nil\n",
                            "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  // The expected text "none registered" would also be found inside a line reading "not none
  // registered", so the ordered list cannot tell the two apart. The newline in front limits this
  // search to lines that begin with "not ".
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  // The script writes this word only at frame 400, so finding it means the run got past frame 5
  // without closing there.
  EXPECT_EQ(log.find("deadline"), std::string::npos) << log;
}

// Besides plain round trips, this pins what a refused or partial call leaves behind, and how the
// material copy behind the sky box relates to the material the script passed in.
TEST(Qv7EnvProcess, AScriptSetsAndReadsTheScenesAmbientFogAndSkies)
{
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(skyMaster()));
  const std::string& log = p.run.log;
  // The second box replaced the first copy: a clone of a name taken
  // would have thrown.
  EXPECT_EQ(log.find("An exception has occurred"), std::string::npos) << log;
  // Ambient 32767 reads back one lower, while 32766 survives unchanged. Fog mode 0 drops the other
  // arguments, so density, start and end read 0; the call with a nil density is refused whole, so
  // mode 3 and end 2.0 remain instead of 2 and 6.0. A nil rotation reads as 0, 0, 0, 1, the same
  // as the explicit identity, but a nil plane normal reads as zeros. Hiding the box leaves its
  // enabled parameter at 1. A dome created disabled can be enabled later, whereas a box created
  // disabled answers nil, though its parameters stay readable.
  EXPECT_TRUE(inOrder(log, {"ambient 32766 = 32766\n", "ambient 32767 = 32766\n", "fog 0 = 1\n", "fog mode = 0\n",
                            "fog density = 0\n", "fog start = 0\n", "fog end = 0\n", "fog 3 = 1\n",
                            "fog nil density = nil\n", "fog mode kept = 3\n", "fog end kept = 2000\n",
                            "material = sky\n", "no box yet\n", "box = 1\n", "box again = 1\n",
                            "the copy has no script object\n", "box distance = 50000\n",
                            "box nil x = 0\n", "box nil y = 0\n", "box nil z = 0\n", "box nil w = 1000\n",
                            "box enabled = 1\n", "box first = 1\n", "the copy wrapped\n",
                            "the box draws with the copy\n", "box hidden = 1\n", "box still enabled = 1\n",
                            "box identity = 1\n", "box identity x = 0\n", "box identity y = 0\n",
                            "box identity z = 0\n", "box identity w = 1000\n", "dome off = 1\n",
                            "dome enable = 1\n", "no plane yet\n", "plane = 1\n", "plane d = 7000\n",
                            "normal x = 0\n", "normal y = 0\n", "normal z = 0\n", "other box off = 1\n",
                            "other box enable = nil\n", "other box x = 0\n", "other box y = 1000\n",
                            "other box z = 0\n", "other box w = 0\n", "ibl = 1\n", "ibl nil = 1\n",
                            "point size answers the scene\n", "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  EXPECT_EQ(log.find("\nnot "), std::string::npos) << log;
  // The path given with backslashes is the one the renderer was asked for,
  // with slashes.
  const std::vector<std::string> paths = qv7LinesFrom(log, "ibl path = ");
  // Exactly one line is required because the first entry is used below, and indexing an empty
  // vector would be undefined behaviour.
  ASSERT_EQ(paths.size(), 1u) << log;
  std::string slashed = paths[0].substr(std::string("ibl path = ").size());
  // This guards the comparison further down: if the script's path held no backslash, the
  // replacement would change nothing and the match would prove nothing about the conversion. In
  // the C++ literal four backslashes stand for two in the script's source, where they are an
  // escaped one.
  EXPECT_NE(slashed.find('\\'), std::string::npos) << "the script's path keeps its backslash: " << slashed;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  // The setter answers 1 even though the image cannot be found, so the log is the only place where
  // the path that was asked for can be seen. The position must be checked before it is used, since
  // substr throws when its start lies past the end of the string.
  const size_t error = log.find("SScene::SetDefaultIBL error: ");
  ASSERT_NE(error, std::string::npos) << log;
  // The count is the distance to the next newline. If the message were the last text in the log,
  // find would return npos and the count would become huge, which substr cuts to what is left.
  const std::string line = log.substr(error, log.find('\n', error) - error);
  // The space after the path makes the match cover the whole name, so a longer path that merely
  // starts with the same text does not pass.
  EXPECT_NE(line.find("Cannot locate resource " + slashed + " "), std::string::npos) << line << " for " << slashed;
}

// The order of the cloud calls is the point of the first half: each index that is returned depends
// on which layers were added and removed before it.
TEST(Qv7EnvProcess, AScriptDrivesTheSkySunAndMoon)
{
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(skyNativesMaster()));
  const std::string& log = p.run.log;
  // Layers get 1 and 2; once 1 is removed, the next add takes 1 again and not 3, and the add after
  // that gives 3. Removing 2 then leaves 1 and 3, so indexes do not shift when a layer goes.
  // Setting only the last of the six parameters changes 0.01 to 0.5 and keeps the other five. The
  // label "moon read" occurs twice, for the texture and for the colour, and the value tells them
  // apart. A nil given to the sky switch is accepted and reads as off.
  EXPECT_TRUE(inOrder(log, {"add = 1\n", "add 2 = 2\n", "remove 1 = 1\n", "add again = 1\n",
                            "new layer = 0.000000 0.001000 0.050000 1.000000 0.250000 0.010000\n",
                            "displacement only = 1\n",
                            "changed = 0.000000 0.001000 0.050000 1.000000 0.250000 0.500000\n", "add 3 = 3\n",
                            "remove 2 = 1\n", "indexes = 1 3 \n", "QV7SkyGetLayeredCloudParameters: ",
                            "unknown = nil\n", "QV7SkyComponentGetEnabled: ", "component 3 = nil\n",
                            "component nil flag = nil\n", "layers enabled = 0\n",
                            "QV7MoonSetTexturePath: texture path not provided!\n", "moon nil = nil\n", "moon = 1\n",
                            "moon read = Red.png\n", "sun colour = 1\n", "sun read = 8421504\n",
                            "moon colour = 1\n", "moon read = 4210752\n", "no volumetric parameters\n",
                            "bolt while off = 1\n", "environment = 1\n", "sky nil = 1\n", "sky off = 0\n", "sky = 1\n",
                            "QV7SkySetEnable: Can not be called in a render callback\n", "sky in callback = nil\n",
                            "sky still on = 1\n",
                            "fresh moon = SkyX_Moon.png\n", "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  // In the ordered list the messages for the bad component and the unknown layer are matched only
  // up to the colon after the native's name. Their wording is checked here and on the next line,
  // without regard to position.
  EXPECT_NE(log.find("Invalid sky component type requested!"), std::string::npos) << log;
  EXPECT_NE(log.find("Cannot find cloud layer, there's no layer associated with this index!"), std::string::npos);
  EXPECT_EQ(log.find("deadline"), std::string::npos);
}

// The values for arguments left nil are the defaults of a new scene, so a change to those defaults
// shows up here even when the natives themselves are untouched.
TEST(Qv7EnvProcess, AScriptDrivesTheWater)
{
  Qv7Process p;
  ASSERT_NO_FATAL_FAILURE(p.runToTheEnd(waterNativesMaster()));
  const std::string& log = p.run.log;
  // The foam call sets only its second value, and the other three read as 75000000, 0 and 1. The
  // nil in the middle of the sun position reads as 0, giving 1, 0, 3. A flag of 2 for the rays
  // reads as 0, just as an enable of 2 does for the environment. A complexity of 0 is accepted but
  // reads as 2, and a nil after it also answers 1 and leaves the 2 alone. A nil for the water
  // switch, by contrast, turns the water off.
  EXPECT_TRUE(inOrder(log, {"foam = 1\n", "foam read = 75000000.000000 2.000000 0.000000 1.000000\n", "sun = 1\n",
                            "sun position = 1.000000 0.000000 3.000000\n", "sun strength = 1.750000\n",
                            "rays = 1\n", "rays number = 100\n", "rays hit = 0\n", "perlin = 1\n",
                            "perlin scale = 0.850000\n", "octaves = 8\n", "complexity 0 = 1\n", "complexity = 2\n",
                            "complexity nil = 1\n", "complexity kept = 2\n", "resolution = 128\n",
                            "QV7WaterComponentGetEnabled: ", "component 9 = nil\n", "component nil = nil\n",
                            "environment = 1\n", "water = 1\n", "water on = 1\n", "water nil = 1\n",
                            "water off = 0\n", "water again = 1\n",
                            "QV7WaterSetEnable: Can not be called in a render callback\n", "water in callback = nil\n",
                            "water still on = 1\n", "done\n", "QV7Root cleanup : Done\n"}))
      << log;
  // This is the reason given for component 9; the list above matches only the name of the native
  // that reported it.
  EXPECT_NE(log.find("Invalid water component type requested!"), std::string::npos) << log;
  EXPECT_EQ(log.find("deadline"), std::string::npos);
}
