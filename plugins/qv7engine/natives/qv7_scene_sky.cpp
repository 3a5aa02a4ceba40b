// The scene natives of what a scene shows around its objects: the ambient
// light, the renderer's fog, its three classic skies (box, dome, plane)
// with their switches and read-back, the default environment texture and
// the point size of the scene's materials. A sky is drawn with a copy of
// the script's material, so that material never changes.
#include <OgreException.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "plugins/qv7engine/core/qv7_bindings.h"
#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_root.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_shader_unified.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using QV7::ConversionTools;
using QV7::SScene;
using QV7args::arg;
using QV7args::floatOf;

namespace {

// Reads and changes what surrounds a scene's objects, through the renderer's scene manager and the
// records the scene keeps of its skies. Most natives read their arguments in place with the
// argument count of their table row and then replace them all with one result; the sky plane's
// read-back and the default environment texture pop theirs and push the result. The three sky
// setters decode their own numbers and pass a lambda to setSky, which clones the material, makes
// the clone unlit, calls the renderer and stores the record. The enable natives and the read-backs
// depend on that record and answer nil until a sky has been set.
int giveNil(Mmachine* m, int argc) { return QV7args::answer(m, argc, NIL); }
int giveInt(Mmachine* m, int argc, int value) { return QV7args::answer(m, argc, ITOO(value)); }
int giveFloat(Mmachine* m, int argc, float value) { return QV7args::answer(m, argc, QV7args::floatWord(value)); }
// Only the integer 1 counts as true; nil, 0 and 2 are all false.
bool isTrue(int32_t w) { return w == ITOO(1); }
// Null for a nil or gone scene, so the caller must test it before use.
SScene* sceneArg(Mmachine* m, int argc) { return QV7sceneArgs::sceneOf(m, arg(m, argc, 0)); }

// Removes a sky's copy from the material manager if it is still there
// (hiding a sky removes it already).
void forgetCopy(const Ogre::MaterialPtr& copy)
{
  Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
  // The record's shared pointer stays set after the manager has dropped the material, so only this
  // lookup by name tells whether there is still something to remove.
  if (copy && materials.getByName(copy->getName(), Ogre::RGN_AUTODETECT))
    materials.remove(copy->getName(), Ogre::RGN_AUTODETECT);
}

void logException(const Ogre::Exception& e)
{
  QV7ww.MMechostr(16, "An exception has occurred: %s\n", e.getDescription().c_str());
}

int QV7SceneSetAmbientLight(Mmachine* m)
{
  SScene* scene = sceneArg(m, 2);
  // A nil colour must be refused here, before OTOI would read it as an integer.
  if (!scene || arg(m, 2, 1) == NIL) return giveNil(m, 2);
  scene->SetAmbientLight(ConversionTools::KivoToOgreColorRGBA(OTOI(arg(m, 2, 1))));
  return giveInt(m, 2, 1);
}

int QV7SceneGetAmbientLight(Mmachine* m)
{
  SScene* scene = sceneArg(m, 1);
  if (!scene) return giveNil(m, 1);
  return giveInt(m, 1, ConversionTools::OgreToKivoColorRGBA(scene->GetAmbientLight()));
}

// Mode 0 stores zeros; any other code is passed on as it is.
int QV7SceneSetFog(Mmachine* m)
{
  SScene* scene = sceneArg(m, 6);
  // A nil anywhere refuses the call, even with mode 0, where the last three values are not used.
  // The scene itself is tested after the loop.
  for (int i = 1; i < 6; i++)
    if (arg(m, 6, i) == NIL) return giveNil(m, 6);
  if (!scene) return giveNil(m, 6);
  const int mode = OTOI(arg(m, 6, 1));
  const Ogre::ColourValue colour = ConversionTools::KivoToOgreColorRGBA(OTOI(arg(m, 6, 2)));
  Ogre::SceneManager* sm = scene->GetOgreScenePointer();
  // The colour is stored even with mode 0, so QV7SceneGetFogColor still returns it. Otherwise
  // arguments 3, 4 and 5 go in as density, start and end; mode 3, Ogre's linear fog, uses the last
  // two, the exponential modes 1 and 2 the density.
  if (mode == 0)
    sm->setFog(Ogre::FOG_NONE, colour, 0, 0, 0);
  else
    sm->setFog(static_cast<Ogre::FogMode>(mode), colour, floatOf(arg(m, 6, 3)), floatOf(arg(m, 6, 4)),
               floatOf(arg(m, 6, 5)));
  return giveInt(m, 6, 1);
}

int QV7SceneGetFogMode(Mmachine* m)
{
  SScene* scene = sceneArg(m, 1);
  if (!scene) return giveNil(m, 1);
  return giveInt(m, 1, static_cast<int>(scene->GetOgreScenePointer()->getFogMode()));
}

int QV7SceneGetFogColor(Mmachine* m)
{
  SScene* scene = sceneArg(m, 1);
  if (!scene) return giveNil(m, 1);
  return giveInt(m, 1, ConversionTools::OgreToKivoColorRGBA(scene->GetOgreScenePointer()->getFogColour()));
}

// One body for the three float getters of the fog, picked at compile time by the member pointer.
// The pointer type demands a getter returning float, so it fits a renderer whose Real is single
// precision.
template <float (Ogre::SceneManager::*Get)() const>
int fogFloat(Mmachine* m)
{
  SScene* scene = sceneArg(m, 1);
  if (!scene) return giveNil(m, 1);
  return giveFloat(m, 1, (scene->GetOgreScenePointer()->*Get)());
}

// The values index the name parts in copyName, so a new kind or another order must be matched
// there.
enum SkyKind { SKY_BOX, SKY_DOME, SKY_PLANE };

// The record tells whether the sky was ever set, and holds its material copy, its draw-first flag
// and its orientation or plane.
const SScene::Sky& recordOf(SScene* scene, SkyKind kind)
{
  return kind == SKY_BOX ? scene->GetSkyBoxRecord() : kind == SKY_DOME ? scene->GetSkyDomeRecord()
                                                                      : scene->GetSkyPlaneRecord();
}

std::string copyName(SScene* scene, SkyKind kind, const std::string& material)
{
  // All copies share the renderer's default group, so the scene name keeps scenes apart and the
  // infix keeps kinds apart. Scene "Main" with a dome of material "Clouds" gives
  // "MainmSkyDomeMaterial_Clouds".
  static const char* const infix[] = {"mSkyBoxMaterial_", "mSkyDomeMaterial_", "mSkyPlaneMaterial_"};
  return scene->GetName() + infix[kind] + material;
}

// May be null, for instance when the renderer has built no such sky; callers test it.
Ogre::SceneNode* skyNode(SScene* scene, SkyKind kind)
{
  Ogre::SceneManager* sm = scene->GetOgreScenePointer();
  return kind == SKY_BOX ? sm->getSkyBoxNode() : kind == SKY_DOME ? sm->getSkyDomeNode() : sm->getSkyPlaneNode();
}

bool skyEnabled(SScene* scene, SkyKind kind)
{
  Ogre::SceneManager* sm = scene->GetOgreScenePointer();
  return kind == SKY_BOX ? sm->isSkyBoxEnabled() : kind == SKY_DOME ? sm->isSkyDomeEnabled() : sm->isSkyPlaneEnabled();
}

// A [F F F F] tuple as x, y, z, w; nil is the identity.
Ogre::Quaternion orientationOf(Mmachine* m, int32_t w)
{
  if (w == NIL) return Ogre::Quaternion::IDENTITY;
  using QV7args::field;
  // The renderer's constructor takes w first, the tuple has it last, hence the fields 3, 0, 1, 2:
  // [0 0 0 1] becomes w = 1 with a zero vector, the identity.
  return Ogre::Quaternion(floatOf(field(m, w, 3)), floatOf(field(m, w, 0)), floatOf(field(m, w, 1)),
                          floatOf(field(m, w, 2)));
}

// A clone's passes keep the programs the engine wrote for the script's
// material, lit as it is: those are written again for the unlit copy, so
// that neither light nor ambient colours the sky. A clone has the source's
// techniques and passes in their order, without their wrappers.
void writeUnlitPrograms(SScene* scene, const QV7::SMaterial* source, const Ogre::MaterialPtr& copy)
{
  QV7::SRoot* root = QV7::SRoot::getSingletonPtr();
  // False only when the source does not ignore the slice plane and there is a root whose slice
  // plane state is on.
  const bool noSlicePlane = source->GetIgnoreSlicePlane() || !root || !root->GetSlicePlaneState();
  const Ogre::MaterialPtr from = source->getOgreMaterialPointer();
  // The smaller of the two counts bounds the index, here and for the passes below, so neither
  // material is read past its end.
  const unsigned short techniques = std::min(from->getNumTechniques(), copy->getNumTechniques());
  for (unsigned short t = 0; t < techniques; t++) {
    Ogre::Technique* technique = copy->getTechnique(t);
    const Ogre::Technique* original = from->getTechnique(t);
    const unsigned short passes = std::min(original->getNumPasses(), technique->getNumPasses());
    for (unsigned short p = 0; p < passes; p++) {
      Ogre::Pass* pass = technique->getPass(p);
      // The wrapper is looked up on the source's pass, because the clone's passes have none.
      const QV7::SPass* written = QV7::QV7boundPass(original->getPass(p));
      // Passes whose programs were not generated by the engine keep them, as do passes lacking a
      // vertex or a fragment program.
      if (!written || !written->IsShaderGenerated() || !pass->hasVertexProgram() || !pass->hasFragmentProgram())
        continue;
      pass->setVertexProgram("");
      pass->setFragmentProgram("");
      // Both stages are generated for the same pass with the same slice plane flag, so that their
      // programs fit together.
      QV7::SShaderGeneratorUnified vertex(scene, technique, pass, QV7::SShaderGenerator::SHADER_VERTEX, noSlicePlane);
      vertex.ApplyShader();
      QV7::SShaderGeneratorUnified fragment(scene, technique, pass, QV7::SShaderGenerator::SHADER_FRAGMENT,
                                            noSlicePlane);
      fragment.ApplyShader();
    }
  }
  // The clone's techniques have changed, so the renderer must compile the material again before it
  // is used.
  copy->_notifyNeedsRecompile();
}

// Steps shared by the three setters: the argument checks, the copy of the
// material, the renderer call made by show, and the scene's record.
template <class Show>
int setSky(Mmachine* m, int argc, SkyKind kind, const char* nullText, Show show)
{
  SScene* scene = sceneArg(m, argc);
  // Only the scene and the material are checked for nil here; the other arguments were already
  // decoded by the caller.
  if (arg(m, argc, 0) == NIL || arg(m, argc, 1) == NIL || !scene) return giveNil(m, argc);
  auto* material = static_cast<QV7::SMaterial*>(QV7ww.MMreadPointer(m, arg(m, argc, 1)));
  if (!material) {
    // The text goes through "%s", so a percent sign in it would not be taken as a format.
    QV7ww.MMechostr(16, "%s", nullText);
    return giveNil(m, argc);
  }
  const Ogre::MaterialPtr source = material->getOgreMaterialPointer();
  // Without a renderer material there is nothing to clone: the present sky and its record stay as
  // they are, and the answer is 1.
  if (!source) return giveInt(m, argc, 1);
  // The two flags end every setter's signature, so they are counted from argc: arguments 5 and 6
  // of the box's 7, 10 and 11 of the 12 of dome and plane.
  const bool drawFirst = isTrue(arg(m, argc, argc - 1));
  const bool enable = isTrue(arg(m, argc, argc - 2));
  try {
    // Must come before the clone. Setting the same material twice yields the same name, and the
    // manager throws on a duplicate.
    forgetCopy(recordOf(scene, kind).material);
    const std::string name = copyName(scene, kind, source->getName());
    Ogre::MaterialPtr copy = source->clone(name, true, Ogre::RGN_DEFAULT);
    // Must precede writeUnlitPrograms, which generates programs for the passes as they are at that
    // moment.
    copy->setLightingEnabled(false);
    writeUnlitPrograms(scene, material, copy);
    // The renderer finds the material by name, while the record keeps the pointer. Both are
    // handled inside show, so an exception from the renderer call skips the record and ends in
    // nil.
    show(scene, enable, name, drawFirst, copy);
  } catch (const Ogre::Exception& e) {
    logException(e);
    return giveNil(m, argc);
  }
  return giveInt(m, argc, 1);
}

int QV7SceneSetSkyBox(Mmachine* m)
{
  // Decoded before setSky checks anything, so a nil must be readable here: the distance becomes
  // 0.0 and the orientation the identity.
  const float distance = floatOf(arg(m, 7, 2));
  const Ogre::Quaternion orientation = orientationOf(m, arg(m, 7, 3));
  return setSky(m, 7, SKY_BOX, "material==NULL\n",
                [&](SScene* scene, bool enable, const std::string& name, bool drawFirst, const Ogre::MaterialPtr& copy) {
                  scene->GetOgreScenePointer()->setSkyBox(enable, name, distance, drawFirst, orientation,
                                                          Ogre::RGN_DEFAULT);
                  // Distance and enable flag are not recorded; the read-back asks the renderer for
                  // them.
                  scene->SetSkyBoxRecord(drawFirst, copy, orientation);
                });
}

int QV7SceneSetSkyDome(Mmachine* m)
{
  const float distance = floatOf(arg(m, 12, 2));
  const Ogre::Quaternion orientation = orientationOf(m, arg(m, 12, 3));
  const float curvature = floatOf(arg(m, 12, 4)), tiling = floatOf(arg(m, 12, 5));
  const int xSegments = OTOI(arg(m, 12, 6)), ySegments = OTOI(arg(m, 12, 7)), kept = OTOI(arg(m, 12, 8));
  return setSky(m, 12, SKY_DOME, "QV7SceneSetSkyDome : material NULL\n",
                [&](SScene* scene, bool enable, const std::string& name, bool drawFirst, const Ogre::MaterialPtr& copy) {
                  // The order differs from the script's: distance is the script's third argument
                  // but follows curvature and tiling here.
                  scene->GetOgreScenePointer()->setSkyDome(enable, name, curvature, tiling, distance, drawFirst,
                                                           orientation, xSegments, ySegments, kept,
                                                           Ogre::RGN_DEFAULT);
                  scene->SetSkyDomeRecord(drawFirst, copy, orientation);
                });
}

int QV7SceneSetSkyPlane(Mmachine* m)
{
  Ogre::Plane plane;
  // The value becomes d itself, in normal · p + d = 0. A plane 1000 above the origin facing down
  // has normal (0, -1, 0) and d = 1000, since -1000 + 1000 = 0. Ogre's constructor from a normal
  // and a constant would negate the constant instead.
  plane.d = floatOf(arg(m, 12, 2));
  const int32_t normal = arg(m, 12, 3);
  plane.normal = Ogre::Vector3(floatOf(QV7args::field(m, normal, 0)), floatOf(QV7args::field(m, normal, 1)),
                               floatOf(QV7args::field(m, normal, 2)));
  const float scale = floatOf(arg(m, 12, 4)), tiling = floatOf(arg(m, 12, 5)), bow = floatOf(arg(m, 12, 6));
  const int xSegments = OTOI(arg(m, 12, 7)), ySegments = OTOI(arg(m, 12, 8));
  return setSky(m, 12, SKY_PLANE, "material==NULL\n",
                [&](SScene* scene, bool enable, const std::string& name, bool drawFirst, const Ogre::MaterialPtr& copy) {
                  // The bow comes after the draw-first flag here, although the script gives it
                  // right after the tiling.
                  scene->GetOgreScenePointer()->setSkyPlane(enable, plane, name, scale, tiling, drawFirst, bow,
                                                            xSegments, ySegments, Ogre::RGN_DEFAULT);
                  // The plane is recorded because the read-back takes d and the normal from the
                  // record, not from the renderer.
                  scene->SetSkyPlaneRecord(drawFirst, copy, plane);
                });
}

// Shows or hides the sky's node only: the renderer's own enable flag, which
// the read-back reports, stays.
int setSkyEnable(Mmachine* m, SkyKind kind)
{
  SScene* scene = sceneArg(m, 2);
  if (!scene) return giveNil(m, 2);
  const SScene::Sky& record = recordOf(scene, kind);
  // Only the box insists on a recorded material; dome and plane just need to have been set once.
  if (kind == SKY_BOX && !record.material) return giveNil(m, 2);
  if (!record.set) return giveNil(m, 2);
  Ogre::SceneNode* node = skyNode(scene, kind);
  // With no node there is nothing to switch; a dome answers 1 to that, box and plane nil.
  if (!node) return kind == SKY_DOME ? giveInt(m, 2, 1) : giveNil(m, 2);
  try {
    // Any second argument other than 1, nil included, hides the sky.
    if (isTrue(arg(m, 2, 1))) {
      node->setVisible(true, true);
    } else {
      node->setVisible(false, true);
      // Hiding a box or dome also takes its copy out of the manager, while the plane's copy stays
      // listed. The record keeps its pointer, so a later enable still passes the material check
      // above.
      if (kind != SKY_PLANE) forgetCopy(record.material);
    }
  } catch (const Ogre::Exception& e) {
    logException(e);
    return giveNil(m, 2);
  }
  return giveInt(m, 2, 1);
}

int QV7SceneSetSkyBoxEnable(Mmachine* m) { return setSkyEnable(m, SKY_BOX); }
int QV7SceneSetSkyDomeEnable(Mmachine* m) { return setSkyEnable(m, SKY_DOME); }
int QV7SceneSetSkyPlaneEnable(Mmachine* m) { return setSkyEnable(m, SKY_PLANE); }

// True when the push worked, so that the read-backs can chain pushes with && and stop at the first
// failure.
bool pushFloat(Mmachine* m, float f) { return QV7ww.MMpush(m, QV7args::floatWord(f)) >= 0; }
bool pushInt(Mmachine* m, int i) { return QV7ww.MMpush(m, ITOO(i)) >= 0; }

bool pushOrientation(Mmachine* m, SScene* scene, SkyKind kind)
{
  Ogre::SceneNode* node = skyNode(scene, kind);
  // The node's present orientation wins; the recorded one serves only while there is no node. The
  // four pushes give x, y, z, w, the order orientationOf reads, and fold into one word.
  const Ogre::Quaternion q = node ? node->getOrientation() : recordOf(scene, kind).orientation;
  return pushFloat(m, q.x) && pushFloat(m, q.y) && pushFloat(m, q.z) && pushFloat(m, q.w) &&
         QV7args::makeTuple(m, 4);
}

// The script object of the sky's copy in the scene's registry; nil when
// it has none.
int32_t materialObject(Mmachine* m, SScene* scene, SkyKind kind)
{
  const Ogre::MaterialPtr& copy = recordOf(scene, kind).material;
  if (!copy) return NIL;
  QV7::SMaterial* material = scene->GetMaterial(Ogre::RGN_DEFAULT, copy->getName(), true);
  // Looks up an existing object and makes none, unlike the plane's read-back.
  return QV7sceneArgs::objectOf(m, QV7T_MATERIAL, material);
}

int QV7SceneGetSkyBoxParameters(Mmachine* m)
{
  SScene* scene = sceneArg(m, 1);
  if (!scene || !scene->GetSkyBoxRecord().set) return giveNil(m, 1);
  const int32_t material = materialObject(m, scene, SKY_BOX);
  const float distance = scene->GetOgreScenePointer()->getSkyBoxGenParameters().skyBoxDistance;
  return QV7args::giveBuilt(m, 1, [&] {
    // The pushes are the tuple's fields in order: material, distance, orientation, enabled,
    // draw-first. The orientation has already folded its four numbers into one word, so the final
    // count is 5. The material word goes first because a collection during a later push may move
    // objects.
    return QV7ww.MMpush(m, material) >= 0 && pushFloat(m, distance) && pushOrientation(m, scene, SKY_BOX) &&
           pushInt(m, skyEnabled(scene, SKY_BOX) ? 1 : 0) && pushInt(m, scene->GetSkyBoxRecord().drawFirst ? 1 : 0) &&
           QV7args::makeTuple(m, 5);
  });
}

int QV7SceneGetSkyDomeParameters(Mmachine* m)
{
  SScene* scene = sceneArg(m, 1);
  if (!scene || !scene->GetSkyDomeRecord().set) return giveNil(m, 1);
  const int32_t material = materialObject(m, scene, SKY_DOME);
  const Ogre::SceneManager::SkyDomeGenParameters p = scene->GetOgreScenePointer()->getSkyDomeGenParameters();
  return QV7args::giveBuilt(m, 1, [&] {
    // Ten fields, in another order than the setter's arguments: curvature, tiling and distance
    // come first, and the orientation follows the three segment counts.
    return QV7ww.MMpush(m, material) >= 0 && pushFloat(m, p.skyDomeCurvature) && pushFloat(m, p.skyDomeTiling) &&
           pushFloat(m, p.skyDomeDistance) && pushInt(m, p.skyDomeXSegments) && pushInt(m, p.skyDomeYSegments) &&
           pushInt(m, p.skyDomeYSegments_keep) && pushOrientation(m, scene, SKY_DOME) &&
           pushInt(m, skyEnabled(scene, SKY_DOME) ? 1 : 0) &&
           pushInt(m, scene->GetSkyDomeRecord().drawFirst ? 1 : 0) && QV7args::makeTuple(m, 10);
  });
}

// Pops the scene and pushes the tuple; its material gets a script object
// when it has none.
int QV7SceneGetSkyPlaneParameters(Mmachine* m)
{
  // The scene is popped here, so each way out below has to push exactly one word.
  SScene* scene = QV7sceneArgs::sceneOf(m, QV7ww.MMpull(m));
  if (!scene || !scene->GetSkyPlaneRecord().set) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  // The stack level without the argument, to which a failed build returns.
  const int32_t entry = QV7ww.MMgetPP(m);
  const SScene::Sky& record = scene->GetSkyPlaneRecord();
  const Ogre::SceneManager::SkyPlaneGenParameters p = scene->GetOgreScenePointer()->getSkyPlaneGenParameters();
  QV7::SMaterial* material =
      record.material ? scene->GetMaterial(Ogre::RGN_DEFAULT, record.material->getName(), true) : nullptr;
  int32_t channel = 0;
  bool built = true;
  // A new script object needs the channel of the scene's own object; without a material or a
  // channel the first field is nil.
  if (material && QV7sceneArgs::channelOf(m, scene, channel))
    built = createOrRetrieveKivoMaterialAndSendToVM(m, channel, scene, material) >= 0;
  else
    built = QV7ww.MMpush(m, NIL) >= 0;
  // The setter takes scale, tiling, bow, but the bow is read back first. The normal's three
  // numbers fold into one word, which makes ten fields with the material already on the stack.
  built = built && pushFloat(m, p.skyPlaneBow) && pushFloat(m, p.skyPlaneScale) && pushFloat(m, p.skyPlaneTiling) &&
          pushInt(m, p.skyPlaneXSegments) && pushInt(m, p.skyPlaneYSegments) && pushFloat(m, record.plane.d) &&
          pushFloat(m, record.plane.normal.x) && pushFloat(m, record.plane.normal.y) &&
          pushFloat(m, record.plane.normal.z) && QV7args::makeTuple(m, 3) &&
          pushInt(m, skyEnabled(scene, SKY_PLANE) ? 1 : 0) && pushInt(m, record.drawFirst ? 1 : 0) &&
          QV7args::makeTuple(m, 10);
  if (!built) {
    // Drops whatever part of the tuple was pushed, so that nil is the only word left above entry.
    QV7ww.MMsetPP(m, entry);
    return QV7ww.MMpush(m, NIL) < 0 ? -1 : -1;
  }
  return 0;
}

// Pops both and pushes 1; a path with backslashes is read with slashes.
int QV7SceneSetDefaultIBL(Mmachine* m)
{
  // The path is on top, so it is pulled before the scene.
  const int32_t pathWord = QV7ww.MMpull(m);
  SScene* scene = QV7sceneArgs::sceneOf(m, QV7ww.MMpull(m));
  if (!scene) return QV7ww.MMpush(m, NIL) < 0 ? -1 : 0;
  // The text is copied while nothing has been pushed since the pull: the path is off the stack,
  // and a push may start a collection.
  std::string path = pathWord == NIL ? std::string() : QV7args::textOf(m, pathWord);
  std::replace(path.begin(), path.end(), '\\', '/');
  scene->SetDefaultIBL(path);
  return QV7ww.MMpush(m, ITOO(1)) < 0 ? -1 : 0;
}

int QV7SceneSetMaterialsPointSize(Mmachine* m)
{
  SScene* scene = sceneArg(m, 2);
  if (!scene) return giveNil(m, 2);
  scene->SetMaterialsPointSize(floatOf(arg(m, 2, 1)));
  // The scene word itself is the result, as the row's type says, so calls can be chained.
  return QV7args::answer(m, 2, arg(m, 2, 0));
}

}  // namespace

