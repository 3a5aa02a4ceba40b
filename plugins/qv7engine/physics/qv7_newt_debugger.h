// The physics debug display of one binding world: every body's collision
// outline and a label with its mass, pose, velocities and inertia, the
// joints that draw themselves, and, while recording, every ray cast, the
// shapes of convex casts and the bodies a ray hit or skipped.
#pragma once
#include <OgreColourValue.h>
#include <OgreManualObject.h>
#include <OgreNode.h>

#include <array>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plugins/qv7engine/physics/qv7_newt.h"

namespace Ogre {
class SceneManager;
class SceneNode;
}  // namespace Ogre

namespace OgreNewt {

namespace OgreAddons {
class MovableText;
}

// A line list of one colour that remembers what it was given, since its
// buffers are write-only: the segments' ends in order.
class DebugLines : public Ogre::ManualObject {
 public:
  explicit DebugLines(const std::string& name) : Ogre::ManualObject(name) {}
  void beginLines(const Ogre::ColourValue& colour);
  void point(float x, float y, float z);
  void point(const Ogre::Vector3& p) { point(p.x, p.y, p.z); }
  const std::vector<Ogre::Vector3>& getPoints() const { return points_; }
  const Ogre::ColourValue& getLineColour() const { return colour_; }

 private:
  std::vector<Ogre::Vector3> points_;
  Ogre::ColourValue colour_;
};

class Debugger : public Ogre::Node::Listener {
 public:
  // What a body's drawing is made of, kept from pass to pass while the
  // body's collision and node scale stay.
  struct BodyDebugData {
    std::shared_ptr<Collision> m_collision;
    Ogre::Vector3 m_scale = Ogre::Vector3::UNIT_SCALE;
    Ogre::SceneNode* m_node = nullptr;
    DebugLines* m_lines = nullptr;
    OgreAddons::MovableText* m_text = nullptr;
    int m_updated = 0;
    // What the node and label last showed: pose, velocities, mass,
    // inertia and height.
    using Shown = std::array<float, 18>;
    Shown m_shown{};
  };

  static constexpr const char* kMaterialName = "newtondebug";
  static constexpr const char* kDebugNodeName = "__OgreNewt__Debugger__Node__";
  static constexpr const char* kRaycastNodeName = "__OgreNewt__Raycasts_Debugger__Node__";
  static constexpr const char* kFontName = "BlueHighway-10";

  explicit Debugger(const World* world);
  ~Debugger() override;

  void init(Ogre::SceneManager* manager);
  void deInit();
  void showDebugInformation();
  void hideDebugInformation();
  void setDefaultColor(Ogre::ColourValue colour) { defaultColour_ = colour; }
  void setMaterialColor(const MaterialID* material, Ogre::ColourValue colour)
  {
    materialColours_[material->getID()] = colour;
  }

  void startRaycastRecording(bool markHitBodies = false)
  {
    recording_ = true;
    markHitBodies_ = markHitBodies;
  }
  void stopRaycastRecording() { recording_ = false; }
  bool isRaycastRecording() const { return recording_; }
  bool isRaycastRecordingHitBodies() const { return markHitBodies_; }
  void setRaycastRecordingColor(Ogre::ColourValue ray, Ogre::ColourValue convex, Ogre::ColourValue hitBody,
                                Ogre::ColourValue discardedBody);
  void clearRaycastsRecorded();
  void addRay(const Ogre::Vector3& start, const Ogre::Vector3& end);
  void addConvexRay(const std::shared_ptr<ConvexCollision>& collision, const Ogre::Vector3& startPos,
                    const Ogre::Quaternion& orient, const Ogre::Vector3& endPos);
  void addHitBody(const Body* body);
  void addDiscardedBody(const Body* body);

  // Begins the object, adds the body's outline in its own frame (its
  // shape scaled as the body's), and ends it.
  void buildDebugObjectFromCollision(DebugLines* lines, Ogre::ColourValue colour, const Body* body) const;
  // One polygon's closed outline: n segments for n vertices, none below 2;
  // the user data is the DebugLines.
  static void newtonPerPoly(void* userData, int vertexCount, const float* faceVertices, int faceId);

  // The joint pass: each joint of the world that draws itself does so
  // under the debug node.
  static void newtonprocessJoints(Joint* joint, void* userData);
  void processJoint(Joint* joint);
  void processBody(Body* body);

  void nodeDestroyed(const Ogre::Node* node) override;
  void clearBodyDebugDataCache() { dropBodyDebugData(false); }

  // What the display holds now.
  Ogre::SceneManager* getSceneManager() const { return manager_; }
  Ogre::SceneNode* getDebugNode() const { return debugNode_; }
  Ogre::SceneNode* getRaycastNode() const { return raycastNode_; }
  const std::map<Body*, BodyDebugData>& getBodyDebugData() const { return cache_; }
  const std::list<DebugLines*>& getRecordedLines() const { return recorded_; }
  const Ogre::ColourValue& getDefaultColor() const { return defaultColour_; }
  const std::map<int, Ogre::ColourValue>& getMaterialColors() const { return materialColours_; }
  // "[node]\nMass: ...\n...": the label of a body as the pass writes it.
  static std::string informationText(const Body* body);
  static std::string pointerName(const char* head, const void* address);

 private:
  // Deletes every entry's lines and text; with `destroyNodes` their scene
  // nodes too (not while the renderer is destroying its nodes itself).
  void dropBodyDebugData(bool destroyNodes);
  void destroyTopNode(Ogre::SceneNode*& node);
  DebugLines* newRecordedObject(const char* kind, int& counter, const Ogre::ColourValue& colour);
  void keepRecorded(DebugLines* lines);
  // A body's outline at its visual pose, recorded in the colour.
  void recordBody(const char* kind, int& counter, const Ogre::ColourValue& colour, const Body* body);

  const World* world_;
  Ogre::SceneManager* manager_ = nullptr;
  Ogre::SceneNode* debugNode_ = nullptr;
  // Filled by setMaterialColor; outlines keep the default colour.
  std::map<int, Ogre::ColourValue> materialColours_;
  Ogre::ColourValue defaultColour_ = Ogre::ColourValue::White;
  Ogre::SceneNode* raycastNode_ = nullptr;
  bool recording_ = false;
  Ogre::ColourValue rayColour_ = Ogre::ColourValue::Green;
  Ogre::ColourValue convexColour_ = Ogre::ColourValue::Blue;
  Ogre::ColourValue hitBodyColour_ = Ogre::ColourValue::Red;
  Ogre::ColourValue discardedColour_ = Ogre::ColourValue::Black;
  bool markHitBodies_ = false;
  std::map<Body*, BodyDebugData> cache_;
  std::list<DebugLines*> recorded_;
  int rayCount_ = 0, convexCount_ = 0, discardedCount_ = 0, hitCount_ = 0;
  bool labelsFailed_ = false;
};

}  // namespace OgreNewt
