/*
 * Turns SDL's accelerometer and gyroscope readings into callback samples and a fused orientation.
 * The SDL manager's constructor starts the sensor subsystem and builds one object per supported
 * device. On each Update, an enabled sensor reads its device, posts the sample to its
 * registrations, feeds the shared tracker when both kinds are on, and stores the sample for later
 * GetData calls. Sensors reach the tracker through a back pointer to the manager, which deletes
 * them before the tracker.
 */
#include "plugins/sensor/sensor_manager.h"

#include <algorithm>

#include "plugins/plugin_main_thread.h"

SensorSdlCalls SSsdl;

// ---- sensors ---------------------------------------------------------------

SSensorCb* SSensor::AddCallBack(uint64_t number)
{
  SSensorCb* cb = new SSensorCb{type_, number};
  callbacks_.push_back(cb);
  return cb;
}

void SSensor::RemoveCallBack(SSensorCb* cb)
{
  callbacks_.erase(std::remove(callbacks_.begin(), callbacks_.end(), cb), callbacks_.end());
}

void SSensor::CallSensorCb(const SSensorData& data)
{
  // Calling an empty std::function throws, so with no receiver installed the sample is dropped
  // here.
  if (!SSensorManager::links.post) return;
  for (SSensorCb* cb : callbacks_) SSensorManager::links.post(cb, data);
}

SSDLSensor::SSDLSensor(int type, int index, SSensorManager* manager) : SSensor(type, manager), index_(index)
{
  // If the open fails, handle_ stays null: the sensor is still listed and can be enabled, but
  // UpdateData and the destructor skip it.
  if (type == SENSOR_TYPE_ACCELEROMETER || type == SENSOR_TYPE_GYROSCOPE) handle_ = SSsdl.open(index);
}

SSDLSensor::~SSDLSensor()
{
  if (handle_) SSsdl.close(handle_);
}

void SSDLSensor::UpdateData()
{
  // Returning before SetData keeps the last stored sample while the sensor is off.
  if (!enabled_ || !handle_) return;
  SSensorData d;
  float v[3] = {0, 0, 0};
  if (SSsdl.getData(handle_, v, 3) == 0) {
    d.x = v[0], d.y = v[1], d.z = v[2];
    CallSensorCb(d);
    OrientationTracker* tracker = manager_->GetOrientationTracker();
    // Orientation counts as enabled only when kinds 1 and 3 both are, so an accelerometer running
    // alone still posts samples but does not move the filter.
    if (tracker && manager_->IsEnabled(SENSOR_TYPE_ORIENTATION)) {
      const Vector3d sample(d.x, d.y, d.z);
      if (type_ == SENSOR_TYPE_ACCELEROMETER)
        tracker->processAcceleration(sample, GetTickCountNano());
      else
        tracker->processGyro(sample, GetTickCountNano());
    }
  }
  SetData(d);  // a failed read leaves a zero sample
}

// ---- manager ---------------------------------------------------------------

SSensorManager* SSensorManager::mSingletonInstance = nullptr;
SensorLinks SSensorManager::links;
SSensorManager* (*SSensorManager::Factory)() = [] { return static_cast<SSensorManager*>(new SSDLSensorManager); };

SSensorManager* SSensorManager::GetInstance()
{
  if (!mSingletonInstance) mSingletonInstance = Factory();
  return mSingletonInstance;
}

void SSensorManager::Kill()
{
  delete mSingletonInstance;
  mSingletonInstance = nullptr;
}

SSensorManager::~SSensorManager()
{
  for (SSensor* s : sensors_) delete s;
  sensors_.clear();
  delete tracker_;
  tracker_ = nullptr;
}

SSensor* SSensorManager::GetSensorByType(int type) const
{
  for (SSensor* s : sensors_)
    if (s->GetType() == type) return s;
  return nullptr;
}

bool SSensorManager::IsAvailable(int type) const
{
  if (type == SENSOR_TYPE_ORIENTATION)
    return GetSensorByType(SENSOR_TYPE_ACCELEROMETER) && GetSensorByType(SENSOR_TYPE_GYROSCOPE);
  return GetSensorByType(type) != nullptr;
}

bool SSensorManager::IsEnabled(int type) const
{
  if (type == SENSOR_TYPE_ORIENTATION) return IsEnabled(SENSOR_TYPE_ACCELEROMETER) && IsEnabled(SENSOR_TYPE_GYROSCOPE);
  const SSensor* s = GetSensorByType(type);
  return s && s->IsEnabled();
}

SSensorCb* SSensorManager::AddSensorCallBack(int type)
{
  SSensor* s = GetSensorByType(type);
  // The number rises only when a sensor is found, so the first registration gets 1 and a failed
  // request uses none up.
  return s ? s->AddCallBack(++lastNumber_) : nullptr;
}

void SSensorManager::RemoveSensorCallBack(SSensorCb* cb)
{
  if (!cb) return;
  // Unlink before freeing, or the next CallSensorCb would post a dangling pointer.
  if (SSensor* s = GetSensorByType(cb->type)) s->RemoveCallBack(cb);
  delete cb;
}

Quaternion SSensorManager::GetDeviceOrientation(double seconds) const
{
  if (tracker_ && IsEnabled(SENSOR_TYPE_ORIENTATION)) return tracker_->lastHeadView(seconds);
  return Quaternion::IDENTITY;
}

// ---- SDL back-end ----------------------------------------------------------

SSDLSensorManager::SSDLSensorManager()
{
  // Started where SDL's events are pumped: SDL keeps per-thread error
  // state, which a thread it did not make never gives back. With no
  // sensor driver the set simply stays empty.
  KIVOonMainThread([] { SSsdl.init(SDL_INIT_SENSOR); });
  const int n = SSsdl.numSensors();
  for (int i = 0; i < n; i++) {
    const SDL_SensorType t = SSsdl.deviceType(i);
    if (t == SDL_SENSOR_ACCEL) {
      log(16, "SSensorManager() : an accelerometer has been found\n");
      sensors_.push_back(new SSDLSensor(SENSOR_TYPE_ACCELEROMETER, i, this));
    } else if (t == SDL_SENSOR_GYRO) {
      log(16, "SSensorManager() : a gyroscope has been found\n");
      sensors_.push_back(new SSDLSensor(SENSOR_TYPE_GYROSCOPE, i, this));
    }
  }
}

// Each sensor closes its device; the subsystem's start is given back.
SSDLSensorManager::~SSDLSensorManager()
{
  // Devices must close before the subsystem quits, and the base destructor runs too late for that.
  // Clearing the list keeps the base from deleting them again.
  for (SSensor* s : sensors_) delete s;
  sensors_.clear();
  KIVOonMainThread([] { SSsdl.quit(SDL_INIT_SENSOR); });
}

int SSDLSensorManager::SetSensorEnable(int type, bool on)
{
  // With accelerometers at indices 0 and 2, this switches only the one at 0.
  SSensor* s = GetSensorByType(type);
  if (!s) return -2;
  s->SetEnabled(on);
  return 1;
}

void SSDLSensorManager::Update()
{
  const std::vector<SSensor*> sensors = sensors_;
  for (SSensor* s : sensors)
    if (s->IsEnabled()) s->UpdateData();
}
