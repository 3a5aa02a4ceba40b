// The material wrapper on a scene under Xvfb: what it wraps, clones and
// hands back, its technique list, its widget, its re-pointing after a
// re-parse, and the refresh every whole-material setter ends in.
#include <OgreEntity.h>
#include <OgreSubEntity.h>

#include <functional>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_nodes.h"
#include "plugins/qv7engine/core/qv7_standins.h"
#include "plugins/qv7engine/materials/tests/qv7_material_fixture.h"
#include "plugins/qv7engine/widgets/tests/qv7_material_widget.h"

using namespace QV7;

namespace {
Ogre::MaterialManager& materials() { return Ogre::MaterialManager::getSingleton(); }

// Pastes the name unquoted and the diffuse text as given into a script of one technique with one
// pass, then looks the result up by name in the group. Three components, as in "1 0 0", leave the
// alpha at 1, which is what the callers' three-argument ColourValue compares with.
Ogre::MaterialPtr parseInto(SScene* s, const std::string& group, const std::string& name, const char* diffuse)
{
  const std::string text = "material " + name + "\n{\n technique\n {\n  pass\n  {\n   diffuse " + diffuse +
                           "\n  }\n }\n}\n";
  // The stream borrows the characters of the local string: the first flag keeps it from freeing
  // them on close, the second makes it read-only, which is why casting the const away does no
  // harm. The string must outlive the parse.
  s->ParseResourceScript(
      Ogre::DataStreamPtr(new Ogre::MemoryDataStream(const_cast<char*>(text.data()), text.size(), false, true)),
      group);
  return materials().getByName(name, group);
}
}  // namespace

// Wrapping is checked by identity in both directions, from wrapper to renderer object and, through
// QV7boundTechnique, back again. A wrapper that merely held equal copies would fail here.
TEST_F(Qv7MaterialTest, ANewNameMakesARendererMaterialAndAnExistingOneIsWrappedWhole)
{
  SMaterial* made = scene_->CreateMaterial(group_, "Fresh", false);
  ASSERT_TRUE(made->getOgreMaterialPointer());
  EXPECT_EQ(made->getOgreMaterialPointer(), materials().getByName("Fresh", group_));
  EXPECT_EQ(made->GetScene(), scene_);
  EXPECT_EQ(made->GetGroupName(), group_);
  EXPECT_EQ(made->GetName(), "Fresh");
  // The renderer fills a newly created material from its default settings, which hold one
  // technique, so a material made under a new name already has something to wrap. The fixture's
  // shaped() clears that technique first to get exact counts.
  ASSERT_EQ(made->GetNumTechniques(), 1u);
  ASSERT_NE(made->GetTechnique(0), nullptr);
  EXPECT_EQ(made->GetTechnique(0)->GetParentMaterial(), made);

  SMaterial* found = shaped("Found", 3, 2);
  ASSERT_EQ(found->GetNumTechniques(), 3u);
  for (unsigned t = 0; t < 3; t++) {
    STechnique* wrapper = found->GetTechnique(t);
    ASSERT_NE(wrapper, nullptr) << t;
    EXPECT_EQ(wrapper->GetOgreTechniquePointer(), found->getOgreMaterialPointer()->getTechnique(t));
    EXPECT_EQ(QV7boundTechnique(wrapper->GetOgreTechniquePointer()), wrapper);
    for (unsigned p = 0; p < 2; p++) {
      ASSERT_NE(wrapper->GetPass(p), nullptr) << t << " " << p;
      EXPECT_EQ(wrapper->GetPass(p)->GetOgrePassPointer(), ogrePass(found, t, p));
    }
  }
  // An index equal to the count gives null instead of throwing; with three techniques the valid
  // indices are 0 to 2.
  EXPECT_EQ(found->GetTechnique(3), nullptr);
  EXPECT_TRUE(found->GetReceiveShadows());
  found->SetReceiveShadows(false);
  EXPECT_FALSE(found->getOgreMaterialPointer()->getReceiveShadows());
  EXPECT_FALSE(found->GetReceiveShadows());
}

