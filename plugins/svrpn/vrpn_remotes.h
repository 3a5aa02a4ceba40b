// What a VRPN device object reaches of a server: one remote per kind of
// report for a "device@host" name, each with its handlers and a main-loop
// call that delivers what arrived since the last one. The connector makes
// them; tests install a scripted one.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct VrpnHandlers {
  std::function<void(const std::vector<double>& channels)> analog;
  std::function<void(const std::vector<int>& states)> buttonStates;
  std::function<void(int button, int state)> buttonChange;
  // sensor, 3-vector, quaternion in the order x, y, z, w
  std::function<void(int sensor, const double* v, const double* q)> tracker, trackerVelocity, trackerAcceleration;
  std::function<void(int dial, double change)> dial;
  std::function<void(int type, const std::string& text)> text;  // type 0: a normal message
};

enum class VrpnKind { Analog, Button, Tracker, Dial, Text };

class VrpnRemote {
 public:
  virtual ~VrpnRemote() = default;
  virtual void mainloop() = 0;
};

class VrpnConnector {
 public:
  virtual ~VrpnConnector() = default;
  // A remote of that kind for name; it calls only the handlers of its kind.
  virtual std::unique_ptr<VrpnRemote> make(VrpnKind kind, const std::string& name, const VrpnHandlers& handlers) = 0;
  // False when its remotes reach no server at all.
  virtual bool reachesServers() const = 0;
};

// The connector in use: the one installed, else the product's, whose
// remotes connect to nothing and so deliver nothing.
VrpnConnector& VrpnCurrentConnector();
// Installs a connector (null: the product's again). Only while no device exists.
void VrpnInstallConnector(VrpnConnector* connector);
