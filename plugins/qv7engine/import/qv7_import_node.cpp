// One imported node: an entity, a light or a plain node of a load, or the
// `node` element of a conversion with its entity, light or camera.
#include <OgreException.h>
#include <tinyxml2.h>

#include <cmath>
#include <cstdio>

#include "plugins/qv7engine/core/qv7_conversion.h"
#include "plugins/qv7engine/core/qv7_entity.h"
#include "plugins/qv7engine/core/qv7_scene.h"
#include "plugins/qv7engine/core/qv7_state.h"
#include "plugins/qv7engine/import/qv7_import_walk.h"
#include "plugins/qv7engine/import/qv7_string_cleaner.h"
#include "plugins/qv7engine/lighting/qv7_light.h"

namespace QV7 {

namespace {

// Every cleaned name here takes the same four switches, so a node, a light and the scene-name
// fallback spell one imported name alike.
std::string clean(const std::string& name) { return ALStringCleaner::cleanString(name, true, true, true, true); }

// IFC element names end in a 22-character identifier.
std::string withoutIfcSuffix(std::string name)
{
  // The size test keeps the unsigned subtraction from wrapping. A 30-character name holding "Ifc"
  // keeps its first 8; one of exactly 22 becomes empty, which convertName() catches with the scene
  // name.
  if (name.find("Ifc") != std::string::npos && name.size() > 21) name.resize(name.size() - 22);
  return name;
}

std::string f6(float v) { return ConversionTools::formatFloatToString(v); }
std::string g(float v)
{
  // Six significant digits without trailing zeros: 0.5 gives "0.5" and a third gives "0.333333".
  // Even with sign and exponent such a text fits well within 32 bytes.
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

void setXYZ(tinyxml2::XMLElement* e, float x, float y, float z)
{
  e->SetAttribute("x", f6(x).c_str());
  e->SetAttribute("y", f6(y).c_str());
  e->SetAttribute("z", f6(z).c_str());
}

void setRGB(tinyxml2::XMLElement* e, const aiColor3D& c)
{
  e->SetAttribute("r", g(c.r).c_str());
  e->SetAttribute("g", g(c.g).c_str());
  e->SetAttribute("b", g(c.b).c_str());
}

// The name itself while the scene has no node of it, else the name, "_"
// and the smallest free number from 1: a second load of one model.
std::string freeName(SScene* scene, const std::string& name)
{
  // With "lamp" and "lamp_1" in the scene, the loop tries "lamp_1", finds it taken and returns
  // "lamp_2". The name is only tested here, not reserved, so it must be used before another node
  // is made.
  if (!scene->NodeExist(name)) return name;
  for (unsigned long k = 1;; k++) {
    const std::string candidate = name + "_" + std::to_string(k);
    if (!scene->NodeExist(candidate)) return candidate;
  }
}

// Given as w, x, y, z: a turn of -90 degrees about X, which takes +Z to +Y and +Y to -Z.
const aiQuaternion kTurnX(0.70710677f, -0.70710677f, 0.0f, 0.0f);

}  // namespace

ALNode::ALNode(const aiNode* node, SNode* parent, ALScene* walk, const std::vector<aiCamera*>& cameras,
               const std::vector<aiLight*>& lights, bool top)
    : node_(node), walk_(walk), parent_(parent), cameras_(cameras), lights_(lights), top_(top)
{
  findAnimations();
}

// One per channel, of every animation in order, that names this node.
void ALNode::findAnimations()
{
  // A null walk or node leaves the list empty here, but load() and convert() use both without a
  // test.
  const aiScene* scene = walk_ ? walk_->getAiScene() : nullptr;
  if (!scene || !node_) return;
  for (unsigned int a = 0; a < scene->mNumAnimations; a++) {
    const aiAnimation* animation = scene->mAnimations[a];
    for (unsigned int c = 0; c < animation->mNumChannels; c++)
      if (animation->mChannels[c]->mNodeName == node_->mName)
        nodeAnims_.emplace_back(walk_, animation, animation->mChannels[c], node_, animation->mTicksPerSecond);
  }
}

// Delegates first, so the animations are already collected when the XML parent is stored.
// convert() hangs its element under that parent; load() uses the SNode parent instead.
ALNode::ALNode(const aiNode* node, SNode* parent, ALScene* walk, const std::vector<aiCamera*>& cameras,
               const std::vector<aiLight*>& lights, tinyxml2::XMLElement* xmlParent, bool top)
    : ALNode(node, parent, walk, cameras, lights, top)
{
  xmlParent_ = xmlParent;
}

bool ALNode::isCamera(const aiNode* node) const
{
  // Assimp ties cameras and lights to nodes by equal names, hence the comparison of names here and
  // in lightOf(). The raw names are compared, before any cleaning.
  for (const aiCamera* c : cameras_)
    if (c->mName == node->mName) return true;
  return false;
}

bool ALNode::isLight(const aiNode* node) const { return lightOf(node) != nullptr; }

aiLight* ALNode::lightOf(const aiNode* node) const
{
  // With several lights of one name the first is taken, so isLight(), makeLight() and convert()
  // agree on the same one.
  for (aiLight* l : lights_)
    if (l->mName == node->mName) return l;
  return nullptr;
}

aiQuaternion ALNode::topTurn(const aiQuaternion& q) const
{
  // The turn stands on the right, so it acts first, in the node's own axes, before the node's
  // rotation. Position and scale stay as imported. What counts as top is decided by the walk, and
  // differs between loading and converting.
  if (top_ && (walk_->getOptions() & 0x10)) return q * kTurnX;
  return q;
}

std::string ALNode::loadName() const { return clean(withoutIfcSuffix(node_->mName.C_Str())); }

std::string ALNode::convertName() const
{
  std::string name = node_->mName.C_Str();
  // Some node names hold the model's path. With the directory "/models/car", the name
  // "/models/car/wheel.obj" becomes "wheel". loadName() has no such step, so a loaded node and its
  // converted element can differ in name.
  const std::string& directory = walk_->getRessourcePath();
  if (!directory.empty() && name.find(directory) != std::string::npos)
    name = boost::filesystem::path(name).stem().generic_string();
  name = withoutIfcSuffix(name);
  return name.empty() ? clean(walk_->getSceneName()) : clean(name);
}

float ALNode::processRange(aiLight* light) const
{
  // With neither a linear nor a quadratic part the light does not fade with distance, so no range
  // can be derived and a fixed one is given. The light is left unchanged on this path.
  if (ConversionTools::fequal(light->mAttenuationLinear, 0.0f) &&
      ConversionTools::fequal(light->mAttenuationQuadratic, 0.0f))
    return 100.0f;
  // These two lines write into the imported light itself, not a copy. The tiny quadratic value
  // keeps the division by q below from being one by zero. A second call finds the values already
  // filled and gives the same range.
  if (ConversionTools::fequal(light->mAttenuationConstant, 0.0f)) light->mAttenuationConstant = 1.0f;
  if (ConversionTools::fequal(light->mAttenuationQuadratic, 0.0f)) light->mAttenuationQuadratic = 0.000001f;
  const float c = light->mAttenuationConstant;
  const float l = light->mAttenuationLinear;
  const float q = light->mAttenuationQuadratic;
  const float r = (std::sqrt(4.0f * (c + 1.0f) * q + l) - l) * 0.5f / q;
  aiVector3D s;
  aiQuaternion rotation;
  aiVector3D p;
  walk_->getFullTransform(node_).Decompose(s, rotation, p);
  // The range is scaled by the mean of the node's three scale factors: with scales 1, 2 and 3 it
  // doubles. The transform is the accumulated one, so scaled ancestors below the root count too.
  return r * (s.x + s.y + s.z) * 0.33333334f;
}

SLight* ALNode::makeLight(const aiNode* node)
{
  aiLight* light = lightOf(node);
  // load() asks isLight() first, so it does not reach this throw. Another caller must do the same:
  // a thrown string is not caught by the handler for Ogre::Exception in load().
  if (!light) throw "No light associated to this node.";
  SScene* scene = walk_->getSScene();
  SLight* made = scene->CreateLight(freeName(scene, clean(light->mName.C_Str())));
  made->SetAttenuation(processRange(light));
  made->SetDiffuseColour(Ogre::ColourValue(light->mColorDiffuse.r, light->mColorDiffuse.g, light->mColorDiffuse.b, 1.0f));
  made->SetSpecularColour(
      Ogre::ColourValue(light->mColorSpecular.r, light->mColorSpecular.g, light->mColorSpecular.b, 1.0f));
  // The light types not named here, such as ambient or undefined ones, become directional.
  switch (light->mType) {
    case aiLightSource_SPOT: made->SetType(SLight::SL_SPOT); break;
    case aiLightSource_POINT: made->SetType(SLight::SL_POINT); break;
    case aiLightSource_AREA: made->SetType(SLight::SL_RECTANGLE); break;
    default: made->SetType(SLight::SL_DIRECTIONAL); break;
  }
  made->SetSourceSize(light->mSize.x, light->mSize.y);
  made->SetSpotlightInnerAngle(light->mAngleInnerCone);
  made->SetSpotlightOuterAngle(light->mAngleOuterCone);
  return made;
}

SNode* ALNode::load()
{
  // A bone with no mesh at or below it belongs to the skeleton alone and gets no scene node. Null
  // also tells the walk not to go on below this node.
  if (!walk_->isSceneDependent(node_)) return nullptr;
  // Taken for every scene-dependent node, so that the ids agree whatever
  // the node becomes.
  const std::string name = loadName();
  SScene* scene = walk_->getSScene();
  SNode* made = nullptr;
  try {
    // The order decides for a node that fits several cases: its meshes win over a light of the
    // same name, and a light wins over a bone. Cameras have no case here and become plain nodes.
    if (isMesh(node_)) {
      ALMesh mesh(node_, walk_);
      made = mesh.load();
      if (!made) {
        QV7ww.MMechostr(2, "QV7SceneLoadFile : no mesh made for node %s, kept as a plain node\n", name.c_str());
        made = scene->CreateNodeWithUniqueName(name);
      }
    } else if (isLight(node_)) {
      made = makeLight(node_);
    } else if (walk_->isBone(node_)) {
      return nullptr;
    } else {
      made = scene->CreateNodeWithUniqueName(name);
    }
    // The decomposed transform is relative to the imported parent, so what parent_ stands for
    // matters: ALScene::loadNodes() chooses it.
    made->AttachToParent(parent_);
    aiVector3D s;
    aiQuaternion q;
    aiVector3D p;
    node_->mTransformation.Decompose(s, q, p);
    q = topTurn(q);
    made->SetPosition(Ogre::Vector3(p.x, p.y, p.z));
    made->SetScale(Ogre::Vector3(s.x, s.y, s.z));
    Ogre::Quaternion orientation(q.w, q.x, q.y, q.z);
    // An engine light shines along its node's +Z: the turn from there to
    // the imported direction (local, -Z when none) joins the node's own.
    if (const aiLight* light = made->GetNodeType() == SNode::SO_LIGHT ? lightOf(node_) : nullptr) {
      Ogre::Vector3 d(light->mDirection.x, light->mDirection.y, light->mDirection.z);
      // Without a direction d is -Z, exactly opposite to +Z, where the shortest turn has no unique
      // axis. The fallback axis passed to getRotationTo() settles it as a half turn about Y.
      if (d.isZeroLength()) d = Ogre::Vector3::NEGATIVE_UNIT_Z;
      orientation = orientation * Ogre::Vector3::UNIT_Z.getRotationTo(d, Ogre::Vector3::UNIT_Y);
    }
    made->SetOrientation(orientation);
    for (ALConverterNodeAnim& animation : nodeAnims_)
      if (animation.isAffected(animation.getChannel()->mNodeName)) animation.load(made);
  } catch (const Ogre::Exception&) {
    // The renderer refused this node: the walk goes on without it, or with
    // it as far as it was set up.
  }
  return made;
}

tinyxml2::XMLElement* ALNode::convert(const boost::filesystem::path& outputDir)
{
  // Returning before an element is made leaves nothing unattached in the document.
  if (!walk_->isSceneDependent(node_)) return nullptr;
  const std::string name = convertName();
  tinyxml2::XMLDocument* document = xmlParent_->GetDocument();
  tinyxml2::XMLElement* element = document->NewElement("node");
  element->SetAttribute("name", name.c_str());
  element->SetAttribute("id", ALStringCleaner::curentUID().c_str());
  element->SetAttribute("isTarget", "false");

  for (size_t j = 0; j < nodeAnims_.size(); j++)
    if (nodeAnims_[j].isAffected(nodeAnims_[j].getChannel()->mNodeName)) nodeAnims_[j].convert(element, j == 0);

  // A turn for the light or camera inside this node, multiplied in on the right of the node's
  // rotation below so that it acts in the node's own axes.
  Ogre::Quaternion correction = Ogre::Quaternion::IDENTITY;
  bool corrected = false;
  if (isMesh(node_)) {
    ALMesh mesh(node_, walk_);
    // A failed mesh is only reported: the element still gets its transform and is returned, so the
    // children keep their parent.
    if (!mesh.convert(outputDir, element))
      QV7ww.MMechostr(2, "QV7SceneConvertFile : no mesh made for node %s, written as a plain node\n", name.c_str());
  } else if (isLight(node_)) {
    aiLight* light = lightOf(node_);
    tinyxml2::XMLElement* l = document->NewElement("light");
    l->SetAttribute("name", name.c_str());
    l->SetAttribute("id", ALStringCleaner::curentUID().c_str());
    // Area lights have no type of their own in the file and are written as directional, though
    // load() makes them rectangles. The shadow flag tests the imported type, so such a light still
    // gets "0".
    const char* type = light->mType == aiLightSource_POINT  ? "point"
                       : light->mType == aiLightSource_SPOT ? "spot"
                                                            : "directional";
    l->SetAttribute("type", type);
    l->SetAttribute("castShadows", light->mType == aiLightSource_DIRECTIONAL ? "1" : "0");
    tinyxml2::XMLElement* diffuse = document->NewElement("colourDiffuse");
    setRGB(diffuse, light->mColorDiffuse);
    l->InsertEndChild(diffuse);
    tinyxml2::XMLElement* specular = document->NewElement("colourSpecular");
    setRGB(specular, light->mColorSpecular);
    l->InsertEndChild(specular);
    tinyxml2::XMLElement* attenuation = document->NewElement("lightAttenuation");
    // The range has to be computed first: processRange() may fill in the constant and quadratic
    // values of the light, and the lines below write them as they then stand.
    attenuation->SetAttribute("range", f6(processRange(light)).c_str());
    attenuation->SetAttribute("constant", f6(light->mAttenuationConstant).c_str());
    attenuation->SetAttribute("linear", f6(light->mAttenuationLinear).c_str());
    attenuation->SetAttribute("quadratic", f6(light->mAttenuationQuadratic).c_str());
    l->InsertEndChild(attenuation);
    if (light->mType == aiLightSource_SPOT) {
      tinyxml2::XMLElement* range = document->NewElement("lightRange");
      range->SetAttribute("inner", f6(light->mAngleInnerCone).c_str());
      range->SetAttribute("outer", f6(light->mAngleOuterCone).c_str());
      l->InsertEndChild(range);
    }
    element->InsertEndChild(l);
    // The light's own axis is -Z: the shortest turn from it to the
    // direction, so that the written light points as the loaded one.
    const Ogre::Vector3 d(light->mDirection.x, light->mDirection.y, light->mDirection.z);
    // A light along -Z needs no turn; one along -Y gives -90 degrees about X. A zero direction
    // keeps the identity, so the light points along -Z, as a loaded one does.
    if (!d.isZeroLength()) correction = Ogre::Vector3::NEGATIVE_UNIT_Z.getRotationTo(d);
    corrected = true;
  } else if (isCamera(node_)) {
    const aiCamera* camera = nullptr;
    for (const aiCamera* c : cameras_)
      if (c->mName == node_->mName) {
        camera = c;
        break;
      }
    tinyxml2::XMLElement* c = document->NewElement("camera");
    c->SetAttribute("name", name.c_str());
    c->SetAttribute("id", ALStringCleaner::curentUID().c_str());
    const float fov = camera->mHorizontalFOV * camera->mAspect;
    // A product below 0.1, as when the aspect is left at 0, is replaced by 0.785, about 45 degrees
    // in radians.
    c->SetAttribute("fov", f6(fov < 0.1f ? 0.785f : fov).c_str());
    tinyxml2::XMLElement* clipping = document->NewElement("clipping");
    clipping->SetAttribute("near", f6(camera->mClipPlaneNear).c_str());
    clipping->SetAttribute("far", f6(camera->mClipPlaneFar).c_str());
    c->InsertEndChild(clipping);
    element->InsertEndChild(c);
    correction = Ogre::Quaternion(0.70710677f, 0.0f, 0.0f, 0.0f);
    corrected = true;
  }

  aiVector3D s;
  aiQuaternion aq;
  aiVector3D p;
  node_->mTransformation.Decompose(s, aq, p);
  aq = topTurn(aq);
  Ogre::Quaternion q(aq.w, aq.x, aq.y, aq.z);
  if (corrected) q = q * correction;
  tinyxml2::XMLElement* position = document->NewElement("position");
  setXYZ(position, p.x, p.y, p.z);
  tinyxml2::XMLElement* rotation = document->NewElement("rotation");
  rotation->SetAttribute("qx", f6(q.x).c_str());
  rotation->SetAttribute("qy", f6(q.y).c_str());
  rotation->SetAttribute("qz", f6(q.z).c_str());
  rotation->SetAttribute("qw", f6(q.w).c_str());
  tinyxml2::XMLElement* scale = document->NewElement("scale");
  setXYZ(scale, s.x, s.y, s.z);
  // Each insertion goes to the front, so the file lists scale, rotation, position, and then the
  // animations, mesh, light or camera added earlier.
  element->InsertFirstChild(position);
  element->InsertFirstChild(rotation);
  element->InsertFirstChild(scale);
  // The document owns the element. The returned pointer serves the walk as the parent for this
  // node's children.
  xmlParent_->InsertEndChild(element);
  return element;
}

}  // namespace QV7