// "BaseWhite" of the renderer's own group becomes a clone of the scene's
// group, and only the clone goes with the wrapper. One a script defined
// in the group is the group's own: parsed twice, it is wrapped as found.
TEST_F(Qv7MaterialTest, BaseWhiteIsClonedIntoTheGroupOnlyFromAnotherGroup)
{
  Ogre::MaterialPtr builtIn = materials().getByName("BaseWhite", Ogre::RGN_INTERNAL);
  ASSERT_TRUE(builtIn);
  SMaterial* white = scene_->CreateMaterial(group_, "BaseWhite", false);
  // Holding a shared pointer keeps the clone's memory alive after the wrapper is deleted, so the
  // later check asks the manager whether the name is still registered instead of looking at the
  // pointer.
  Ogre::MaterialPtr clone = white->getOgreMaterialPointer();
  ASSERT_TRUE(clone);
  EXPECT_NE(clone, builtIn);
  EXPECT_EQ(clone->getGroup(), group_);
  EXPECT_EQ(materials().getByName("BaseWhite", group_), clone);
  ASSERT_NE(white->GetTechnique(0), nullptr);
  EXPECT_EQ(white->GetTechnique(0)->GetOgreTechniquePointer(), clone->getTechnique(0));
  // Besides showing that the clone leaves with its wrapper, the deletion frees the name in the
  // group, so the script parsed next defines a material there that owes nothing to the clone.
  scene_->DeleteMaterial(white);
  EXPECT_FALSE(materials().resourceExists("BaseWhite", group_));
  EXPECT_EQ(materials().getByName("BaseWhite", Ogre::RGN_INTERNAL), builtIn);

  Ogre::MaterialPtr first;
  ASSERT_NO_THROW(first = parseInto(scene_, group_, "BaseWhite", "1 0 0"));
  SMaterial* parsed = scene_->GetMaterial(group_, "BaseWhite", false);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(parsed->getOgreMaterialPointer(), first);
  EXPECT_EQ(first->getTechnique(0)->getPass(0)->getDiffuse(), Ogre::ColourValue(1, 0, 0));
  // The manager allows a name once per group, so the first material has to leave before the same
  // name is parsed again. The local pointer still holds it, so the second one cannot land at the
  // same address and the pointer comparisons below do tell the two apart.
  materials().remove(first);
  Ogre::MaterialPtr second;
  ASSERT_NO_THROW(second = parseInto(scene_, group_, "BaseWhite", "0 1 0"));
  // The wrapper survives the second parse: the lookup returns the same object, now pointing at the
  // new renderer material and with its technique re-bound. Callers that kept the wrapper pointer
  // can go on using it.
  EXPECT_EQ(scene_->GetMaterial(group_, "BaseWhite", false), parsed);
  EXPECT_EQ(parsed->getOgreMaterialPointer(), second);
  EXPECT_EQ(second->getTechnique(0)->getPass(0)->getDiffuse(), Ogre::ColourValue(0, 1, 0));
  ASSERT_NE(parsed->GetTechnique(0), nullptr);
  EXPECT_EQ(parsed->GetTechnique(0)->GetOgreTechniquePointer(), second->getTechnique(0));
}

// A renderer material the lookup found outside the wrapper's group (a
// group of the global pool finds the pool's) stays in the renderer when
// the wrapper goes; one of the group goes with it.
TEST_F(Qv7MaterialTest, DestructionRemovesOnlyAMaterialOfTheWrappersGroup)
{
  Ogre::ResourceGroupManager::getSingleton().createResourceGroup("Pool", true);
  materials().create("Pooled", "Pool");
  materials().create("Own", group_);
  struct Case {
    const char* name;
    std::string group;  // the wrapper's
    std::string lies;   // where the renderer material lies
    bool stays;
  };
  // "Pooled" and "Own" exist before they are wrapped and "BaseWhiteNoLighting" is the renderer's
  // own, while "Made" is created by the wrapper. The last two rows together show that the group
  // decides about removal, not who created the material.
  const Case cases[] = {
      {"Pooled", Ogre::RGN_DEFAULT, "Pool", true},
      {"BaseWhiteNoLighting", Ogre::RGN_DEFAULT, Ogre::RGN_INTERNAL, true},
      {"Own", group_, group_, false},
      {"Made", group_, group_, false},
  };
  for (const Case& c : cases) {
    SMaterial* m = scene_->CreateMaterial(c.group, c.name, false);
    // The pointer is kept so that the techniques can still be read after the deletion, even where
    // the manager has let the material go.
    Ogre::MaterialPtr ogre = m->getOgreMaterialPointer();
    EXPECT_EQ(ogre->getGroup(), c.lies) << c.name;
    ASSERT_NE(QV7boundTechnique(ogre->getTechnique(0)), nullptr) << c.name;
    // A handle identifies one resource, whereas a name may be found again in another group. Asking
    // by handle therefore tells whether this very material is still registered.
    const Ogre::ResourceHandle handle = ogre->getHandle();
    scene_->DeleteMaterial(m);
    EXPECT_EQ(bool(materials().getByHandle(handle)), c.stays) << c.name;
    // No binding is left behind on a material that stays.
    EXPECT_EQ(QV7boundTechnique(ogre->getTechnique(0)), nullptr) << c.name;
  }
}

