// The debug display: the per-body outlines and labels kept in a cache
// keyed by body, rebuilt only when a body's collision or node scale
// changed, and the recorded ray casts, dropped at every clear.
#include "plugins/qv7engine/physics/qv7_newt_debugger.h"
#include "plugins/qv7engine/physics/qv7_newt_joint.h"

#include <OgreLogManager.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTechnique.h>

#include <cstdio>
#include <sstream>

#include "plugins/qv7engine/physics/qv7_movable_text.h"

namespace OgreNewt {

namespace {
// Heads for object names. pointerName or newRecordedObject appends an address or a kind and
// counter, so each drawing gets a name of its own.
const char* const kLinesHead = "__OgreNewt__Debugger__Lines__";
const char* const kBodyHead = "__OgreNewt__Debugger__Body__";
const char* const kRecordHead = "__OgreNewt__Raycast_Debugger__Lines__";

// Feeds the body's polygons, placed by the given pose, to newtonPerPoly. The lines must already be
// begun, as each polygon adds points at once. Cached outlines pass the identity pose, recorded
// ones the body's visual pose.
void outlineUnder(DebugLines* lines, const Body* body, const Ogre::Quaternion& orient, const Ogre::Vector3& pos)
{
  float matrix[16];
  Converters::QuatPosToMatrix(orient, pos, matrix);
  body->forEachPolygon(matrix,
                       [lines](int n, const float* v, int face) { Debugger::newtonPerPoly(lines, n, v, face); });
}

// A null or infinite box counts as height 0, which keeps meaningless extents out of the label's
// offset and size.
float height(const Body* body)
{
  const Ogre::AxisAlignedBox box = body->getAABB();
  return box.isFinite() ? box.getMaximum().y - box.getMinimum().y : 0;
}
}  // namespace

void DebugLines::beginLines(const Ogre::ColourValue& colour)
{
  // The remembered points restart with each drawing, so getPoints matches what is on show after a
  // rebuild.
  points_.clear();
  colour_ = colour;
  begin(Debugger::kMaterialName, Ogre::RenderOperation::OT_LINE_LIST,
        Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
}

// The colour follows each position: a vertex takes what was given last.
void DebugLines::point(float x, float y, float z)
{
  position(x, y, z);
  colour(colour_);
  points_.emplace_back(x, y, z);
}

Debugger::Debugger(const World* world) : world_(world)
{
  // Unlit, its ambient following the vertex colour: each line shows its
  // own colour. A material someone made already is used as it is.
  Ogre::MaterialManager* materials = Ogre::MaterialManager::getSingletonPtr();
  // Without a material manager there is nothing to create the material in, and the constructor
  // leaves it at that.
  if (!materials || materials->resourceExists(kMaterialName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME))
    return;
  // Ogre gives a newly created material one technique with one pass, so index 0 of both is there
  // to be used below.
  Ogre::MaterialPtr material =
      materials->create(kMaterialName, Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME);
  material->setReceiveShadows(false);
  Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
  pass->setLightingEnabled(false);
  pass->setVertexColourTracking(Ogre::TVC_AMBIENT | Ogre::TVC_DIFFUSE | Ogre::TVC_EMISSIVE);
}

Debugger::~Debugger()
{
  deInit();
  dropBodyDebugData(false);
  materialColours_.clear();
}

// May be called again: nodes that still exist are kept and only missing ones are created. A null
// manager changes nothing.
void Debugger::init(Ogre::SceneManager* manager)
{
  if (!manager) return;
  manager_ = manager;
  labelsFailed_ = false;
  if (!debugNode_) {
    debugNode_ = manager->getRootSceneNode()->createChildSceneNode(kDebugNodeName);
    // As listener, the debugger hears when the scene destroys this node and can let go of its
    // pointers to it in nodeDestroyed.
    debugNode_->setListener(this);
  }
  if (!raycastNode_) {
    raycastNode_ = manager->getRootSceneNode()->createChildSceneNode(kRaycastNodeName);
    raycastNode_->setListener(this);
  }
}

// Takes the member by reference and nulls it before anything is torn down. The listener goes
// before the node does, or nodeDestroyed would run in the middle of this deliberate destruction.
void Debugger::destroyTopNode(Ogre::SceneNode*& node)
{
  if (!node) return;
  Ogre::SceneNode* top = node;
  node = nullptr;
  top->setListener(nullptr);
  top->removeAndDestroyAllChildren();
  if (Ogre::Node* parent = top->getParent()) parent->removeChild(top);
  top->getCreator()->destroySceneNode(top->getName());
}

void Debugger::deInit()
{
  // The body nodes must go first. Destroying the debug node destroys its children too, and the
  // cache would then hold pointers to dead nodes when it came to destroy them itself.
  dropBodyDebugData(true);
  destroyTopNode(debugNode_);
  clearRaycastsRecorded();
  destroyTopNode(raycastNode_);
}

// The per-body nodes hang from the debug node only while shown; a hidden
// entry's node is ours to destroy, except while the renderer destroys
// every node of the scene.
void Debugger::dropBodyDebugData(bool destroyNodes)
{
  for (auto& [body, data] : cache_) {
    delete data.m_lines;
    delete data.m_text;
    if (destroyNodes && data.m_node) data.m_node->getCreator()->destroySceneNode(data.m_node);
  }
  cache_.clear();
}

// Detaches the children without destroying them. The cache still holds the body nodes, and the
// next showDebugInformation hangs them back under the debug node.
void Debugger::hideDebugInformation()
{
  if (debugNode_) debugNode_->removeAllChildren();
}

void Debugger::nodeDestroyed(const Ogre::Node* node)
{
  if (node == debugNode_) {
    // The pointer is cleared at once because the node is already on its way out. No cached node is
    // destroyed here, since the scene may be destroying those as well.
    debugNode_ = nullptr;
    dropBodyDebugData(false);
  } else if (node == raycastNode_) {
    // Cleared before the call below, which then skips the dying node and only deletes the recorded
    // lines.
    raycastNode_ = nullptr;
    clearRaycastsRecorded();
  }
}

// Works by mark and sweep: every entry's mark is cleared, processBody sets it again for each body
// the world still has, and entries left unmarked are deleted. The sweep never follows the body
// pointer of an entry, as that body may no longer exist.
void Debugger::showDebugInformation()
{
  if (!debugNode_) return;
  // Shown nodes stay attached from pass to pass (detaching and attaching
  // a thousand nodes cost more than the step of bodies at rest); those of
  // bodies gone are destroyed below, hidden ones come back as they are met.
  for (auto& [body, data] : cache_) data.m_updated = 0;
  for (Body* body = world_->getFirstBody(); body; body = body->getNext()) processBody(body);
  world_->forEachJoint(&Debugger::newtonprocessJoints, this);
  // A body gone since the last pass takes its drawing and its node along.
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->second.m_updated) {
      ++it;
      continue;
    }
    delete it->second.m_lines;
    delete it->second.m_text;
    if (it->second.m_node) it->second.m_node->getCreator()->destroySceneNode(it->second.m_node);
    it = cache_.erase(it);
  }
}

