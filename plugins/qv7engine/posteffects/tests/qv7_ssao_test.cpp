// The ambient-occlusion handler of viewports on a render buffer: its chain
// and what each setter switches, the generated programs, the parameters
// and their refusals, and handlers on a renderer without support or
// without the geometry buffer.
#include <OgreGpuProgramManager.h>
#include <OgreHighLevelGpuProgramManager.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreTechnique.h>

#include <functional>
#include <set>

#include "plugins/qv7engine/core/qv7_exception.h"
#include "plugins/qv7engine/posteffects/tests/qv7_ssao_fixture.h"

using QV7::SsaoDebugMode;
using QV7::SsaoFilter;
using QV7::SsaoTechnique;
using QV7::SSsaoHandler;

namespace {

// Names lack the "QV7/Internal" prefix, which the resource lookup below puts back. The order
// counts, because the lists are compared as vectors: the list for a full chain and each list of
// enabled compositors must follow this sequence.
const std::vector<std::string> kChain = {"/Ssao/Input",
                                         "/Ssao/GBuffer/NormalPosition",
                                         "/Ssao/Method/Crytek",
                                         "/Ssao/Method/Hemispheric",
                                         "/Ssao/Method/CreaseShading",
                                         "/Ssao/Output/Merging",
                                         "/Ssao/Filter/Box",
                                         "/Ssao/Filter/BoxSmart",
                                         "/Ssao/Filter/BoxSmart2",
                                         "/Ssao/Output/Debug",
                                         "/Ssao/Output/Debug/Depth",
                                         "/Ssao/Output/Debug/Depth2",
                                         "/Ssao/Output/Debug/Normal",
                                         "/Ssao/Output/Debug/Position"};

// The GPU programs of the group, by name, with their objects.
std::map<std::string, Ogre::Resource*> internalPrograms()
{
  // Keyed by name with the object's address as value, so comparing two of these maps shows a
  // program that was added, dropped or made anew under its old name. The pointers are borrowed
  // from the manager and are good only while it holds the programs.
  std::map<std::string, Ogre::Resource*> out;
  for (const auto& [handle, resource] : Ogre::HighLevelGpuProgramManager::getSingleton().getResourceIterator())
    if (resource->getGroup() == "QV7/Internal") out[resource->getName()] = resource.get();
  return out;
}

// The description and source of the engine exception f throws, or "none".
std::pair<std::string, std::string> refusal(const std::function<void()>& f)
{
  // Only the engine's own exception is turned into a pair. Any other exception type leaves this
  // function and fails the test, so it can't pass for a refusal.
  try {
    f();
  } catch (const QV7::SException& e) {
    return {e.GetDescription(), e.GetSource()};
  }
  return {"none", ""};
}

// Counts the material set-ups of one compositor's instance: the chain
// compiling again shows as a second set-up.
class SetUps : public Ogre::CompositorInstance::Listener {
 public:
  // The renderer calls this when it compiles a chain and prepares the materials of its quads, not
  // on each frame, so the count stands still while the chain is left alone.
  void notifyMaterialSetup(Ogre::uint32, Ogre::MaterialPtr&) override { setUps++; }
  int setUps = 0;
};

}  // namespace

