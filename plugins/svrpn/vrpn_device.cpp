// VRPN devices and their update thread. Lock order: the set's lock, then a
// device's; both recursive, since a remote's handler runs inside the pass.
#include "plugins/svrpn/vrpn_device.h"

#include <chrono>

namespace {

// Polls a set of devices from one background thread and turns what their remotes deliver into
// reports for each device's poster. The thread object is made by the first GetInstance() and goes
// when Kill() is called or RemoveDevice() empties the set. A pass calls Update() on each device:
// the first call only makes the remotes, later ones run the main loops of the kinds switched on.
// The handlers are meant to run inside those main loops, which is why they read the device's
// switches without locking.
std::unique_ptr<sVrpnThread> instance;

// The product's remotes: VRPN's transport is not part of this build, so
// they answer nothing, as a server that never replies would.
class SilentRemote : public VrpnRemote {
 public:
  void mainloop() override {}
};
class SilentConnector : public VrpnConnector {
 public:
  std::unique_ptr<VrpnRemote> make(VrpnKind, const std::string&, const VrpnHandlers&) override
  {
    return std::make_unique<SilentRemote>();
  }
  bool reachesServers() const override { return false; }
};
SilentConnector silent;
// Borrowed, not owned: whoever installs a connector keeps it alive while it is in use. Null falls
// back to the silent one.
VrpnConnector* installed = nullptr;

constexpr auto kPassInterval = std::chrono::milliseconds(30);

}  // namespace

VrpnConnector& VrpnCurrentConnector() { return installed ? *installed : silent; }
void VrpnInstallConnector(VrpnConnector* connector) { installed = connector; }

// ---- SVrpn ----------------------------------------------------------------------------------

SVrpn::SVrpn(std::string host, std::string device, uint64_t number, VrpnPoster poster)
    : host_(std::move(host)), device_(std::move(device)), number_(number), poster_(std::move(poster))
{
}

SVrpn::~SVrpn() = default;

void SVrpn::Enable(Flag f, bool on)
{
  std::lock_guard<std::recursive_mutex> hold(lock_);
  flags_[f] = on;
}

bool SVrpn::Enabled(Flag f)
{
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return flags_[f];
}

// Runs with lock_ held by Update(). The handlers capture this, which holds because the remotes are
// members and die with the device.
void SVrpn::makeRemotes()
{
  VrpnConnector& c = VrpnCurrentConnector();
  const std::string name = Name();
  // Each handler posts only while its kind is switched on: a remote polled
  // for one kind (buttons) may deliver the other (button changes) too.
  VrpnHandlers h;
  h.analog = [this](const std::vector<double>& channels) {
    if (!flags_[Analog]) return;
    auto r = std::make_unique<VrpnReport>(VrpnReport{VrpnReport::Analog});
    for (double v : channels) r->analog.push_back(static_cast<float>(v));
    post(std::move(r));
  };
  h.buttonStates = [this](const std::vector<int>& states) {
    if (!flags_[Button]) return;
    auto r = std::make_unique<VrpnReport>(VrpnReport{VrpnReport::Buttons});
    r->buttons.assign(states.begin(), states.end());
    post(std::move(r));
  };
  h.buttonChange = [this](int button, int state) {
    if (!flags_[ButtonState]) return;
    auto r = std::make_unique<VrpnReport>(VrpnReport{VrpnReport::ButtonState});
    r->number = button;
    r->state = state;
    post(std::move(r));
  };
  // Builds the handler shared by the three pose reports. The switch and the kind are captured by
  // value, since the returned handler outlives this call.
  auto pose = [this](Flag f, VrpnReport::Kind kind) {
    return [this, f, kind](int sensor, const double* v, const double* q) {
      if (!flags_[f]) return;
      auto r = std::make_unique<VrpnReport>(VrpnReport{kind});
      r->number = sensor;
      for (int i = 0; i < 3; i++) r->vector[i] = static_cast<float>(v[i]);
      for (int i = 0; i < 4; i++) r->quaternion[i] = static_cast<float>(q[i]);
      post(std::move(r));
    };
  };
  h.tracker = pose(Tracker, VrpnReport::Tracker);
  h.trackerVelocity = pose(TrackerVel, VrpnReport::TrackerVelocity);
  h.trackerAcceleration = pose(TrackerAccel, VrpnReport::TrackerAcceleration);
  h.dial = [](int, double) {};  // dials report nothing to scripts
  h.text = [this](int type, const std::string& text) {
    if (!flags_[Text] || type != 0) return;  // warnings and errors are the library's own
    auto r = std::make_unique<VrpnReport>(VrpnReport{VrpnReport::Text});
    r->text = text;
    post(std::move(r));
  };
  analog_ = c.make(VrpnKind::Analog, name, h);
  button_ = c.make(VrpnKind::Button, name, h);
  tracker_ = c.make(VrpnKind::Tracker, name, h);
  dial_ = c.make(VrpnKind::Dial, name, h);
  text_ = c.make(VrpnKind::Text, name, h);
}

