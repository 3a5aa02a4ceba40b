// The sensor layer under the motion-sensor natives: a manager singleton
// that owns the device's sensors, their callback registrations' list
// entries and the orientation tracker, and its SDL back-end, which reads
// every enabled sensor once per frame, hands each sample to the sensor's
// registrations and feeds the tracker while both the accelerometer and the
// gyroscope are on.
//
// Invariants: the sensors are found once, at construction, and kept in the
// order of their device indices, so a lookup by kind finds the lowest index
// of that kind; every sensor starts disabled. Registrations are made by
// their sensor and deleted by RemoveSensorCallBack; the sensors' lists only
// point to them. Used on the VM thread, except SetSensorEnable, which runs
// on the main thread while the VM thread waits for it.
#pragma once
#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plugins/sensor/orientation_tracker.h"

enum SSensorType {
  SENSOR_TYPE_UNKNOWN = 0,
  SENSOR_TYPE_ACCELEROMETER = 1,
  SENSOR_TYPE_MAGNETIC_FIELD = 2,
  SENSOR_TYPE_GYROSCOPE = 3,
  SENSOR_TYPE_LIGHT = 4,
  SENSOR_TYPE_PROXIMITY = 5,
  SENSOR_TYPE_ORIENTATION = 6,  // accelerometer and gyroscope together; never a sensor object
};

// One sample, copied by value. The SDL back-end fills x, y, z only (m/s2
// or rad/s, as SDL gives them).
struct SSensorData {
  double x = 0, y = 0, z = 0;
  float scalar = 0;
  double scalar2 = 0;
};

// One script callback registration. Its number is never used again while
// the manager lives: a registration freed and another made at its address
// keep apart.
struct SSensorCb {
  int type;
  uint64_t number;
};

// The SDL calls a test replaces.
struct SensorSdlCalls {
  int (*init)(Uint32 flags) = SDL_InitSubSystem;
  int (*numSensors)() = SDL_NumSensors;
  SDL_SensorType (*deviceType)(int index) = SDL_SensorGetDeviceType;
  SDL_Sensor* (*open)(int index) = SDL_SensorOpen;
  int (*getData)(SDL_Sensor* sensor, float* data, int n) = SDL_SensorGetData;
  void (*close)(SDL_Sensor* sensor) = SDL_SensorClose;
  void (*quit)(Uint32 flags) = SDL_QuitSubSystem;
};
extern SensorSdlCalls SSsdl;

// What the sensor layer reaches outside itself, installed by the plug-in.
struct SensorLinks {
  // A sample for one registration; the receiver copies it.
  std::function<void(SSensorCb*, const SSensorData&)> post;
  std::function<void(int mask, const std::string& line)> log;
};

class SSensorManager;

class SSensor {
 public:
  SSensor(int type, SSensorManager* manager) : type_(type), manager_(manager) {}
  virtual ~SSensor() = default;
  SSensor(const SSensor&) = delete;
  SSensor& operator=(const SSensor&) = delete;

  virtual SSensorData GetData() const = 0;
  virtual void UpdateData() {}

  int GetType() const { return type_; }
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool on) { enabled_ = on; }
  SSensorCb* AddCallBack(uint64_t number);
  // Drops every list entry pointing to cb; cb itself is not freed.
  void RemoveCallBack(SSensorCb* cb);
  // Hands a copy of the sample to every registration, in registration order.
  void CallSensorCb(const SSensorData& data);
  const std::vector<SSensorCb*>& CallBacks() const { return callbacks_; }

 protected:
  const int type_;
  SSensorManager* const manager_;
  bool enabled_ = false;
  std::vector<SSensorCb*> callbacks_;
};

class SSDLSensor : public SSensor {
 public:
  // Kinds 1 and 3 open the SDL device at index; others open nothing.
  SSDLSensor(int type, int index, SSensorManager* manager);
  ~SSDLSensor() override;

  SSensorData GetData() const override { return data_; }
  void UpdateData() override;
  void SetData(const SSensorData& d) { data_ = d; }
  int Index() const { return index_; }
  bool IsOpen() const { return handle_ != nullptr; }

 private:
  const int index_;
  SSensorData data_;
  SDL_Sensor* handle_ = nullptr;
};

class SSensorManager {
 public:
  // The singleton, made on the first call by Factory (an SSDLSensorManager
  // unless a test installs another).
  static SSensorManager* GetInstance();
  static SSensorManager* Instance() { return mSingletonInstance; }
  static void Kill();
  static SSensorManager* (*Factory)();
  static SensorLinks links;

  virtual ~SSensorManager();
  SSensorManager(const SSensorManager&) = delete;
  SSensorManager& operator=(const SSensorManager&) = delete;

  // 1 when a sensor of the kind exists (its flag then set), -2 when none.
  virtual int SetSensorEnable(int type, bool on) = 0;
  virtual void Update() {}
  virtual void Vibrate(int milliseconds) = 0;
  virtual void StartVibration() = 0;
  virtual void StopVibration() = 0;
  virtual void VibratePattern(const std::vector<int>& durations, bool repeat) = 0;
  virtual void StartLocationService() = 0;
  virtual void StopLocationService() = 0;
  // Whether a location was given; the outputs are left alone otherwise.
  virtual bool GetLocation(float& longitude, float& latitude, float& altitude) = 0;

  SSensor* GetSensorByType(int type) const;
  bool IsAvailable(int type) const;
  bool IsEnabled(int type) const;
  OrientationTracker* GetOrientationTracker() { return tracker_; }
  SSensorCb* AddSensorCallBack(int type);
  // Drops the registration from its sensor's list, if it is there, and frees it.
  void RemoveSensorCallBack(SSensorCb* cb);
  std::vector<SSensor*> GetSensorList() const { return sensors_; }
  Quaternion GetDeviceOrientation(double seconds) const;

 protected:
  SSensorManager() : tracker_(new OrientationTracker) {}
  void log(int mask, const std::string& line) const
  {
    if (links.log) links.log(mask, line);
  }

  std::vector<SSensor*> sensors_;  // owned, in the order found
  OrientationTracker* tracker_;
  uint64_t lastNumber_ = 0;

 private:
  static SSensorManager* mSingletonInstance;
};

class SSDLSensorManager : public SSensorManager {
 public:
  SSDLSensorManager();
  ~SSDLSensorManager() override;

  int SetSensorEnable(int type, bool on) override;
  void Update() override;
  // This platform has no vibrator and no location service.
  void Vibrate(int) override {}
  void StartVibration() override {}
  void StopVibration() override {}
  void VibratePattern(const std::vector<int>&, bool) override {}
  void StartLocationService() override {}
  void StopLocationService() override {}
  bool GetLocation(float&, float&, float&) override { return false; }
};