TEST_F(Qv7SsaoTest, ANewHandlerFillsItsChainOffAndTheSecondGeneratesNothing)
{
  // This must come before the first viewport is made, since making one builds a handler, and that
  // sets the flag checked again below.
  EXPECT_FALSE(SSsaoHandler::GetCompositorCreated());  // this root's resources
                                                       // are yet to be made
  QV7::SViewPort* a = viewport(0, 0, 0.5f, 1);
  ASSERT_NE(a->GetSSAOhandler(), nullptr);
  EXPECT_TRUE(SSsaoHandler::GetCompositorCreated());
  // All fourteen compositors are in the chain from the start though the handler is off. The
  // setters later only switch them on and off.
  EXPECT_EQ(chainOf(a), kChain);
  SSsaoHandler* h = a->GetSSAOhandler();
  EXPECT_FALSE(h->GetEnable());
  EXPECT_EQ(h->GetTechnique(), QV7::SSAO_TECHNIQUE_CRYTEK);
  EXPECT_EQ(h->GetFilter(), QV7::SSAO_FILTER_BOX);
  EXPECT_EQ(h->GetDebugMode(), QV7::SSAO_DEBUG_NONE);
  // The layout is -1 until the effect is first enabled; the technique already reads as Crytek, yet
  // no layout has been chosen for it.
  EXPECT_EQ(h->GetLayout(), -1);

  // Taken before the second viewport exists, to be compared with the state after it.
  const auto programs = internalPrograms();
  for (const char* p :
       {"/Ssao/RenderQuad_VP", "/NormalPositionGenerator_VP", "NormalPositionGenerator_FP",
        "/normalPositionAlphaRejectionGenerator_VP", "NormalPositionAlphaGenerator_FP",
        "/Ssao/Method/Crytek/Compositor_FP", "/Ssao/Method/Hemispheric/Compositor_FP",
        "/Ssao/Method/CreaseShading/Compositor_FP", "/Ssao/Output/Merging/Compositor_FP", "/Ssao/Filter/Box_FP",
        "/Ssao/Filter/BoxSmart_FP", "/Ssao/Filter/BoxSmart2_FP", "/Ssao/Output/Debug/Compositor_FP",
        "/Ssao/Output/Debug/Depth/Compositor_FP", "/Ssao/Output/Debug/Depth2/Compositor_FP",
        "/Ssao/Output/Debug/Normal/Compositor_FP", "/Ssao/Output/Debug/Position/Compositor_FP"}) {
    // The prefix is joined without a separator, so the slash, or its absence, is part of the
    // program's name: "NormalPositionGenerator_FP" is looked up as
    // "QV7/InternalNormalPositionGenerator_FP".
    const std::string name = std::string("QV7/Internal") + p;
    // An assertion rather than an expectation, because the lookup below would give a null pointer
    // for a missing name and the load would dereference it.
    ASSERT_TRUE(programs.count(name)) << name;
    Ogre::HighLevelGpuProgramPtr program =
        Ogre::HighLevelGpuProgramManager::getSingleton().getByName(name, "QV7/Internal");
    // Source is compiled on loading, so the compile error and support flags say something only
    // after this call.
    program->load();
    EXPECT_FALSE(program->hasCompileError()) << name;
    EXPECT_TRUE(program->isSupported()) << name;
  }

  QV7::SViewPort* b = viewport(0.5f, 0, 0.5f, 1);
  // Equal maps mean the same names and the same objects: the second handler reused the programs
  // and did not replace them.
  EXPECT_EQ(internalPrograms(), programs);
  EXPECT_EQ(chainOf(b), kChain);
  // The second handler found the shared materials: it can set parameters.
  b->GetSSAOhandler()->SetTechniqueParameterValue(QV7::SSAO_TECHNIQUE_HEMISPHERIC, "cSampleLengthExponent", 0.5f);
  // Deleting the viewport that caused the shared resources to be made must not take them along.
  // The compositors stay registered, the other viewport keeps its whole chain, and a frame still
  // renders.
  w_->DeleteViewport(a);
  for (const std::string& c : kChain)
    EXPECT_TRUE(Ogre::CompositorManager::getSingleton().resourceExists("QV7/Internal" + c, "QV7/Internal")) << c;
  EXPECT_EQ(chainOf(b), kChain);
  frame();
}