// With the last argument true the renderer material is made at once but its techniques are not
// wrapped. The count already reads 1 while the slot holds null, so code that walks a deferred
// material has to check each technique for null.
TEST_F(Qv7MaterialTest, DeferredBindingWrapsNothingUntilBoundAndDestructionTouchesNone)
{
  SMaterial* deferred = scene_->CreateMaterial(group_, "Later", true);
  Ogre::MaterialPtr ogre = deferred->getOgreMaterialPointer();
  ASSERT_TRUE(ogre);
  ASSERT_EQ(deferred->GetNumTechniques(), 1u);
  EXPECT_EQ(deferred->GetTechnique(0), nullptr);
  EXPECT_EQ(QV7boundTechnique(ogre->getTechnique(0)), nullptr);
  EXPECT_TRUE(events().empty());
  deferred->_BindTechniquesToOgre();
  ASSERT_NE(deferred->GetTechnique(0), nullptr);
  // Binding ends in a refresh: the pass is built first, unforced, and the shadows of its technique
  // follow.
  EXPECT_EQ(events(), std::vector<std::string>({"build Later 0 0", "shadow Later 0"}));

  SMaterial* never = scene_->CreateMaterial(group_, "Never", true);
  // The build and shadow update of "Later" are still recorded and would make the check after the
  // deletion fail.
  forget();
  scene_->DeleteMaterial(never);
  EXPECT_TRUE(events().empty());
  // events() lists builds and shadow updates but leaves out the clean calls, so the raw list is
  // checked as well to show that an unbound material causes neither kind.
  EXPECT_TRUE(recording_->calls.empty());
}

// Sub-entities that show a destroyed material show "BaseWhite"; the
// others keep theirs.
TEST_F(Qv7MaterialTest, DestroyingAMaterialSwitchesOnlyTheSubEntitiesShowingIt)
{
  SMaterial* doomed = scene_->CreateMaterial(group_, "Doomed", false);
  SMaterial* kept = scene_->CreateMaterial(group_, "Kept", false);
  SEntity* a = scene_->CreateEntity("a", 1);
  SEntity* b = scene_->CreateEntity("b", 1);
  Ogre::SubEntity* aSub = a->getOgreEntityPointer()->getSubEntity(0);
  Ogre::SubEntity* bSub = b->getOgreEntityPointer()->getSubEntity(0);
  // The materials are set directly on the renderer's sub-entities, without telling the wrappers.
  // Deleting a wrapper must therefore find the users of its material by itself.
  aSub->setMaterial(doomed->getOgreMaterialPointer());
  bSub->setMaterial(kept->getOgreMaterialPointer());
  scene_->DeleteMaterial(doomed);
  EXPECT_EQ(aSub->getMaterialName(), "BaseWhite");
  EXPECT_EQ(bSub->getMaterial(), kept->getOgreMaterialPointer());
}

