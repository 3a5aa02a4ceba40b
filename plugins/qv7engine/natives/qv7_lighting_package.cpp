// The lighting package's table (29 constants, then 35 natives in their
// fixed order) and the natives that go through the scene's shadow manager.
#include <OgreException.h>

#include <array>
#include <string>
#include <unordered_map>

#include "kernel/package.h"
#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/core/qv7_native_args.h"
#include "plugins/qv7engine/core/qv7_pending.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/lighting/qv7_shadow_manager.h"
#include "plugins/qv7engine/natives/qv7_lighting_natives.h"
#include "plugins/qv7engine/natives/qv7_scene_natives.h"

using namespace QV7lightArgs;
using QV7::SScene;
using QV7::SShadowManager;

namespace {

// A constant's row has -1 for its argument count and its value in the last column; a native's row
// has its real count and 0 there. That count has to equal the argc its function passes to arg and
// give. The combined technique codes are sums of the detail bits: 18 is 16 + 2, and 37 is 32 + 4 +
// 1. A new row also needs QV7_LIGHTING_ROWS raised and, for a native, an entry in one of the two
// name maps.
constexpr std::array<QV7packageRow, QV7_LIGHTING_ROWS> kRows = {{
    {"QV7_SHADOWTYPE_NONE", -1, "I", 0},
    {"QV7_SHADOWDETAILTYPE_ADDITIVE", -1, "I", 1},
    {"QV7_SHADOWDETAILTYPE_MODULATIVE", -1, "I", 2},
    {"QV7_SHADOWDETAILTYPE_INTEGRATED", -1, "I", 4},
    {"QV7_SHADOWDETAILTYPE_STENCIL", -1, "I", 16},
    {"QV7_SHADOWDETAILTYPE_TEXTURE", -1, "I", 32},
    {"QV7_SHADOWTYPE_STENCIL_MODULATIVE", -1, "I", 18},
    {"QV7_SHADOWTYPE_STENCIL_ADDITIVE", -1, "I", 17},
    {"QV7_SHADOWTYPE_TEXTURE_MODULATIVE", -1, "I", 34},
    {"QV7_SHADOWTYPE_TEXTURE_ADDITIVE", -1, "I", 33},
    {"QV7_SHADOWTYPE_TEXTURE_ADDITIVE_INTEGRATED", -1, "I", 37},
    {"QV7_SHADOWTYPE_TEXTURE_MODULATIVE_INTEGRATED", -1, "I", 38},
    {"QV7_DEFAULT_SHADOW_CAMERA", -1, "I", 0},
    {"QV7_FOCUSED_SHADOW_CAMERA", -1, "I", 1},
    {"QV7_PLANE_SHADOW_CAMERA", -1, "I", 2},
    {"QV7_LISPSM_SHADOW_CAMERA", -1, "I", 3},
    {"QV7_SHADOWS_PRESET_NONE", -1, "I", 0},
    {"QV7_SHADOWS_PRESET_STENCIL", -1, "I", 1},
    {"QV7_SHADOWS_PRESET_LISPSM", -1, "I", 2},
    {"QV7_SHADOWS_PRESET_CSM", -1, "I", 3},
    {"QV7_SHADOWS_PRESET_PSSM", -1, "I", 4},
    {"QV7_SHADOWS_PRESET_DEFERRED", -1, "I", 5},
    {"QV7_ADDITIVE_SHADOWS_PRESET_TECHNIQUE", -1, "I", 1},
    {"QV7_MODULATIVE_SHADOWS_PRESET_TECHNIQUE", -1, "I", 2},
    {"QV7_SHADOWS_QUALITY_VERYLOW", -1, "I", 256},
    {"QV7_SHADOWS_QUALITY_LOW", -1, "I", 512},
    {"QV7_SHADOWS_QUALITY_MEDIUM", -1, "I", 768},
    {"QV7_SHADOWS_QUALITY_HIGH", -1, "I", 1024},
    {"QV7_SHADOWS_QUALITY_VERYHIGH", -1, "I", 2048},
    {"QV7SceneSetShadowColor", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneGetShadowColor", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetSelfShadowTexture", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneSetShadowTextureCount", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneSetShadowTextureSize", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneGetShadowTextureSize", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetDefaultShadowCamera", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetFocusedShadowCamera", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetLISPSMShadowCamera", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetPlaneShadowCamera", 3, "fun [QV7_SCENE [F F F] F] I", 0},
    {"QV7SceneSetShadowDirectionalLightExtrusionDistance", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7SceneSetShadowFarDistance", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7SceneSetShadowTextureFadeStart", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7SceneGetShadowTextureFadeStart", 1, "fun [QV7_SCENE] F", 0},
    {"QV7SceneGetShadowTechnique", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetShadowTextureFadeEnd", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7SceneGetShadowTextureFadeEnd", 1, "fun [QV7_SCENE] F", 0},
    {"QV7SceneSetShadowDirLightTextureOffset", 2, "fun [QV7_SCENE F] I", 0},
    {"QV7SceneGetSelfShadowTexture", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneGetShadowCameraSetup", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneGetShadowDirectionalLightExtrusionDistance", 1, "fun [QV7_SCENE] F", 0},
    {"QV7SceneGetShadowFarDistance", 1, "fun [QV7_SCENE] F", 0},
    {"QV7SceneGetShadowDirLightTextureOffset", 1, "fun [QV7_SCENE] F", 0},
    {"QV7SceneGetShadowTextureCount", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetShadowTechnique", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneSetShadowCaster", 2, "fun [QV7_SCENE S] I", 0},
    {"QV7SceneSetShadowReceiver", 2, "fun [QV7_SCENE S] I", 0},
    {"QV7SceneGetShadowCaster", 1, "fun [QV7_SCENE] S", 0},
    {"QV7SceneGetShadowReceiver", 1, "fun [QV7_SCENE] S", 0},
    {"QV7SceneGetShadowPreset", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetShadowPreset", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneGetShadowLightingTechnique", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetShadowLightingTechnique", 2, "fun [QV7_SCENE I] I", 0},
    {"QV7SceneGetShadowQuality", 1, "fun [QV7_SCENE] I", 0},
    {"QV7SceneSetShadowQuality", 2, "fun [QV7_SCENE I] I", 0},
}};

// Qualities are texture edges; beyond this no device makes the texture.
constexpr int32_t kMaxQuality = 16384;

// ---- integers ----------------------------------------------------------------------------

// (scene, integer) on the manager: nil and -1 give nil.
template <void (*Set)(SScene*, int32_t)>
int intSetter(Mmachine* m)
{
  SScene* scene = sceneAt(m, 2);
  int32_t value;
  // The order of the tests matters: value has no initial content and is written only when intValue
  // returns true, so nothing may read it before this line has passed.
  if (!scene || !intValue(QV7args::arg(m, 2, 1), value)) return giveNil(m, 2);
  if (!guarded([&] { Set(scene, value); })) return giveNil(m, 2);
  return giveOne(m, 2);
}
// These small functions give the manager's methods the signature the templates take. As template
// arguments they are fixed at compile time, so each instantiation is a plain function that fits
// the name map.
void setColour(SScene* s, int32_t v) { s->GetShadowManager()->SetColour(v); }
void setLighting(SScene* s, int32_t v) { s->GetShadowManager()->SetLightingTechnique(v); }

// Get returns a plain integer, which is turned into a VM word here and not in the helpers below.
// It runs outside guarded, so a helper added for this template must not throw.
template <int32_t (*Get)(const SScene*)>
int intGetter(Mmachine* m)
{
  const SScene* scene = sceneAt(m, 1);
  if (!scene) return giveNil(m, 1);
  return give(m, 1, ITOO(Get(scene)));
}
int32_t colour(const SScene* s) { return s->GetShadowManager()->GetColour(); }
int32_t textureSize(const SScene* s) { return s->GetShadowManager()->GetTextureSize(); }
// Answers the same 1 that the setter takes for on, so a script can hand the result straight back
// to it.
int32_t selfShadow(const SScene* s) { return s->GetShadowManager()->GetSelfShadow() ? 1 : 0; }
// Read from the scene and not from its shadow manager, because QV7SceneSetShadowPreset writes the
// type through the scene; the quality is handled the same way.
int32_t preset(const SScene* s) { return s->GetShadowType(); }
int32_t lighting(const SScene* s) { return s->GetShadowManager()->GetLightingTechnique(); }
int32_t quality(const SScene* s) { return s->GetShadowQuality(); }
// Scripts are told of no setup but the default.
int32_t cameraSetup(const SScene*) { return 0; }

// On only for the integer 1; nil is off.
int QV7SceneSetSelfShadowTexture(Mmachine* m)
{
  SScene* scene = sceneAt(m, 2);
  if (!scene) return giveNil(m, 2);
  // The raw word is compared with the word for 1, so nil needs no test of its own. Any other
  // integer, 2 for example, also switches self shadowing off, and the native still answers 1.
  scene->GetShadowManager()->SetSelfShadow(QV7args::arg(m, 2, 1) == ITOO(1));
  return giveOne(m, 2);
}

// The scene manager takes 16 bits of the size: one whose low 16 bits are 0
// would be no texture at all, and is refused.
int QV7SceneSetShadowTextureSize(Mmachine* m)
{
  SScene* scene = sceneAt(m, 2);
  const int32_t word = QV7args::arg(m, 2, 1);
  // Nil is sorted out while the argument is still a word; after OTOI it could no longer be told
  // from a number.
  if (!scene || word == NIL) return giveNil(m, 2);
  const int32_t size = OTOI(word);
  // 65536 is 0x10000, so its low 16 bits are 0 and it is refused just like 0; 1024 is 0x400 and
  // passes.
  if ((size & 0xFFFF) == 0) return giveNil(m, 2);
  if (!guarded([&] { scene->GetShadowManager()->SetTextureSize(size); })) return giveNil(m, 2);
  return giveOne(m, 2);
}

// Stencil (1) switches shadows off. A texture preset the scene could not
// make answers nil, its scene left without shadows.
int QV7SceneSetShadowPreset(Mmachine* m)
{
  SScene* scene = sceneAt(m, 2);
  int32_t type;
  if (!scene || !intValue(QV7args::arg(m, 2, 1), type)) return giveNil(m, 2);
  // Replaced before the call, so that the scene is not asked for stencil shadows and the check
  // below works on the type really requested.
  if (type == SShadowManager::QV7_SHADOW_STENCIL) type = SShadowManager::QV7_SHADOW_NONE;
  if (!guarded([&] { scene->SetShadowType(type); })) return giveNil(m, 2);
  // A range test, so it depends on the order of the enumerators: a texture preset added outside
  // these two bounds would miss the check that follows.
  const bool texture = type >= SShadowManager::QV7_SHADOW_LISPSM && type <= SShadowManager::QV7_SHADOW_PSSM;
  // SetShadowType can fall back without throwing, so a true result from guarded is not enough
  // here. The type is read back, and one that differs from the request gives nil; for types
  // outside the range the answer is 1 without this check.
  if (texture && scene->GetShadowType() != type) return giveNil(m, 2);
  return giveOne(m, 2);
}

// A quality is a texture edge: below 1 or above kMaxQuality it is refused.
int QV7SceneSetShadowQuality(Mmachine* m)
{
  SScene* scene = sceneAt(m, 2);
  int32_t value;
  // Both ends are allowed, 1 and 16384. The named qualities are not the only ones accepted: 300
  // passes as well. The comparisons come after intValue because value is unset until it succeeds.
  if (!scene || !intValue(QV7args::arg(m, 2, 1), value) || value < 1 || value > kMaxQuality)
    return giveNil(m, 2);
  if (!guarded([&] { scene->SetShadowQuality(value); })) return giveNil(m, 2);
  return giveOne(m, 2);
}

// Shadows off; the scene manager's camera setup stays as it is.
int QV7SceneSetDefaultShadowCamera(Mmachine* m)
{
  SScene* scene = sceneAt(m, 1);
  if (!scene) return giveNil(m, 1);
  // Takes the same way as the preset native does for no shadows, but needs no reading back, since
  // there is no texture preset that could fail to be made.
  if (!guarded([&] { scene->SetShadowType(SShadowManager::QV7_SHADOW_NONE); })) return giveNil(m, 1);
  return giveOne(m, 1);
}

// ---- floats ------------------------------------------------------------------------------

// (scene, float) on the manager: nil gives nil, but where Nil is the
// value nil stands for.
template <void (SShadowManager::*Set)(float), bool NilIsZero = false>
int floatSetter(Mmachine* m)
{
  SScene* scene = sceneAt(m, 2);
  const int32_t word = QV7args::arg(m, 2, 1);
  // With NilIsZero, used for the extrusion distance, a nil word gets past this test and floatOf
  // turns it into 0.0. In the other instantiations nil ends here and the manager keeps its value.
  if (!scene || (word == NIL && !NilIsZero)) return giveNil(m, 2);
  const float value = QV7args::floatOf(word);
  SShadowManager* shadows = scene->GetShadowManager();
  if (!guarded([&] { (shadows->*Set)(value); })) return giveNil(m, 2);
  return giveOne(m, 2);
}

// Get must be a const member that returns a float; giveFloat does the encoding, so the manager's
// methods deal in plain floats.
template <float (SShadowManager::*Get)() const>
int floatGetter(Mmachine* m)
{
  const SScene* scene = sceneAt(m, 1);
  if (!scene) return giveNil(m, 1);
  return giveFloat(m, 1, (scene->GetShadowManager()->*Get)());
}

const std::array<NativeDefinition, QV7_LIGHTING_ROWS>& lightingRows()
{
  // Built on the first call and kept for the rest of the run. kRows is a template argument here,
  // so it has to stay constexpr.
  static const std::array<NativeDefinition, QV7_LIGHTING_ROWS> rows = QV7packageTable<kRows>([](const char* name) {
    const NativeFunction built = QV7lightingManagerNative(name);
    // The manager's group is asked first, and its null for an unknown name is what passes the
    // search on to the renderer's group. A name present in both maps would get the manager's
    // function.
    return built ? built : QV7lightingRendererNative(name);
  });
  return rows;
}

}  // namespace

namespace QV7lightArgs {

// To be called before the result is given, because give puts the result where the scene was.
SScene* sceneAt(Mmachine* m, int argc) { return QV7sceneArgs::sceneOf(m, QV7args::arg(m, argc, 0)); }
bool intValue(int32_t word, int32_t& value)
{
  // Nil is tested before the word is decoded. On false, value is left untouched. Only -1 is
  // special among the integers: 0 and -2 both come through as values.
  if (word == NIL || OTOI(word) == -1) return false;
  value = OTOI(word);
  return true;
}
// Result must already be a VM word, so plain integers go through ITOO and floats through floatWord
// first. With a wrong argc the result would not land in the scene's place.
int give(Mmachine* m, int argc, int32_t result) { return QV7args::answer(m, argc, result); }
int giveNil(Mmachine* m, int argc) { return give(m, argc, NIL); }
int giveOne(Mmachine* m, int argc) { return give(m, argc, ITOO(1)); }
int giveFloat(Mmachine* m, int argc, float f) { return give(m, argc, QV7args::floatWord(f)); }
// f returns nothing, so a caller that needs a result captures a local by reference, which is valid
// because f runs before guarded returns. Nothing is rolled back: what f did before it threw stays
// done.
bool guarded(const std::function<void()>& f)
{
  static const char* const format = "An exception has occurred: %s\n";
  try {
    f();
    return true;
  } catch (const Ogre::Exception& e) {
    // The description is passed as an argument and not as the format, so a percent sign in it is
    // printed as it is.
    QV7ww.MMechostr(16, format, e.getFullDescription().c_str());
  } catch (const QV7::SException& e) {
    QV7ww.MMechostr(16, format, e.GetFullDescription().c_str());
  }
  return false;
}

}  // namespace QV7lightArgs

// The map is built on the first call. Its keys must match the names in kRows letter for letter,
// since the name is the only link between a row and its function.
NativeFunction QV7lightingManagerNative(const char* name)
{
  static const std::unordered_map<std::string, NativeFunction> natives = {
      {"QV7SceneSetShadowColor", intSetter<setColour>},
      {"QV7SceneGetShadowColor", intGetter<colour>},
      {"QV7SceneSetSelfShadowTexture", QV7SceneSetSelfShadowTexture},
      {"QV7SceneSetShadowTextureSize", QV7SceneSetShadowTextureSize},
      {"QV7SceneGetShadowTextureSize", intGetter<textureSize>},
      {"QV7SceneSetDefaultShadowCamera", QV7SceneSetDefaultShadowCamera},
      {"QV7SceneSetShadowDirectionalLightExtrusionDistance",
       floatSetter<&SShadowManager::SetShadowDirectionalLightExtrusionDistance, true>},
      {"QV7SceneSetShadowFarDistance", floatSetter<&SShadowManager::SetShadowFarDistance>},
      {"QV7SceneSetShadowTextureFadeStart", floatSetter<&SShadowManager::SetShadowFadeStart>},
      {"QV7SceneGetShadowTextureFadeStart", floatGetter<&SShadowManager::GetShadowFadeStart>},
      {"QV7SceneSetShadowTextureFadeEnd", floatSetter<&SShadowManager::SetShadowFadeEnd>},
      {"QV7SceneGetShadowTextureFadeEnd", floatGetter<&SShadowManager::GetShadowFadeEnd>},
      {"QV7SceneGetSelfShadowTexture", intGetter<selfShadow>},
      {"QV7SceneGetShadowCameraSetup", intGetter<cameraSetup>},
      {"QV7SceneGetShadowDirectionalLightExtrusionDistance",
       floatGetter<&SShadowManager::GetShadowDirectionalLightExtrusionDistance>},
      {"QV7SceneGetShadowFarDistance", floatGetter<&SShadowManager::GetShadowFarDistance>},
      {"QV7SceneGetShadowPreset", intGetter<preset>},
      {"QV7SceneSetShadowPreset", QV7SceneSetShadowPreset},
      {"QV7SceneGetShadowLightingTechnique", intGetter<lighting>},
      {"QV7SceneSetShadowLightingTechnique", intSetter<setLighting>},
      {"QV7SceneGetShadowQuality", intGetter<quality>},
      {"QV7SceneSetShadowQuality", QV7SceneSetShadowQuality},
  };
  // The lookup makes a std::string of name, which therefore must not be null.
  const auto it = natives.find(name);
  return it == natives.end() ? nullptr : it->second;
}

int KIVOloadLighting(Mmachine* m, CBmachine*)
{
  const std::array<NativeDefinition, QV7_LIGHTING_ROWS>& rows = lightingRows();
  // The array behind rows is static, so the pointer handed over stays valid after this function
  // returns. The count passed is the array's own size, 64.
  return QV7ww.PKhardpak2(m, "QV7Lighting.pkg", QV7_LIGHTING_ROWS, rows.data());
}

int KIVOfreeLighting() { return 0; }