// Each step, then the chain's enabled compositors.
TEST_F(Qv7SsaoTest, EachSetterSwitchesTheCompositorsOfItsTableRow)
{
  QV7::SViewPort* v = viewport();
  SSsaoHandler* h = v->GetSSAOhandler();
  ASSERT_NE(h, nullptr);
  using T = SsaoTechnique;
  using F = SsaoFilter;
  using D = SsaoDebugMode;
  // What the defaults give once enabled: Crytek with the box filter. The merging compositor is
  // absent because it is on only when no filter is chosen, as in the "enable again" step.
  const std::vector<std::string> crytekBox = {"/Ssao/Input", "/Ssao/Method/Crytek", "/Ssao/Filter/Box"};
  // One change and the state expected after it. Steps build on each other, so moving or removing
  // one changes what the later ones should find.
  struct Step {
    const char* what;
    std::function<void()> run;
    std::vector<std::string> on;
    // The layout follows the technique: 0 for none, 1 for Crytek, 2 for the two techniques that
    // need the geometry buffer. It also picks the variant of a compositor: the smart filter is
    // BoxSmart at 1 and BoxSmart2 at 2, and the depth view is Depth at 1 and Depth2 at 2.
    int layout;
  };
  const Step steps[] = {
      {"enable", [&] { v->SetSSAOEnable(true); }, crytekBox, 1},
      {"smart filter", [&] { h->SetFilter(F(2)); }, {"/Ssao/Input", "/Ssao/Method/Crytek", "/Ssao/Filter/BoxSmart"}, 1},
      {"hemispheric",
       [&] { h->SetTechnique(T(1)); },
       {"/Ssao/Input", "/Ssao/GBuffer/NormalPosition", "/Ssao/Method/Hemispheric", "/Ssao/Filter/BoxSmart2"},
       2},
      {"crease shading",
       [&] { h->SetTechnique(T(2)); },
       {"/Ssao/Input", "/Ssao/GBuffer/NormalPosition", "/Ssao/Method/CreaseShading", "/Ssao/Filter/BoxSmart2"},
       2},
      {"none", [&] { h->SetTechnique(T(-1)); }, {"/Ssao/Input"}, 0},
      {"filter 3, debug 5, technique 3",
       [&] {
         // Each number is one past the values used elsewhere in this test. None of them may enable
         // a compositor: only the input stays on at layout 0, and the later return to Crytek shows
         // no debug output either.
         h->SetFilter(F(3));
         h->SetDebugMode(D(5));
         h->SetTechnique(T(3));
       },
       {"/Ssao/Input"},
       0},
      {"box filter", [&] { h->SetFilter(F(1)); }, {"/Ssao/Input", "/Ssao/Filter/Box"}, 0},
      {"crytek", [&] { h->SetTechnique(T(0)); }, crytekBox, 1},
      {"depth at layout 1",
       [&] { h->SetDebugMode(D(1)); },
       {"/Ssao/Input", "/Ssao/Method/Crytek", "/Ssao/Filter/Box", "/Ssao/Output/Debug/Depth"},
       1},
      {"depth at layout 2",
       [&] { h->SetTechnique(T(1)); },
       {"/Ssao/Input", "/Ssao/GBuffer/NormalPosition", "/Ssao/Method/Hemispheric", "/Ssao/Filter/Box",
        "/Ssao/Output/Debug/Depth2"},
       2},
      {"occlusion only",
       [&] { h->SetDebugMode(D(4)); },
       {"/Ssao/Input", "/Ssao/GBuffer/NormalPosition", "/Ssao/Method/Hemispheric", "/Ssao/Filter/Box",
        "/Ssao/Output/Debug"},
       2},
      {"disable", [&] { v->SetSSAOEnable(false); }, {}, 2},
      {"set while disabled",
       [&] {
         // While the effect is off the setters only store. Nothing is switched on and the layout
         // stays at the 2 left by the hemispheric technique, until enabling applies the stored
         // values and moves it to 1.
         h->SetTechnique(T(0));
         h->SetFilter(F(0));
         h->SetDebugMode(D(0));
       },
       {},
       2},
      {"enable again",
       [&] { v->SetSSAOEnable(true); },
       {"/Ssao/Input", "/Ssao/Method/Crytek", "/Ssao/Output/Merging"},
       1},
      {"a new camera",
       [&] { v->SetCamera(s_->CreateCamera("other")); },
       {"/Ssao/Input", "/Ssao/Method/Crytek", "/Ssao/Output/Merging"},
       1},
  };
  for (const Step& s : steps) {
    s.run();
    // Checked straight after the step and before the frame, so the setter itself must have
    // switched the compositors. The frame then renders with each combination once.
    EXPECT_EQ(enabledOf(v), s.on) << s.what;
    EXPECT_EQ(h->GetLayout(), s.layout) << s.what;
    frame();
  }
  // These values were set while the effect was off and must have outlived both the enabling and
  // the change of camera.
  EXPECT_EQ(h->GetTechnique(), QV7::SSAO_TECHNIQUE_CRYTEK);
  EXPECT_EQ(h->GetFilter(), QV7::SSAO_FILTER_NONE);
  EXPECT_EQ(h->GetDebugMode(), QV7::SSAO_DEBUG_NONE);
}