TEST_F(Qv7MaterialTest, OneWidgetAtATime)
{
  SMaterial* m = scene_->CreateMaterial(group_, "Page", false);
  SMaterial* other = scene_->CreateMaterial(group_, "Other", false);
  // Constructing each widget already associates it with its material, as the next check shows for
  // the first, with no call to the setter here.
  const Qv7MaterialWidget first(scene_, m, "first"), second(scene_, other, "second");
  EXPECT_EQ(m->GetAssociatedWidget(), first.get());
  try {
    // A second widget is refused while one is set, and the refused call must leave the first in
    // place. Switching takes two steps: set null, then set the new widget.
    m->SetAssociatedWidget(second.get());
    ADD_FAILURE() << "no exception";
  } catch (const Ogre::InternalErrorException& e) {
    EXPECT_EQ(e.getDescription(),
              "Cannot set widget on material: This material is already associated to a widget instance!");
    EXPECT_EQ(e.getSource(), "SMaterial::SetAssociatedWidget");
  }
  EXPECT_EQ(m->GetAssociatedWidget(), first.get());
  m->SetAssociatedWidget(nullptr);
  EXPECT_EQ(m->GetAssociatedWidget(), nullptr);
  m->SetAssociatedWidget(second.get());
  EXPECT_EQ(m->GetAssociatedWidget(), second.get());
  m->SetAssociatedWidget(nullptr);
  m->SetAssociatedWidget(first.get());  // given back before the widgets go
}

// After a re-parse the wrapper follows the renderer material of its name,
// and takes along the sub-entities that showed the old one.
TEST_F(Qv7MaterialTest, ReParsedMaterialsAreFollowedWithTheirSubEntities)
{
  SMaterial* m = scene_->CreateMaterial(group_, "Re", false);
  SMaterial* other = scene_->CreateMaterial(group_, "Other", false);
  Ogre::MaterialPtr old = m->getOgreMaterialPointer();
  SEntity* a = scene_->CreateEntity("a", 1);
  SEntity* b = scene_->CreateEntity("b", 1);
  Ogre::SubEntity* aSub = a->getOgreEntityPointer()->getSubEntity(0);
  Ogre::SubEntity* bSub = b->getOgreEntityPointer()->getSubEntity(0);
  aSub->setMaterial(old);
  bSub->setMaterial(other->getOgreMaterialPointer());

  // Stands in for a re-parse: the old material leaves the manager and a new one takes its name.
  // The sub-entity and the wrapper still hold the old object until the update below moves both.
  materials().remove(old);
  Ogre::MaterialPtr fresh = materials().create("Re", group_);
  m->_UpdateOgreMaterialPointer();
  EXPECT_EQ(m->getOgreMaterialPointer(), fresh);
  EXPECT_EQ(aSub->getMaterial(), fresh);
  EXPECT_EQ(bSub->getMaterial(), other->getOgreMaterialPointer());
  // Following the new material and wrapping its techniques are separate calls, and the order
  // counts: the binding works on the renderer material the wrapper points at by then.
  m->_BindTechniquesToOgre();
  ASSERT_NE(m->GetTechnique(0), nullptr);
  EXPECT_EQ(m->GetTechnique(0)->GetOgreTechniquePointer(), fresh->getTechnique(0));

  // No material of the name: nothing changes.
  materials().remove(fresh);
  // The lookup by name finds nothing now, and the wrapper keeps its removed material instead of
  // dropping to null. Its shared pointer keeps that material alive, so the technique wrappers stay
  // valid too.
  m->_UpdateOgreMaterialPointer();
  EXPECT_EQ(m->getOgreMaterialPointer(), fresh);
  EXPECT_EQ(aSub->getMaterial(), fresh);
  EXPECT_EQ(m->GetTechnique(0)->GetOgreTechniquePointer(), fresh->getTechnique(0));
}

