// The dotScene document, held byte for byte, checked by xmllint and read
// back by OGRE's own dotScene reader.
#include <OgreSceneLoaderManager.h>
#include <OgreEntity.h>
#include <OgreLight.h>
#include <OgreRoot.h>
#include <OgreSceneNode.h>

#include "plugins/qv7engine/import/tests/qv7_import_fixture.h"
#include "plugins/qv7engine/lighting/qv7_light.h"

namespace {

using QV7::ALScene;
using QV7::ALSceneLoader;

// A mesh, a spot light, a camera and a plain node under the root.
std::unique_ptr<aiScene> fourNodes()
{
  ModelBuilder b;
  b.material("Paint");
  b.mesh(addChild(b.root(), "Body"), "tri", 3, 1);
  // The lamp turned a quarter about X: it shines along -Y... turned, +Y.
  aiMatrix4x4 turned;
  aiMatrix4x4::RotationX(static_cast<float>(M_PI / 2), turned);
  addChild(b.root(), "Lamp", translation(0, 4, 0) * turned);
  aiLight* lamp = b.light("Lamp", aiLightSource_SPOT);
  lamp->mAttenuationConstant = 0;
  lamp->mAttenuationQuadratic = 1;
  lamp->mColorDiffuse = aiColor3D(1, 0.5f, 0.25f);
  lamp->mAngleInnerCone = 0.25f;
  lamp->mAngleOuterCone = 0.5f;
  addChild(b.root(), "Eye");
  aiCamera* eye = b.camera("Eye");
  eye->mHorizontalFOV = 0.5f;
  eye->mAspect = 0.1f;
  eye->mClipPlaneNear = 0.25f;
  eye->mClipPlaneFar = 100.0f;
  addChild(b.root(), "Plain", translation(0.25f, -1, 0));
  return std::unique_ptr<aiScene>(b.release());
}

const char* const kDocument = R"(<scene upAxis="y" unitType="meters" formatVersion="1.0" minOgreVersion="1.8" author="Kivo_Assimp_Exporter">
    <environnement>
        <ColourAmbient r="0.25" g="0.25" b="0.25"/>
        <ColourBackground r="0" g="0" b="0"/>
    </environnement>
    <nodes>
        <node name="root0" id="1" isTarget="false">
            <scale x="1.000000" y="1.000000" z="1.000000"/>
            <rotation qx="0.000000" qy="0.000000" qz="0.000000" qw="1.000000"/>
            <position x="0.000000" y="0.000000" z="0.000000"/>
            <node name="body1" id="2" isTarget="false">
                <scale x="1.000000" y="1.000000" z="1.000000"/>
                <rotation qx="0.000000" qy="0.000000" qz="0.000000" qw="1.000000"/>
                <position x="0.000000" y="0.000000" z="0.000000"/>
                <entity name="body2" id="4" meshFile="meshes/body2.mesh" castShadows="1">
                    <subentities>
                        <subentity index="0" materialName="model_paint0"/>
                    </subentities>
                </entity>
            </node>
            <node name="lamp4" id="5" isTarget="false">
                <scale x="1.000000" y="1.000000" z="1.000000"/>
                <rotation qx="0.707107" qy="0.000000" qz="0.000000" qw="0.707107"/>
                <position x="0.000000" y="4.000000" z="0.000000"/>
                <light name="lamp4" id="5" type="spot" castShadows="0">
                    <colourDiffuse r="1" g="0.5" b="0.25"/>
                    <colourSpecular r="0" g="0" b="0"/>
                    <lightAttenuation range="1.414214" constant="1.000000" linear="0.000000" quadratic="1.000000"/>
                    <lightRange inner="0.250000" outer="0.500000"/>
                </light>
            </node>
            <node name="eye5" id="6" isTarget="false">
                <scale x="1.000000" y="1.000000" z="1.000000"/>
                <rotation qx="0.000000" qy="0.000000" qz="0.000000" qw="0.707107"/>
                <position x="0.000000" y="0.000000" z="0.000000"/>
                <camera name="eye5" id="6" fov="0.785000">
                    <clipping near="0.250000" far="100.000000"/>
                </camera>
            </node>
            <node name="plain6" id="7" isTarget="false">
                <scale x="1.000000" y="1.000000" z="1.000000"/>
                <rotation qx="0.000000" qy="0.000000" qz="0.000000" qw="1.000000"/>
                <position x="0.250000" y="-1.000000" z="0.000000"/>
            </node>
        </node>
    </nodes>
</scene>
)";