TEST_F(Qv7SsaoTest, SwitchingToTheGeometryBufferKeepsTheSmartFilterAndDisablingKeepsTheValues)
{
  QV7::SViewPort* v = viewport();
  SSsaoHandler* h = v->GetSSAOhandler();
  ASSERT_NE(h, nullptr);
  // Set before enabling, so this also relies on a stored filter being applied when the effect is
  // switched on.
  h->SetFilter(QV7::SSAO_FILTER_BOX_SMART);
  v->SetSSAOEnable(true);
  h->SetTechnique(QV7::SSAO_TECHNIQUE_HEMISPHERIC);
  // The chosen value stays the same although a different compositor, BoxSmart2, now does the
  // filtering. Callers see their choice, not the variant.
  EXPECT_EQ(h->GetFilter(), QV7::SSAO_FILTER_BOX_SMART);
  h->SetTechnique(QV7::SSAO_TECHNIQUE_NONE);
  EXPECT_EQ(enabledOf(v), std::vector<std::string>{"/Ssao/Input"});  // no smart filter at layout 0
  EXPECT_EQ(h->GetFilter(), QV7::SSAO_FILTER_BOX_SMART);
  h->SetDebugMode(QV7::SSAO_DEBUG_DEPTH);
  EXPECT_EQ(enabledOf(v), std::vector<std::string>{"/Ssao/Input"});  // no depth view either
  v->SetSSAOEnable(false);
  EXPECT_TRUE(enabledOf(v).empty());
  // Disabling empties the enabled list but resets none of the settings, so the getters still
  // report what was last chosen.
  EXPECT_EQ(h->GetTechnique(), QV7::SSAO_TECHNIQUE_NONE);
  EXPECT_EQ(h->GetDebugMode(), QV7::SSAO_DEBUG_DEPTH);
  EXPECT_EQ(h->GetLayout(), 0);
  // Enabling replays "none" too.
  v->SetSSAOEnable(true);
  EXPECT_EQ(enabledOf(v), std::vector<std::string>{"/Ssao/Input"});
  EXPECT_EQ(h->GetLayout(), 0);
  frame();
}

