// A scene on the engine root under Xvfb for the material layer's tests,
// with helpers that build renderer materials of a known shape and read
// what the refreshes recorded: the BuildShader calls (with their force)
// and the shadow manager's calls, in one order.
//
// With QV7_TEST_TEXTURE_SHADOW set to a texture technique's type (2, 3 or
// 4) a real one of that type serves the shadow requests as well: every
// technique the material layer builds must then carry its receiver pass,
// and no material file a test writes may carry one.
#pragma once
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreRTShaderSystem.h>
#include <OgreTechnique.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_scene_parts.h"
#include "plugins/qv7engine/core/tests/qv7_fixture.h"
#include "plugins/qv7engine/lighting/qv7_shadow_csm.h"
#include "plugins/qv7engine/lighting/qv7_shadow_lispsm.h"
#include "plugins/qv7engine/lighting/qv7_shadow_pssm.h"
#include "plugins/qv7engine/lighting/tests/qv7_recording_shadow.h"
#include "plugins/qv7engine/materials/qv7_material.h"
#include "plugins/qv7engine/materials/qv7_pass.h"
#include "plugins/qv7engine/materials/qv7_technique.h"

#ifndef QV7_TEST_SCENE_MEDIA
#error "QV7_TEST_SCENE_MEDIA must name the converted meshes and skeletons"
#endif

class Qv7MaterialTest : public Qv7RendererTest {
 protected:
  void SetUp() override
  {
    Qv7RendererTest::SetUp();
    if (HasFatalFailure()) return;
    scene_ = root().CreateScene("mat");
    group_ = scene_->GetGroupName();
    Ogre::ResourceGroupManager::getSingleton().addResourceLocation(QV7_TEST_SCENE_MEDIA, "KivoFileSystem", group_,
                                                                   false, true);
    recording_ = Qv7RecordingShadow::install(shadows());
    recording_->onCall = [this](const Qv7RecordingShadow::MaterialCall& call) {
      if (call.update)
        events_.push_back(std::to_string(QV7::QV7shaderBuilds().size()) + "|shadow " + where(call.technique));
    };
    recording_->real = textureShadowAsked();
    QV7::QV7recordShaderBuilds() = true;
    forget();
  }
  void TearDown() override
  {
    QV7::QV7recordShaderBuilds() = false;
    if (recording_ && recording_->real) expectNoReceiverWritten();
    Qv7RendererTest::TearDown();
  }

  QV7::SShadowManager* shadows() { return scene_->GetShadowManager(); }

  // A renderer material in the scene's group of `techniques` techniques
  // of `passes` passes each, on the default scheme unless one is given,
  // wrapped by the scene. On "basic" the engine writes no programs until
  // a pass is marked or forced.
  QV7::SMaterial* shaped(const std::string& name, unsigned techniques, unsigned passes,
                         const std::string& scheme = "")
  {
    Ogre::MaterialPtr m = Ogre::MaterialManager::getSingleton().create(name, group_);
    m->removeAllTechniques();
    for (unsigned t = 0; t < techniques; t++) {
      Ogre::Technique* technique = m->createTechnique();
      if (!scheme.empty()) technique->setSchemeName(scheme);
      for (unsigned p = 0; p < passes; p++) technique->createPass();
    }
    return scene_->CreateMaterial(group_, name, false);
  }
  QV7::SPass* pass(QV7::SMaterial* m, unsigned t, unsigned p) { return m->GetTechnique(t)->GetPass(p); }
  Ogre::Pass* ogrePass(QV7::SMaterial* m, unsigned t, unsigned p)
  {
    return m->getOgreMaterialPointer()->getTechnique(static_cast<unsigned short>(t))->getPass(
        static_cast<unsigned short>(p));
  }
  // An engine technique on an internal scheme, as the engine's effects add.
  static Ogre::Technique* internalTechnique(const Ogre::MaterialPtr& m, const std::string& scheme)
  {
    Ogre::Technique* t = m->createTechnique();
    t->setSchemeName(scheme);
    t->createPass();
    return t;
  }
  static size_t countScheme(const Ogre::MaterialPtr& m, const std::string& part)
  {
    size_t n = 0;
    for (Ogre::Technique* t : m->getTechniques()) n += t->getSchemeName().find(part) != std::string::npos;
    return n;
  }
  // The shader system's technique for the viewports' scheme, made from
  // the material's first technique over its programs, as the scheme
  // resolver makes it (the engine gives fixed-function passes programs).
  static bool shaderSystemTechnique(const Ogre::MaterialPtr& m, bool make)
  {
    Ogre::RTShader::ShaderGenerator& g = Ogre::RTShader::ShaderGenerator::getSingleton();
    const std::string& to = Ogre::RTShader::ShaderGenerator::DEFAULT_SCHEME_NAME;
    const std::string from = m->getTechnique(0)->getSchemeName();
    if (make) return g.createShaderBasedTechnique(*m, from, to, true);
    return g.hasShaderBasedTechnique(m->getName(), m->getGroup(), from, to);
  }