// Every whole-material setter sets every pass, drops the shader system's
// techniques (and, rebuilding, the engine's own), builds the marked passes
// (forced when rebuilding) and refreshes each technique's shadows after
// its passes.
TEST_F(Qv7MaterialTest, TheRefreshingSetters)
{
  // Two techniques of two passes, with one marked pass in each at different indices, 0 1 and 1 0.
  // The unmarked passes 0 0 and 1 1 must never show up among the recorded builds.
  SMaterial* m = shaped("Lit", 2, 2, "basic");
  Ogre::MaterialPtr ogre = m->getOgreMaterialPointer();
  pass(m, 0, 1)->_MarkShaderGenerated();
  pass(m, 1, 0)->_MarkShaderGenerated();
  // Only this pass draws points. The point size case expects 7 here and the default of 1 on the
  // other three, so that setter, unlike the rest, skips passes in other polygon modes.
  ogrePass(m, 1, 1)->setPolygonMode(Ogre::PM_POINTS);
  const Ogre::ColourValue c(0.2f, 0.4f, 0.6f, 0.8f);
  // The integer cases convert the pass colour back to an integer before comparing, so rounding on
  // the way through the packed form cannot fail them.
  const int ci = ConversionTools::OgreToKivoColorRGBA(c);
  using Check = std::function<bool(Ogre::Pass*, unsigned t, unsigned p)>;
  // The rebuild flag selects what a setter is expected to do beyond setting the value: force the
  // builds and drop the engine's internal technique, or build unforced and leave that technique in
  // place.
  struct Case {
    const char* name;
    std::function<void()> set;
    Check check;
    bool rebuild;
  };
  // The rows run in order on one material, so each starts from the values left by those before it.
  // "Slice plane held" sets true a second time and still expects a full rebuild: an unchanged
  // value is no shortcut.
  const Case cases[] = {
      {"lighting off", [&] { m->SetLightingEnabled(false); },
       [](Ogre::Pass* p, unsigned, unsigned) { return !p->getLightingEnabled(); }, true},
      {"lighting on", [&] { m->SetLightingEnabled(true); },
       [](Ogre::Pass* p, unsigned, unsigned) { return p->getLightingEnabled(); }, true},
      {"ambient", [&] { m->SetAmbientColor(ci); }, [&](Ogre::Pass* p, unsigned, unsigned) {
         return ConversionTools::OgreToKivoColorRGBA(p->getAmbient()) == ci; }, false},
      {"ambient floats", [&] { m->SetAmbientColor(0.1f, 0.2f, 0.3f, 0.4f); },
       [](Ogre::Pass* p, unsigned, unsigned) { return p->getAmbient() == Ogre::ColourValue(0.1f, 0.2f, 0.3f, 0.4f); },
       false},
      {"diffuse", [&] { m->SetDiffuseColor(ci); }, [&](Ogre::Pass* p, unsigned, unsigned) {
         return ConversionTools::OgreToKivoColorRGBA(p->getDiffuse()) == ci; }, false},
      {"diffuse floats", [&] { m->SetDiffuseColor(0.5f, 0.6f, 0.7f, 0.25f); },
       [](Ogre::Pass* p, unsigned, unsigned) { return p->getDiffuse() == Ogre::ColourValue(0.5f, 0.6f, 0.7f, 0.25f); },
       false},
      {"specular", [&] { m->SetSpecularColor(ci); }, [&](Ogre::Pass* p, unsigned, unsigned) {
         return ConversionTools::OgreToKivoColorRGBA(p->getSpecular()) == ci; }, false},
      {"specular floats", [&] { m->SetSpecularColor(0.9f, 0.8f, 0.7f, 0.5f); },
       [](Ogre::Pass* p, unsigned, unsigned) { return p->getSpecular() == Ogre::ColourValue(0.9f, 0.8f, 0.7f, 0.5f); },
       false},
      {"self-illumination", [&] { m->SetSelfIlluminationColor(ci); }, [&](Ogre::Pass* p, unsigned, unsigned) {
         return ConversionTools::OgreToKivoColorRGBA(p->getSelfIllumination()) == ci; }, false},
      {"self-illumination floats", [&] { m->SetSelfIlluminationColor(1, 0, 0, 0.5f); },
       [](Ogre::Pass* p, unsigned, unsigned) { return p->getSelfIllumination() == Ogre::ColourValue(1, 0, 0, 0.5f); },
       false},
      {"shininess", [&] { m->SetShininess(12.5f); },
       [](Ogre::Pass* p, unsigned, unsigned) { return p->getShininess() == 12.5f; }, false},
      {"point size", [&] { m->SetPointSize(7); },
       [](Ogre::Pass* p, unsigned t, unsigned i) { return p->getPointSize() == (t == 1 && i == 1 ? 7.0f : 1.0f); },
       false},
      {"slice plane ignored", [&] { m->SetIgnoreSlicePlane(true); },
       [&](Ogre::Pass*, unsigned, unsigned) { return m->GetIgnoreSlicePlane(); }, true},
      {"slice plane held", [&] { m->SetIgnoreSlicePlane(true); },
       [&](Ogre::Pass*, unsigned, unsigned) { return m->GetIgnoreSlicePlane(); }, true},
      {"slice plane kept", [&] { m->SetIgnoreSlicePlane(false); },
       [&](Ogre::Pass*, unsigned, unsigned) { return !m->GetIgnoreSlicePlane(); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round plants one technique of each generated kind, so that the setter has something to
    // remove. The internal one lands at index 2, behind the two of the material.
    ASSERT_TRUE(shaderSystemTechnique(ogre, true));
    internalTechnique(ogre, "QV7/Internal/A");
    // Without their programs the marked passes are built by every refresh;
    // a pass that keeps them is built only when rebuilding.
    pass(m, 0, 1)->CleanGeneratedShader();
    pass(m, 1, 0)->CleanGeneratedShader();
    // Clearing the record last keeps the preparation out of it, so the events compared below come
    // from the setter alone.
    forget();
    c.set();
    for (unsigned t = 0; t < 2; t++)
      for (unsigned p = 0; p < 2; p++) EXPECT_TRUE(c.check(ogrePass(m, t, p), t, p)) << t << " " << p;
    EXPECT_FALSE(shaderSystemTechnique(ogre, false));
    EXPECT_EQ(countScheme(ogre, "QV7/Internal"), c.rebuild ? 0u : 1u);
    const std::string force = c.rebuild ? " force" : "";
    // For "ambient" the full list is build Lit 0 1, shadow Lit 0, build Lit 1 0, shadow Lit 1,
    // shadow Lit 2. For "lighting off" both builds end in force and the list stops at shadow Lit
    // 1.
    std::vector<std::string> expected = {"build Lit 0 1" + force, "shadow Lit 0", "build Lit 1 0" + force,
                                         "shadow Lit 1"};
    if (!c.rebuild) expected.push_back("shadow Lit 2");  // the engine's own technique stays
    EXPECT_EQ(events(), expected);
    // A round without a rebuild leaves its internal technique behind. Unless it is removed here,
    // the next round would count two of them and its shadow indices would shift.
    SMaterial::CleanUpGeneratedTechniques(ogre.get());
  }
}

// Clean-up takes every technique whose scheme names "QV7/Internal"
// anywhere, neighbours included; the class-wide form rebuilds the marked
// passes left, unforced.
TEST_F(Qv7MaterialTest, CleanUpRemovesEveryEngineTechnique)
{
  SMaterial* m = shaped("Clean", 1, 2, "basic");
  Ogre::MaterialPtr ogre = m->getOgreMaterialPointer();
  pass(m, 0, 1)->_MarkShaderGenerated();
  // Three matching techniques stand side by side at indices 1 to 3. A removal that steps forward
  // after each hit would skip the neighbour that moved down into the gap. The third scheme carries
  // the text in its middle, so a test for a prefix would miss it.
  for (const char* scheme : {"QV7/Internal/A", "QV7/Internal/B", "x QV7/Internal y"}) internalTechnique(ogre, scheme);
  Ogre::Technique* custom = internalTechnique(ogre, "custom");
  internalTechnique(ogre, "QV7/Internal/C");
  ASSERT_EQ(ogre->getNumTechniques(), 6u);
  ASSERT_TRUE(shaderSystemTechnique(ogre, true));
  forget();
  m->CleanUpGeneratedTechniques();
  ASSERT_EQ(ogre->getNumTechniques(), 2u);
  EXPECT_EQ(ogre->getTechnique(0), m->GetTechnique(0)->GetOgreTechniquePointer());
  // The custom technique moves from index 4 to 1 as the engine's techniques around it go, so
  // renderer indices taken before a clean-up no longer hold after it.
  EXPECT_EQ(ogre->getTechnique(1), custom);
  EXPECT_FALSE(shaderSystemTechnique(ogre, false));
  // The member form only removes: pass 0 1 is marked, yet nothing is built. A caller that needs
  // its programs again has to refresh afterwards.
  EXPECT_TRUE(events().empty());

  internalTechnique(ogre, "QV7/Internal/D");
  internalTechnique(ogre, "QV7/Internal/E");
  ASSERT_TRUE(shaderSystemTechnique(ogre, true));
  SMaterial::CleanUpGeneratedTechniques(ogre.get());
  EXPECT_EQ(ogre->getNumTechniques(), 2u);
  // One build and no shadow entry: the class-wide form refreshes the marked pass but does not
  // update the technique's shadows.
  EXPECT_EQ(events(), std::vector<std::string>({"build Clean 0 1"}));
}

// An engine technique that a later binding wrapped is deleted with its
// wrapper (LeakSanitizer reports one left behind).
TEST_F(Qv7MaterialTest, CleanUpDeletesTheWrapperOfAWrappedEngineTechnique)
{
  SMaterial* m = shaped("Wrapped", 1, 1);
  Ogre::MaterialPtr ogre = m->getOgreMaterialPointer();
  // The helper has already made one pass, so this is the second, and the wrapper to be deleted
  // owns two pass wrappers.
  internalTechnique(ogre, "QV7/Internal/A")->createPass();
  // Techniques added straight to the renderer material have no wrapper until the binding runs
  // again.
  m->_BindTechniquesToOgre();
  ASSERT_NE(m->GetTechnique(1), nullptr);
  ASSERT_NE(m->GetTechnique(1)->GetPass(1), nullptr);
  m->CleanUpGeneratedTechniques();
  EXPECT_EQ(m->GetNumTechniques(), 1u);
  EXPECT_EQ(m->GetTechnique(1), nullptr);

  // A structural change on a pass of such a technique removes it, and its
  // wrapper goes with it.
  internalTechnique(ogre, "QV7/Internal/B");
  m->_BindTechniquesToOgre();
  // The call ends with the technique and pass wrappers it was made through deleted. Pointers to
  // either must not be kept across such a setter.
  m->GetTechnique(1)->GetPass(0)->SetDepthCheckEnabled(false);
  EXPECT_EQ(m->GetNumTechniques(), 1u);
}

TEST_F(Qv7MaterialTest, TechniquesByIndexAndByName)
{
  SMaterial* m = shaped("List", 2, 1);
  Ogre::MaterialPtr ogre = m->getOgreMaterialPointer();
  ogre->getTechnique(1)->setName("shiny");
  EXPECT_EQ(m->GetTechniqueIndexByName("shiny"), 1);
  // The lookup compares the names stored in the renderer, where technique 0 has an empty one.
  // GetName shows the index as text for an unnamed technique, but that "0" is not a stored name,
  // so searching for it gives -1.
  EXPECT_EQ(m->GetTechniqueIndexByName(""), 0);
  EXPECT_EQ(m->GetTechniqueIndexByName("0"), -1);
  EXPECT_EQ(m->GetTechnique(0)->GetName(), "0");
  EXPECT_EQ(m->GetTechniqueIndexByName("nope"), -1);

  Ogre::Technique* first = ogre->getTechnique(0);
  ASSERT_TRUE(shaderSystemTechnique(ogre, true));
  // Only the wrapper goes. Its slot stays as null and the count stays at 2, so technique 1 keeps
  // its index and still lines up with the renderer's list.
  m->RemoveTechnique(0);
  EXPECT_FALSE(shaderSystemTechnique(ogre, false));
  EXPECT_EQ(m->GetNumTechniques(), 2u);
  EXPECT_EQ(m->GetTechnique(0), nullptr);
  EXPECT_NE(m->GetTechnique(1), nullptr);
  EXPECT_EQ(ogre->getTechnique(0), first);
  EXPECT_EQ(QV7boundTechnique(first), nullptr);
  EXPECT_EQ(QV7boundPass(first->getPass(0)), nullptr);
  EXPECT_EQ(first->getNumPasses(), 1u + receiverPasses(first)) << "the renderer technique stays whole";
  m->RemoveTechnique(7);  // past the count: only the shader system's go
  EXPECT_EQ(m->GetNumTechniques(), 2u);

  forget();
  // The new technique is appended at index 2, not put into the empty slot 0. It starts without
  // passes, so the refresh has nothing to build and records just the shadow update.
  m->AddTechnique();
  ASSERT_EQ(m->GetNumTechniques(), 3u);
  ASSERT_NE(m->GetTechnique(2), nullptr);
  EXPECT_EQ(m->GetTechnique(2)->GetOgreTechniquePointer(), ogre->getTechnique(2));
  EXPECT_EQ(m->GetTechnique(2)->GetName(), "2");
  EXPECT_EQ(m->GetTechnique(2)->GetNumPasses(), 0u);
  EXPECT_EQ(events(), std::vector<std::string>({"shadow List 2"}));
}