TEST_F(Qv7SsaoTest, TheFifteenParametersReadBackAsTheProgramsDefaults)
{
  QV7::SViewPort* v = viewport();
  SSsaoHandler* h = v->GetSSAOhandler();
  ASSERT_NE(h, nullptr);
  // The technique number also serves as index into the material names below, so it must stay
  // within 0 to 2.
  struct Row {
    int technique;
    const char* uniform;
    const char* display;
    float min, max, value;
  };
  // Rows of one technique must be in byte order of their uniform names, since they are compared
  // with the keys of a sorted map at the end. A new parameter needs its row at the sorted place.
  const Row rows[] = {
      {0, "cDefaultAccessibility", "Default accessibility", 0, 1, 0.5f},
      {0, "cEdgeHighlight", "Edge highlight factor", 0, 1, 0.05f},
      {0, "cOffsetScale", "Offset scale (% of sample length)", 0.00001f, 1, 0.001f},
      {0, "cSampleInScreenspace", "Sample in screen space", 0, 1, 1},
      {0, "cSampleLengthScreenSpace", "Screen space length (%)", 0.00001f, 1, 0.25f},
      {0, "cSampleLengthWorldSpace", "World space length (units)", 0.00001f, 10, 2},
      {1, "cSampleInScreenspace", "Sample in screen space", 0, 1, 1},
      {1, "cSampleLengthExponent", "Sample length exponent", 0, 1, 1},
      {1, "cSampleLengthScreenSpace", "Screen space length (%)", 0.00001f, 0.999f, 0.04f},
      {1, "cSampleLengthWorldSpace", "World space length (units)", 0.00001f, 100, 2},
      {2, "cAverager", "Avenger", 1, 1000, 24},
      {2, "cBias", "Bias", 0, 10, 1},
      {2, "cKernelSize", "Kernel size bias", 0.1f, 10, 3},
      {2, "cMinimumCrease", "Minimum crease", 0, 1, 0.2f},
      {2, "cRange", "Crease range", 0, 10, 1},
  };
  const char* materials[] = {"QV7/Internal/Ssao/Method/Crytek/Material",
                             "QV7/Internal/Ssao/Method/Hemispheric/Material",
                             "QV7/Internal/Ssao/Method/CreaseShading/Material"};
  std::map<int, std::vector<std::string>> order;
  for (const Row& r : rows) {
    const SsaoTechnique t = SsaoTechnique(r.technique);
    const QV7::SsaoTechniqueParameters params = h->GetTechniqueParameters(t);
    ASSERT_TRUE(params.count(r.uniform)) << r.uniform;
    const QV7::SsaoTechniqueParameter& p = params.at(r.uniform);
    EXPECT_EQ(p.name, r.display);
    EXPECT_EQ(p.min, r.min) << r.uniform;
    EXPECT_EQ(p.max, r.max) << r.uniform;
    // Exact float comparison is intended: the defaults are stored and returned without arithmetic,
    // so 0.05f must come back as the same bits.
    EXPECT_EQ(p.value, r.value) << r.uniform;
    EXPECT_EQ(h->GetTechniqueParameterValue(t, r.uniform), r.value);
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().getByName(materials[r.technique], "QV7/Internal");
    ASSERT_TRUE(m);
    // Reads the material's own parameters, to show that the value the handler reports is also the
    // one the fragment program is given.
    const Ogre::GpuProgramParametersSharedPtr fp = m->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
    // This lookup gives null for an unknown name instead of throwing, hence the assertion before
    // the definition is used.
    const Ogre::GpuConstantDefinition* def = fp->_findNamedConstantDefinition(r.uniform);
    ASSERT_NE(def, nullptr) << r.uniform;
    EXPECT_EQ(*fp->getFloatPointer(def->physicalIndex), r.value) << r.uniform;
    order[r.technique].push_back(r.uniform);
  }
  // The rows above prove that each listed parameter exists; comparing the whole key list also
  // catches one that the handler has and the table lacks.
  for (const auto& [t, names] : order) {
    std::vector<std::string> keys;
    for (const auto& [k, p] : h->GetTechniqueParameters(SsaoTechnique(t))) keys.push_back(k);
    EXPECT_EQ(keys, names) << t;  // every row, in byte order
  }
}