NativeFunction QV7sceneSkyNative(const char* name)
{
  // Built on the first lookup. The keys must match the names in the package's rows letter for
  // letter, since a name not found gives null and the search moves on to the next lookup.
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7SceneSetAmbientLight", QV7SceneSetAmbientLight},
      {"QV7SceneGetAmbientLight", QV7SceneGetAmbientLight},
      {"QV7SceneSetFog", QV7SceneSetFog},
      {"QV7SceneGetFogMode", QV7SceneGetFogMode},
      {"QV7SceneGetFogColor", QV7SceneGetFogColor},
      {"QV7SceneGetFogDensity", fogFloat<&Ogre::SceneManager::getFogDensity>},
      {"QV7SceneGetFogStart", fogFloat<&Ogre::SceneManager::getFogStart>},
      {"QV7SceneGetFogEnd", fogFloat<&Ogre::SceneManager::getFogEnd>},
      {"QV7SceneSetSkyBox", QV7SceneSetSkyBox},
      {"QV7SceneSetSkyBoxEnable", QV7SceneSetSkyBoxEnable},
      {"QV7SceneGetSkyBoxParameters", QV7SceneGetSkyBoxParameters},
      {"QV7SceneSetSkyDome", QV7SceneSetSkyDome},
      {"QV7SceneSetSkyDomeEnable", QV7SceneSetSkyDomeEnable},
      {"QV7SceneGetSkyDomeParameters", QV7SceneGetSkyDomeParameters},
      {"QV7SceneSetSkyPlane", QV7SceneSetSkyPlane},
      {"QV7SceneSetSkyPlaneEnable", QV7SceneSetSkyPlaneEnable},
      {"QV7SceneGetSkyPlaneParameters", QV7SceneGetSkyPlaneParameters},
      {"QV7SceneSetDefaultIBL", QV7SceneSetDefaultIBL},
      {"QV7SceneSetMaterialsPointSize", QV7SceneSetMaterialsPointSize},
  };
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}
