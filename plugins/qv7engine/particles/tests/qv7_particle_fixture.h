// Scenes with the tests' own particle templates and material parsed into
// their group, and frames of a length the test gives: the renderer's frame
// events and its controllers, which step every particle system by the
// frame's time times its speed factor, with nothing drawn.
#pragma once
#include <OgreControllerManager.h>
#include <OgreDataStream.h>
#include <OgreFrameListener.h>
#include <OgreParticle.h>
#include <OgreParticleSystemManager.h>
#include <OgreRoot.h>
#include <OgreScriptCompiler.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "plugins/qv7engine/particles/qv7_particle_system.h"

#ifndef QV7_TEST_PARTICLE_MEDIA
#error "QV7_TEST_PARTICLE_MEDIA must name the tests' particle template and material"
#endif

// Parses the tests' material, then their particle templates, into a group.
inline void qv7ParseParticleMedia(const std::string& group)
{
  for (const char* file : {"/qv7_frozen.material", "/qv7_frozen.particle"}) {
    std::ifstream in(std::string(QV7_TEST_PARTICLE_MEDIA) + file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Ogre::DataStreamPtr stream(new Ogre::MemoryDataStream(file + 1, const_cast<char*>(text.data()), text.size()));
    Ogre::ScriptCompilerManager::getSingleton().parseScript(stream, group);
  }
}

// One renderer frame of that many seconds, without drawing.
inline void qv7ParticleFrame(float seconds)
{
  Ogre::Root& root = Ogre::Root::getSingleton();
  Ogre::FrameEvent evt{0, seconds};
  root._fireFrameStarted(evt);
  Ogre::ControllerManager::getSingleton().updateAllControllers();
  root._fireFrameRenderingQueued(evt);
  root._fireFrameEnded(evt);
}

// The positions and times to live of the live particles, as text.
inline std::string qv7ParticleState(Ogre::ParticleSystem* ps)
{
  std::ostringstream out;
  for (size_t i = 0; i < ps->getNumParticles(); i++) {
    const Ogre::Particle* p = ps->getParticle(i);
    out << p->mPosition.x << ' ' << p->mPosition.y << ' ' << p->mPosition.z << ' ' << p->mTimeToLive << '\n';
  }
  return out.str();
}