TEST_F(Qv7SsaoTest, AParameterTakesItsEndsRefusesOutsideAndRefusalsNameTheirOperation)
{
  QV7::SViewPort* v = viewport();
  SSsaoHandler* h = v->GetSSAOhandler();
  ASSERT_NE(h, nullptr);
  const SsaoTechnique crytek = QV7::SSAO_TECHNIQUE_CRYTEK;
  // Both ends of the range belong to it: 0 and 1 are accepted, while the nearest floats outside
  // them are refused in the cases below.
  for (float end : {0.0f, 1.0f}) {
    h->SetTechniqueParameterValue(crytek, "cEdgeHighlight", end);
    EXPECT_EQ(h->GetTechniqueParameterValue(crytek, "cEdgeHighlight"), end);
  }
  // A value that differs from the default 0.05 and from every value tried below, so a refused call
  // that still wrote something would show.
  h->SetTechniqueParameterValue(crytek, "cEdgeHighlight", 0.3f);
  const char* set = "SSsaoHandler::SeTechniqueParameterValue";
  const char* get = "SSsaoHandler::GetTechniqueParameterValue";
  const std::string noParameters =
      "No such SSAO technique, or no parameters for this SSAO technique, "
      "cannot retrieve parameters!";
  // The first two cases use the floats right next to the range: the smallest one above 1 and the
  // negative one closest to 0. A check with any tolerance would let them through.
  const struct {
    std::function<void()> call;
    std::string description;
    std::string source;
  } cases[] = {
      {[&] { h->SetTechniqueParameterValue(crytek, "cEdgeHighlight", std::nextafter(1.0f, 2.0f)); },
       "New value for parameter cEdgeHighlight is out of range, cannot set "
       "parameter!",
       set},
      {[&] { h->SetTechniqueParameterValue(crytek, "cEdgeHighlight", -std::numeric_limits<float>::denorm_min()); },
       "New value for parameter cEdgeHighlight is out of range, cannot set "
       "parameter!",
       set},
      {[&] { h->SetTechniqueParameterValue(crytek, "cNothing", 0.5f); },
       "No parameter named cNothing for this SSAO technique, cannot set "
       "parameter!",
       set},
      {[&] { h->SetTechniqueParameterValue(SsaoTechnique(3), "cEdgeHighlight", 0.5f); },
       "No such SSAO technique, cannot set parameters!", set},
      {[&] { h->SetTechniqueParameterValue(QV7::SSAO_TECHNIQUE_NONE, "cEdgeHighlight", 0.5f); },
       "No such SSAO technique, cannot set parameters!", set},
      {[&] { h->GetTechniqueParameterValue(crytek, "cNothing"); },
       "No parameter named cNothing for this SSAO technique, cannot retrieve "
       "parameter!",
       get},
      {[&] { h->GetTechniqueParameterValue(QV7::SSAO_TECHNIQUE_NONE, "cEdgeHighlight"); }, noParameters, get},
      {[&] { h->GetTechniqueParameters(QV7::SSAO_TECHNIQUE_NONE); }, noParameters,
       "SSsaoHandler::GetTechniqueParameters"},
      {[&] { h->SetTechniqueParameters(SsaoTechnique(3), {}); }, "No such SSAO technique, cannot set parameters!",
       "SSsaoHandler::SeTechniqueParameters"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refusal(c.call), std::make_pair(c.description, c.source));
    // A refusal must leave the parameter as it was, so the 0.3 is read again after each case.
    EXPECT_EQ(h->GetTechniqueParameterValue(crytek, "cEdgeHighlight"), 0.3f) << c.description;
  }
  // A table sets what lies in range and skips the rest.
  h->SetTechniqueParameters(crytek, {{"cEdgeHighlight", {"", 0, 0, 0.7f}}, {"cOffsetScale", {"", 0, 0, 5.0f}}});
  // The table entry carried the bounds 0 and 0, yet 0.7 was taken, so the range used is the
  // handler's own, 0 to 1. The 5.0 lies above the maximum of 1 for its parameter, which therefore
  // keeps its default 0.001.
  EXPECT_EQ(h->GetTechniqueParameterValue(crytek, "cEdgeHighlight"), 0.7f);
  EXPECT_EQ(h->GetTechniqueParameterValue(crytek, "cOffsetScale"), 0.001f);
}