void Debugger::newtonprocessJoints(Joint* joint, void* userData)
{
  // The user data is the debugger that showDebugInformation passed as this.
  static_cast<Debugger*>(userData)->processJoint(joint);
}

void Debugger::processJoint(Joint* joint)
{
  if (joint && debugNode_) joint->showDebugData(debugNode_);
}

std::string Debugger::pointerName(const char* head, const void* address)
{
  std::ostringstream name;
  name << head << address << "__";
  return name.str();
}

// Written with one format, every pass for every body: no stream.
std::string Debugger::informationText(const Body* body)
{
  Ogre::Vector3 p;
  Ogre::Quaternion orientation;
  body->getVisualPositionOrientation(p, orientation);
  float mass;
  Ogre::Vector3 inertia;
  body->getMassMatrix(mass, inertia);
  const Ogre::Vector3 v = body->getVelocity(), w = body->getOmega();
  const Ogre::Node* node = body->getOgreNode();
  char numbers[512];
  // The node's name stays out of the fixed buffer because its length is unbounded, so the format
  // starts with the closing bracket. snprintf cuts extremely large values off at the buffer's end
  // instead of writing past it. A body without a node gets "[]".
  std::snprintf(numbers, sizeof numbers,
                "]\nMass: %.2f\nPosition: %.2f x %.2f x %.2f\nVelocity: %.2f x %.2f x %.2f\n"
                "Omega: %.2f x %.2f x %.2f\nInertia: %.2f x %.2f x %.2f\n",
                mass, p.x, p.y, p.z, v.x, v.y, v.z, w.x, w.y, w.z, inertia.x, inertia.y, inertia.z);
  std::string text = "[";
  if (node) text += node->getName();
  return text += numbers;
}