void SVrpn::Update()
{
  std::lock_guard<std::recursive_mutex> hold(lock_);
  // The five remotes are made together, so analog_ being null stands for none of them existing
  // yet.
  if (!analog_) {
    makeRemotes();
    return;
  }
  if (flags_[Analog]) analog_->mainloop();
  if (flags_[Button] || flags_[ButtonState]) button_->mainloop();
  if (flags_[Tracker] || flags_[TrackerVel] || flags_[TrackerAccel]) tracker_->mainloop();
  if (flags_[Dial]) dial_->mainloop();
  if (flags_[Text]) text_->mainloop();
}

// ---- sVrpnThread ----------------------------------------------------------------------------

sVrpnThread* sVrpnThread::GetInstance()
{
  if (!instance) instance.reset(new sVrpnThread());
  return instance.get();
}

bool sVrpnThread::Exists() { return instance != nullptr; }

void sVrpnThread::Kill() { instance.reset(); }

// Started in the body, when the locks, stop_ and the other members the loop uses are already
// built.
sVrpnThread::sVrpnThread() { thread_ = std::thread([this] { UpdateThread(); }); }

sVrpnThread::~sVrpnThread()
{
  {
    // Setting stop_ under sleepLock_ keeps it from falling between the loop's check and its wait,
    // where the wake-up would be lost and the join would sit out the full interval.
    std::lock_guard<std::mutex> hold(sleepLock_);
    stop_ = true;
  }
  wake_.notify_all();
  // The join comes before the deletes because a pass still running may be using the devices.
  if (thread_.joinable()) thread_.join();
  for (SVrpn* d : devices_) delete d;
  devices_.clear();
}

// The set owns the device; the pointer returned is valid until RemoveDevice() or Kill().
SVrpn* sVrpnThread::AddDevice(const std::string& host, const std::string& device, uint64_t number,
                              VrpnPoster poster)
{
  std::lock_guard<std::recursive_mutex> hold(lock_);
  auto* d = new SVrpn(host, device, number, std::move(poster));
  devices_.insert(d);
  return d;
}

void sVrpnThread::RemoveDevice(SVrpn* device)
{
  bool empty;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // A pointer not in the set is only compared, never followed, so removing a device twice does
    // nothing the second time.
    if (devices_.erase(device)) delete device;
    empty = devices_.empty();
  }
  // Called once lock_ is released: Kill() joins a thread that may be waiting for that lock, and
  // destroys the lock itself.
  if (empty) Kill();  // this object is gone after it
}

void sVrpnThread::UpdateThread()
{
  while (!stop_) {
    {
      std::lock_guard<std::recursive_mutex> hold(lock_);
      for (SVrpn* d : devices_) d->Update();
    }
    passes_++;
    std::unique_lock<std::mutex> sleep(sleepLock_);
    // The wait starts after the pass, so a pass taking 5 ms gives a period of about 35 ms. The
    // predicate ignores spurious wake-ups and returns at once when stop_ is already set.
    wake_.wait_for(sleep, kPassInterval, [this] { return stop_.load(); });
  }
}