TEST_F(Qv7SsaoTest, AChangeToTheCurrentTechniqueRecompilesTheChainAnotherOnlyItsMaterial)
{
  QV7::SViewPort* v = viewport();
  SSsaoHandler* h = v->GetSSAOhandler();
  ASSERT_NE(h, nullptr);
  v->SetSSAOEnable(true);
  // Lets the chain compile once before the listener is attached, so that first set-up is not
  // counted.
  frame();
  Ogre::CompositorChain* chain =
      Ogre::CompositorManager::getSingleton().getCompositorChain(v->GetOgreViewPortPointer());
  Ogre::CompositorInstance* crytek = chain->getCompositor("QV7/Internal/Ssao/Method/Crytek");
  ASSERT_NE(crytek, nullptr);
  SetUps listener;
  crytek->addListener(&listener);
  // A frame with nothing changed sets the baseline: rendering alone causes no set-up.
  frame();
  EXPECT_EQ(listener.setUps, 0);
  // Crytek is current, so this value goes to the hemispheric material without disturbing the
  // running chain.
  h->SetTechniqueParameterValue(QV7::SSAO_TECHNIQUE_HEMISPHERIC, "cSampleLengthWorldSpace", 50.0f);
  frame();
  EXPECT_EQ(listener.setUps, 0);
  Ogre::MaterialPtr m =
      Ogre::MaterialManager::getSingleton().getByName("QV7/Internal/Ssao/Method/Hemispheric/Material", "QV7/Internal");
  const Ogre::GpuProgramParametersSharedPtr fp = m->getTechnique(0)->getPass(0)->getFragmentProgramParameters();
  EXPECT_EQ(*fp->getFloatPointer(fp->getConstantDefinition("cSampleLengthWorldSpace").physicalIndex), 50.0f);
  EXPECT_EQ(h->GetTechniqueParameterValue(QV7::SSAO_TECHNIQUE_HEMISPHERIC, "cSampleLengthWorldSpace"), 50.0f);
  // This parameter belongs to the technique in use. The change reaches the running chain through a
  // recompile, which shows as exactly one set-up in the next frame.
  h->SetTechniqueParameterValue(QV7::SSAO_TECHNIQUE_CRYTEK, "cEdgeHighlight", 0.3f);
  frame();
  EXPECT_EQ(listener.setUps, 1);
  // The instance holds a plain pointer to a listener on this function's stack, so it must be taken
  // off before the function returns.
  crytek->removeListener(&listener);
}

TEST_F(Qv7SsaoTest, AnUnsupportedRendererLeavesTheChainAndRefusesParameters)
{
  // The seam is static and is read while the viewport builds its handler, so it has to be set
  // before and put back right after, or later handlers would be affected too.
  SSsaoHandler::SetSeam(SSsaoHandler::Seam::Unsupported);
  QV7::SViewPort* v = viewport();
  SSsaoHandler::SetSeam(SSsaoHandler::Seam::Normal);
  SSsaoHandler* h = v->GetSSAOhandler();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(h->IsSupported());
  EXPECT_TRUE(chainOf(v).empty());
  v->SetSSAOEnable(true);
  EXPECT_FALSE(h->GetEnable());
  h->SetTechnique(QV7::SSAO_TECHNIQUE_HEMISPHERIC);
  h->SetFilter(QV7::SSAO_FILTER_BOX_SMART);
  // The setters are ignored rather than refused, and the getters report none, unlike a supported
  // handler, which starts with Crytek and the box filter. Only the parameter call below throws.
  EXPECT_EQ(h->GetTechnique(), QV7::SSAO_TECHNIQUE_NONE);
  EXPECT_EQ(h->GetFilter(), QV7::SSAO_FILTER_NONE);
  EXPECT_EQ(h->GetDebugMode(), QV7::SSAO_DEBUG_NONE);
  EXPECT_EQ(h->GetLayout(), 0);
  EXPECT_EQ(refusal([&] { h->SetTechniqueParameterValue(QV7::SSAO_TECHNIQUE_CRYTEK, "cEdgeHighlight", 0.5f); }),
            std::make_pair(std::string("SSAO technique, not supported by the graphic card!"),
                           std::string("SSsaoHandler::SeTechniqueParameterValue")));
  // No handler in this test got as far as making the shared resources, so the flag must still be
  // down.
  EXPECT_FALSE(SSsaoHandler::GetCompositorCreated());
  frame();
}