  // "material technique pass" of a pass, "material technique" of a
  // technique, by renderer index.
  static std::string where(const Ogre::Technique* t)
  {
    const Ogre::Material::Techniques& list = t->getParent()->getTechniques();
    for (size_t i = 0; i < list.size(); i++)
      if (list[i] == t) return t->getParent()->getName() + " " + std::to_string(i);
    return t->getParent()->getName() + " ?";
  }
  static std::string where(const QV7::SPass* p)
  {
    const Ogre::Pass* pass = p->GetOgrePassPointer();
    return where(pass->getParent()) + " " + std::to_string(pass->getIndex());
  }
  // The BuildShader calls and shadow updates since the last forget, in
  // order: "build m 0 1 force" and "shadow m 0".
  std::vector<std::string> events()
  {
    std::vector<std::string> merged;
    size_t build = 0;
    for (const std::string& e : events_) {
      // A shadow event holds how many builds came before it.
      const size_t upTo = std::stoul(e.substr(0, e.find('|')));
      for (; build < upTo; build++) merged.push_back(buildText(build));
      merged.push_back(e.substr(e.find('|') + 1));
    }
    for (; build < QV7::QV7shaderBuilds().size(); build++) merged.push_back(buildText(build));
    return merged;
  }
  // The receiver passes a texture technique put under the recording has
  // added to a technique; none without one.
  unsigned receiverPasses(const Ogre::Technique* t) const
  {
    unsigned n = 0;
    if (recording_->real)
      for (const Ogre::Pass* p : t->getPasses()) n += recording_->real->IsShadowMaterialPass(p);
    return n;
  }
  void forget()
  {
    QV7::QV7shaderBuilds().clear();
    events_.clear();
    recording_->calls.clear();
  }

  QV7::SScene* scene_ = nullptr;
  std::string group_;
  // The scene's technique: the receiver-pass requests in order.
  Qv7RecordingShadow* recording_ = nullptr;

 private:
  std::unique_ptr<QV7::SShadow> textureShadowAsked()
  {
    const char* asked = std::getenv("QV7_TEST_TEXTURE_SHADOW");
    switch (asked ? std::atoi(asked) : 0) {
      case QV7::SShadowManager::QV7_SHADOW_LISPSM:
        return std::make_unique<QV7::SShadowLiSPSM>(shadows());
      case QV7::SShadowManager::QV7_SHADOW_PSSM:
        return std::make_unique<QV7::SShadowPSSM>(shadows());
      case QV7::SShadowManager::QV7_SHADOW_CSM:
        return std::make_unique<QV7::SShadowCSM>(shadows());
      default:
        return nullptr;
    }
  }
  // Every material file under the test's folder, written or not, is free
  // of the receiver passes' names.
  void expectNoReceiverWritten()
  {
    namespace fs = std::filesystem;
    std::error_code ignored;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir_, ignored)) {
      if (e.path().extension() != ".material") continue;
      const std::string text = readFile(e.path().string());
      for (const char* pass : {"LISPSM/PASS", "PSSM/PASS", "CSM/PASS"})
        EXPECT_EQ(text.find(pass), std::string::npos) << e.path() << " carries " << pass;
    }
  }
  static std::string buildText(size_t i)
  {
    const auto& [p, force] = QV7::QV7shaderBuilds()[i];
    return "build " + where(p) + (force ? " force" : "");
  }
  std::vector<std::string> events_;
};
