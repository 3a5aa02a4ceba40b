// VRPN devices and the one update thread that polls them. A device holds
// its remotes (made at the first pass, which polls nothing) and a switch
// per kind of report; a pass polls only the remotes of kinds switched on,
// and their reports go to the device's poster.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugins/svrpn/vrpn_remotes.h"

// One report, each kind filling only its own fields.
struct VrpnReport {
  enum Kind { Analog, Buttons, ButtonState, Tracker, TrackerVelocity, TrackerAcceleration, Text } kind;
  std::string text{};
  std::vector<float> analog{};
  float vector[3] = {0, 0, 0};
  float quaternion[4] = {0, 0, 0, 0};  // x, y, z, w
  std::vector<int32_t> buttons{};
  int32_t number = 0;  // sensor or button
  int32_t state = 0;
};

class SVrpn;
// Runs on the update thread, inside the pass, with both locks held.
using VrpnPoster = std::function<void(SVrpn* device, std::unique_ptr<VrpnReport> report)>;

class SVrpn {
 public:
  enum Flag { Analog, Button, ButtonState, Tracker, TrackerVel, TrackerAccel, Dial, Text, FlagCount };

  SVrpn(std::string host, std::string device, uint64_t number, VrpnPoster poster);
  ~SVrpn();
  SVrpn(const SVrpn&) = delete;
  SVrpn& operator=(const SVrpn&) = delete;

  void Update();
  void Enable(Flag f, bool on);
  bool Enabled(Flag f);
  const std::string& Host() const { return host_; }
  const std::string& Device() const { return device_; }
  std::string Name() const { return device_ + "@" + host_; }
  uint64_t Number() const { return number_; }

 private:
  void post(std::unique_ptr<VrpnReport> r) { poster_(this, std::move(r)); }
  void makeRemotes();

  std::recursive_mutex lock_;
  bool flags_[FlagCount] = {};
  std::unique_ptr<VrpnRemote> analog_, button_, tracker_, dial_, text_;
  const std::string host_, device_;
  const uint64_t number_;  // never used again for another device
  VrpnPoster poster_;
};

class sVrpnThread {
 public:
  static sVrpnThread* GetInstance();
  static bool Exists();
  // Stops the thread and frees every device left.
  static void Kill();

  SVrpn* AddDevice(const std::string& host, const std::string& device, uint64_t number, VrpnPoster poster);
  // Removes and destroys device when it is one of the set; the last one
  // gone, the thread is stopped and joined.
  void RemoveDevice(SVrpn* device);
  // Completed passes, for waiting on.
  uint64_t Passes() const { return passes_.load(); }

  ~sVrpnThread();

 private:
  sVrpnThread();
  void UpdateThread();

  std::recursive_mutex lock_;
  std::set<SVrpn*> devices_;
  std::mutex sleepLock_;
  std::condition_variable wake_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> passes_{0};
  std::thread thread_;
};