class Qv7ImportDocumentTest : public Qv7ImportTest {
 protected:
  std::string convertFour()
  {
    model_ = fourNodes();
    ALSceneLoader loader(dir() + "/model.gltf", kGroup, 0, 1.0f);
    loader.createDirectory(dir() + "/out");
    ALScene walk(&loader, nullptr, kGroup, model_.get(), nullptr, "model", false);
    walk.convert(dir() + "/out");
    return dir() + "/out/model.scene";
  }
  std::unique_ptr<aiScene> model_;
};

TEST_F(Qv7ImportDocumentTest, TheDocumentIsHeldTextAndValidXml)
{
  const std::string file = convertFour();
  EXPECT_EQ(readText(file), kDocument);
  std::string out;
  EXPECT_EQ(runCommand("xmllint --noout '" + file + "'", &out), 0) << out;
  EXPECT_TRUE(fs::exists(dir() + "/out/meshes/body2.mesh"));
  // The materials' script beside the meshes.
  EXPECT_TRUE(fs::exists(dir() + "/out/materials/model.material"));
}

TEST_F(Qv7ImportDocumentTest, OgresDotSceneReaderRebuildsItAsTheLoadMakesIt)
{
  const std::string file = convertFour();
  Ogre::Root::getSingleton().loadPlugin(std::string(QV7_TEST_OGRE_PLUGIN_DIR) + "/Plugin_DotScene");
  QV7::SScene* dot = scene("dot");
  Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
  // The engine's own archive: under qemu-arm, OGRE's "FileSystem" lists
  // nothing (its readdir without 64-bit offsets fails with EOVERFLOW on
  // the 64-bit directory offsets the host's ext4 gives qemu, a 64-bit
  // process), so OGRE's reader, not finding the document in the group,
  // would open "model.scene" from the working directory.
  groups.addResourceLocation(dir() + "/out", "KivoFileSystem", dot->GetGroupName(), true, true);
  Ogre::SceneManager* manager = dot->GetOgreScenePointer();
  Ogre::SceneNode* top = manager->getRootSceneNode()->createChildSceneNode("dottop");
  // The loader, not its codec: the codec would look for the meshes in the
  // world's group, not the scene's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Ogre::SceneLoaderManager::getSingleton().load("model.scene", dot->GetGroupName(), top);
#pragma GCC diagnostic pop

  ASSERT_TRUE(manager->hasSceneNode("root0"));
  Ogre::SceneNode* plain = manager->getSceneNode("plain6");
  EXPECT_EQ(plain->getParentSceneNode()->getName(), "root0");
  EXPECT_TRUE(near3(plain->getPosition(), Ogre::Vector3(0.25f, -1, 0)));
  ASSERT_TRUE(manager->hasEntity("body2"));
  EXPECT_EQ(manager->getEntity("body2")->getMesh()->getNumSubMeshes(), 1u);
  EXPECT_EQ(manager->getEntity("body2")->getParentSceneNode()->getName(), "body1");
  ASSERT_TRUE(manager->hasLight("lamp4"));
  Ogre::Light* converted = manager->getLight("lamp4");
  EXPECT_EQ(converted->getType(), Ogre::Light::LT_SPOTLIGHT);
  // OGRE's reader takes the cone angles, written in radians, as degrees.
  EXPECT_NEAR(converted->getSpotlightOuterAngle().valueDegrees(), 0.5f, 1e-5f);
  EXPECT_NEAR(converted->getAttenuationRange(), 1.414214f, 1e-5f);
  EXPECT_TRUE(manager->hasCamera("eye5"));

  // The same model loaded: its lamp shines where the converted one does.
  std::unique_ptr<aiScene> loaded = fourNodes();
  QV7::SScene* s = scene();
  ALSceneLoader loader(s, dir() + "/model.gltf", s->GetGroupName(), 0, 1.0f);
  ALScene walk(&loader, s, s->GetGroupName(), loaded.get(), s->GetRootNode(), "model", true);
  std::vector<QV7::SNode*> nodes;
  std::vector<QV7::SMaterial*> materials;
  ASSERT_TRUE(walk.load(nodes, materials));
  ASSERT_EQ(materials.size(), 1u);
  Ogre::Light* light = nullptr;
  for (QV7::SNode* n : nodes)
    if (n->GetNodeType() == QV7::SNode::SO_LIGHT) light = static_cast<QV7::SLight*>(n)->GetOgreLightPointer();
  ASSERT_NE(light, nullptr);
  light->getParentSceneNode()->_update(true, true);
  converted->getParentSceneNode()->_update(true, true);
  const Ogre::Vector3 d(light->getDerivedDirection());
  EXPECT_TRUE(d.positionEquals(Ogre::Vector3::UNIT_Y, 1e-5f)) << text3(d);
  EXPECT_TRUE(Ogre::Vector3(converted->getDerivedDirection()).positionEquals(d, 1e-5f))
      << text3(converted->getDerivedDirection());
}

}  // namespace