TEST_F(Qv7SsaoTest, WithoutTheGeometryBufferTheChainHasSevenAndEveryTechniqueIsCrytek)
{
  SSsaoHandler::SetSeam(SSsaoHandler::Seam::GBufferFails);
  QV7::SViewPort* v = viewport();
  SSsaoHandler::SetSeam(SSsaoHandler::Seam::Normal);
  SSsaoHandler* h = v->GetSSAOhandler();
  ASSERT_NE(h, nullptr);
  EXPECT_FALSE(SSsaoHandler::GetGBufferFlag());
  // Seven of the fourteen remain. Gone are the geometry buffer, the two techniques that read it,
  // BoxSmart2, Depth2, and the normal and position views.
  EXPECT_EQ(chainOf(v),
            (std::vector<std::string>{"/Ssao/Input", "/Ssao/Method/Crytek", "/Ssao/Output/Merging", "/Ssao/Filter/Box",
                                      "/Ssao/Filter/BoxSmart", "/Ssao/Output/Debug", "/Ssao/Output/Debug/Depth"}));
  v->SetSSAOEnable(true);
  for (SsaoTechnique t : {QV7::SSAO_TECHNIQUE_HEMISPHERIC, QV7::SSAO_TECHNIQUE_CREASE_SHADING}) {
    // Going through none first makes the check mean something: without it, Crytek could simply be
    // left over from the previous state.
    h->SetTechnique(QV7::SSAO_TECHNIQUE_NONE);
    h->SetTechnique(t);
    EXPECT_EQ(h->GetTechnique(), QV7::SSAO_TECHNIQUE_CRYTEK);
    EXPECT_EQ(enabledOf(v), (std::vector<std::string>{"/Ssao/Input", "/Ssao/Method/Crytek", "/Ssao/Filter/Box"}));
    // The technique falls back to Crytek but the parameters do not: a call naming the original
    // technique is refused, whatever the parameter's name.
    EXPECT_EQ(refusal([&] { h->SetTechniqueParameterValue(t, "cRange", 1.0f); }),
              std::make_pair(std::string("No such SSAO technique, cannot set parameters!"),
                             std::string("SSsaoHandler::SeTechniqueParameterValue")));
  }
  // A second viewport takes the flag the generation decided.
  QV7::SViewPort* second = viewport(0, 0, 0.5f, 0.5f);
  // The seam is back to normal by now, so the short chain can only come from the flag set by the
  // first handler.
  EXPECT_EQ(chainOf(second).size(), 7u);
  frame();
  v->SetSSAOEnable(false);
  EXPECT_TRUE(enabledOf(v).empty());
}

TEST_F(Qv7SsaoTest, AViewportWhoseHandlerThrowsHasNoneAndLogsIt)
{
  SSsaoHandler::SetSeam(SSsaoHandler::Seam::Throws);
  QV7::SViewPort* v = viewport();
  SSsaoHandler::SetSeam(SSsaoHandler::Seam::Normal);
  // The exception does not reach the caller: the viewport is made all the same, with a null
  // handler that callers must check for.
  EXPECT_EQ(v->GetSSAOhandler(), nullptr);
  EXPECT_FALSE(linesWith(seen(), "An exception has occurred: SSAO handlers are refused here").empty());
  // Enabling without a handler must be harmless and leave the effect reported as off.
  v->SetSSAOEnable(true);
  EXPECT_FALSE(v->GetSSAOEnable());
  EXPECT_TRUE(chainOf(v).empty());
}