// Takes one of three ways: a body at rest returns early, a moved one only has its node and label
// updated, and a new, reshaped or rescaled one has its outline rebuilt.
void Debugger::processBody(Body* body)
{
  Ogre::Vector3 position;
  Ogre::Quaternion orientation;
  body->getVisualPositionOrientation(position, orientation);
  // A body without a node is drawn at scale one.
  const Ogre::Node* bodyNode = body->getOgreNode();
  const Ogre::Vector3 scale = bodyNode ? bodyNode->_getDerivedScale() : Ogre::Vector3::UNIT_SCALE;
  const float h = height(body);
  // The label sits just above the body: a height of 2 gives an offset of 2.02.
  const Ogre::Vector3 above(0, 1.01f * h, 0);
  float mass;
  Ogre::Vector3 inertia;
  body->getMassMatrix(mass, inertia);
  const Ogre::Vector3 velocity = body->getVelocity(), omega = body->getOmega();
  // The order is free, but the count must fit Shown: 3 + 4 + 3 + 3 + 1 + 3 + 1 = 18 floats. The
  // comparison is exact, so even a change too small for the label's two decimals counts as one.
  const BodyDebugData::Shown shown = {position.x,    position.y,    position.z, orientation.w, orientation.x,
                                      orientation.y, orientation.z, velocity.x, velocity.y,    velocity.z,
                                      omega.x,       omega.y,       omega.z,    mass,          inertia.x,
                                      inertia.y,     inertia.z,     h};

  // A body met for the first time gets an empty entry here, whose null node sends it to the
  // rebuild below.
  BodyDebugData& data = cache_[body];
  // Comparing collisions by pointer is enough: the entry shares ownership of its collision, so a
  // new one cannot turn up at the same address.
  if (data.m_node && data.m_collision == body->getCollision() && data.m_scale == scale) {
    data.m_updated = 1;
    // Must come before the early return, or a body at rest would stay hidden after
    // hideDebugInformation.
    if (data.m_node->getParent() != debugNode_) debugNode_->addChild(data.m_node);
    // A body at rest shows what it showed: nothing to write again.
    if (shown == data.m_shown && data.m_text) return;
    data.m_shown = shown;
    // The outline is stored in the body's own frame, so moving the node moves it without touching
    // its vertices.
    data.m_node->setPosition(position);
    data.m_node->setOrientation(orientation);
    if (data.m_text) {
      data.m_text->setCaption(informationText(body));
      data.m_text->setLocalTranslation(above);
    }
    return;
  }
  data.m_shown = shown;
  const std::string info = informationText(body);

  data.m_collision = body->getCollision();
  data.m_scale = scale;
  data.m_updated = 1;
  if (data.m_node) {
    // Lines and label are attached again further down, and Ogre throws when an object that is
    // still attached gets attached.
    data.m_node->detachAllObjects();
    data.m_node->setPosition(position);
    data.m_node->setOrientation(orientation);
    if (data.m_node->getParent() != debugNode_) debugNode_->addChild(data.m_node);
  } else {
    data.m_node = debugNode_->createChildSceneNode(position, orientation);
  }

  // A reused object is cleared first, as begin would otherwise add a second section beside the old
  // outline.
  if (data.m_lines)
    data.m_lines->clear();
  else
    data.m_lines = new DebugLines(pointerName(kLinesHead, body));

  if (data.m_text) {
    data.m_text->setCaption(info);
    data.m_text->setLocalTranslation(above);
  } else if (!labelsFailed_) {
    try {
      // The character height is a tenth of the body's height, 0.2 for a height of 2. It is set
      // only here; a label kept through a rebuild gets a new caption and offset.
      data.m_text = new OgreAddons::MovableText(pointerName(kBodyHead, body), info, kFontName, 0.1f * h,
                                                Ogre::ColourValue::White);
      data.m_text->setLocalTranslation(above);
      data.m_text->setTextAlignment(OgreAddons::MovableText::H_LEFT, OgreAddons::MovableText::V_ABOVE);
    } catch (const Ogre::Exception& e) {
      // Without its font no label can be made: said once, the outlines
      // still show, and the next init tries again.
      Ogre::LogManager::getSingleton().logError("Physics debug labels left out: " + e.getDescription());
      data.m_text = nullptr;
      labelsFailed_ = true;
    }
  }

  if (data.m_text) {
    data.m_text->setCastShadows(false);
    data.m_node->attachObject(data.m_text);
  }
  // The colour is written into the vertices, so a new default colour shows only on outlines built
  // after it was set.
  buildDebugObjectFromCollision(data.m_lines, defaultColour_, body);
  data.m_node->attachObject(data.m_lines);
}

void Debugger::buildDebugObjectFromCollision(DebugLines* lines, Ogre::ColourValue colour, const Body* body) const
{
  lines->beginLines(colour);
  // Identity pose, because the scene node that carries the lines already supplies position and
  // orientation.
  outlineUnder(lines, body, Ogre::Quaternion::IDENTITY, Ogre::Vector3::ZERO);
  lines->setCastShadows(false);
  lines->end();
}

