// TUIO 1.1 frames read from OSC datagrams: the cursor (/tuio/2Dcur) and
// object (/tuio/2Dobj) profiles, blobs ignored. A frame is applied at its
// fseq message, bundled or not; then its removals, additions and updates go
// to the listener, each group in session-id order.
//
// Every datagram is read defensively: it may come from anyone. oscpack's
// exceptions are caught here, messages with wrong types or counts of
// arguments are ignored, and what is kept between datagrams is bounded by
// the live cursors and objects of a bounded number of sources.
#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

struct TuioCursor {
  int32_t cursorId;
  float x, y, xSpeed, ySpeed;
  bool operator==(const TuioCursor&) const = default;
};
struct TuioObject {
  int32_t symbolId;
  float x, y, angle, xSpeed, ySpeed, rotationSpeed;
  bool operator==(const TuioObject&) const = default;
};

class TuioListener {
 public:
  virtual ~TuioListener() = default;
  virtual void addTuioCursor(const TuioCursor& c) = 0;
  virtual void updateTuioCursor(const TuioCursor& c) = 0;
  virtual void removeTuioCursor(const TuioCursor& c) = 0;
  virtual void addTuioObject(const TuioObject& o) = 0;
  virtual void updateTuioObject(const TuioObject& o) = 0;
  virtual void removeTuioObject(const TuioObject& o) = 0;
};

class TuioReader {
 public:
  explicit TuioReader(TuioListener& listener) : listener_(listener) {}

  // One datagram from sender (its address as text, the source when the
  // datagram names none).
  void read(const char* data, size_t size, const std::string& sender);

  static constexpr size_t kMaxSources = 64;
  static constexpr int32_t kRestartJump = 100;
  static constexpr size_t kMaxItems = 4096;  // live, and set in one frame, per profile

 private:
  // What one profile of one source holds: the live set, and the frame
  // being received.
  template <class Item>
  struct Profile {
    std::map<int32_t, Item> live;  // by session id
    std::map<int32_t, Item> pending;  // set messages of this frame
    std::set<int32_t> alive;
    bool sawAlive = false;
    bool started = false;
    int32_t lastFrame = 0;
  };
  struct Source {
    Profile<TuioCursor> cursors;
    Profile<TuioObject> objects;
  };

  void readElement(const char* data, size_t size, const std::string& sender, std::string& source, int depth);
  void readMessage(const void* message, const std::string& sender, std::string& source);
  Source* sourceFor(const std::string& key);
  bool takesFrame(int32_t fseq, bool started, int32_t last) const;
  void applyCursors(Profile<TuioCursor>& p);
  void applyObjects(Profile<TuioObject>& p);

  TuioListener& listener_;
  std::map<std::string, Source> sources_;
};