void Debugger::newtonPerPoly(void* userData, int vertexCount, const float* faceVertices, int)
{
  // Also keeps an empty polygon from forming a pointer before the start of the array below.
  if (vertexCount < 2) return;
  auto* lines = static_cast<DebugLines*>(userData);
  // Starting from the last vertex closes the loop without a special case: a triangle A, B, C gives
  // the segments CA, AB and BC, six points in all.
  const float* previous = faceVertices + 3 * (vertexCount - 1);
  for (int i = 0; i < vertexCount; i++) {
    const float* vertex = faceVertices + 3 * i;
    lines->point(previous[0], previous[1], previous[2]);
    lines->point(vertex[0], vertex[1], vertex[2]);
    previous = vertex;
  }
}

// ---- recording ----------------------------------------------------------------------------

void Debugger::setRaycastRecordingColor(Ogre::ColourValue ray, Ogre::ColourValue convex, Ogre::ColourValue hitBody,
                                        Ogre::ColourValue discardedBody)
{
  // Applies to casts recorded from now on; lines already recorded keep the colour they were begun
  // with.
  rayColour_ = ray;
  convexColour_ = convex;
  hitBodyColour_ = hitBody;
  discardedColour_ = discardedBody;
}

void Debugger::clearRaycastsRecorded()
{
  // The node is missing before init and when nodeDestroyed calls this; the recorded lines are
  // deleted either way.
  if (raycastNode_) raycastNode_->removeAndDestroyAllChildren();
  for (DebugLines* lines : recorded_) delete lines;
  recorded_.clear();
}

// Returns an object already begun, which the caller must fill and hand to keepRecorded. The
// counters run on through every clear, so names do not repeat: the first hit body is
// "__OgreNewt__Raycast_Debugger__Lines__HitBody__0__".
DebugLines* Debugger::newRecordedObject(const char* kind, int& counter, const Ogre::ColourValue& colour)
{
  std::ostringstream name;
  name << kRecordHead << kind << "__" << counter++ << "__";
  auto* lines = new DebugLines(name.str());
  lines->beginLines(colour);
  return lines;
}

// Ends the object and takes ownership through recorded_, until clearRaycastsRecorded deletes it.
// The raycast node must exist, which each caller checks before creating the lines.
void Debugger::keepRecorded(DebugLines* lines)
{
  lines->end();
  lines->setCastShadows(false);
  recorded_.push_back(lines);
  raycastNode_->attachObject(lines);
}

void Debugger::addRay(const Ogre::Vector3& start, const Ogre::Vector3& end)
{
  // Only the node is checked here, not the recording flag, so a call records even while recording
  // is stopped.
  if (!raycastNode_) return;
  DebugLines* lines = newRecordedObject("Raycastline", rayCount_, rayColour_);
  lines->point(start);
  lines->point(end);
  keepRecorded(lines);
}

void Debugger::addConvexRay(const std::shared_ptr<ConvexCollision>& collision, const Ogre::Vector3& startPos,
                            const Ogre::Quaternion& orient, const Ogre::Vector3& endPos)
{
  if (!raycastNode_ || !collision) return;
  DebugLines* lines = newRecordedObject("Convexcastlines", convexCount_, convexColour_);
  const auto outline = [&](const Ogre::Vector3& at) {
    float matrix[16];
    Converters::QuatPosToMatrix(orient, at, matrix);
    collision->forEachPolygon(matrix, [lines](int n, const float* v, int face) { newtonPerPoly(lines, n, v, face); });
  };
  outline(startPos);
  // A cast that goes nowhere draws its shape once instead of twice on the same spot.
  if (endPos != startPos) outline(endPos);
  keepRecorded(lines);
}

void Debugger::recordBody(const char* kind, int& counter, const Ogre::ColourValue& colour, const Body* body)
{
  if (!raycastNode_ || !body) return;
  DebugLines* lines = newRecordedObject(kind, counter, colour);
  // The pose goes into the points themselves, since the raycast node does not follow the body. The
  // outline stays where the body was when recorded.
  outlineUnder(lines, body, body->getVisualOrientation(), body->getVisualPosition());
  keepRecorded(lines);
}

void Debugger::addHitBody(const Body* body) { recordBody("HitBody", hitCount_, hitBodyColour_, body); }

void Debugger::addDiscardedBody(const Body* body)
{
  recordBody("DiscardedBody", discardedCount_, discardedColour_, body);
}

}  // namespace OgreNewt
