// Time and the sky's geometry: stateless astronomy (angles, coordinate
// systems, the sun's and the moon's horizontal positions, the proleptic
// Gregorian calendar and Julian days, the moon's phase), a plain date and
// time, and the universal clock that an environment advances each frame.
#pragma once
#include <OgreMath.h>

#include <cstdint>

namespace QV7 {

class SAstronomy {
 public:
  // Julian day of 2000-01-01 12:00:00.
  static constexpr double J2000 = 2451545.0;

  static double RadToDeg(const double& r) { return r * 57.29577951308232; }
  static double DegToRad(const double& d) { return d * 0.017453292519943295; }
  static double SinDeg(const double& d);
  static double CosDeg(const double& d);
  static double Atan2Deg(const double& y, const double& x);
  static double NormalizeDegrees(const double& d);

  static void ConvertEclipticToEquatorialRad(const double& lon, const double& lat, double& rasc, double& decl);
  static void ConvertRectangularToSpherical(const double& x, const double& y, const double& z, double& rasc,
                                            double& decl, double& dist);
  static void ConvertSphericalToRectangular(const double& rasc, const double& decl, const double& dist, double& x,
                                            double& y, double& z);
  // Degrees in and out; azimuth 0 north, 90 east, 180 south.
  static void ConvertEquatorialToHorizontal(const double& jday, const double& longitude, const double& latitude,
                                            const double& rasc, const double& decl, double& azimuth,
                                            double& altitude);

  static void GetEclipticSunMeanLongitude(const double& jday, double& lon);
  static void GetEclipticSunPosition(const double& jday, double& lon, double& lat);
  static void GetEquatorialSunPosition(const double& jday, double& rasc, double& decl);
  static void GetHorizontalSunPosition(const double& jday, const double& longitude, const double& latitude,
                                       double& azimuth, double& altitude);
  static void GetHorizontalSunPosition(const double& jday, const Ogre::Degree& longitude,
                                       const Ogre::Degree& latitude, Ogre::Degree& azimuth, Ogre::Degree& altitude);

  static void GetEclipticMoonPositionRad(const double& jday, double& lon, double& lat);
  static void GetHorizontalMoonPosition(const double& jday, const double& longitude, const double& latitude,
                                        double& azimuth, double& altitude);
  static void GetHorizontalMoonPosition(const double& jday, const Ogre::Degree& longitude,
                                        const Ogre::Degree& latitude, Ogre::Degree& azimuth, Ogre::Degree& altitude);

  // The calendar computes in 64 bits, so that no field a script passes
  // overflows; the day number is 64-bit for the same reason.
  static int64_t GetJulianDayFromGregorianDate(const int& year, const int& month, const int& day);
  static double GetJulianDayFromGregorianDateTime(const int& year, const int& month, const int& day,
                                                  const double& secondOfDay);
  static double GetJulianDayFromGregorianDateTime(const int& year, const int& month, const int& day, const int& hour,
                                                  const int& minute, const double& second);
  static void GetGregorianDateFromJulianDay(const int64_t& number, int& year, int& month, int& day);
  static void GetGregorianDateTimeFromJulianDay(const double& jday, int& year, int& month, int& day, int& hour,
                                                int& minute, double& second);
  static void GetGregorianDateFromJulianDay(const double& jday, int& year, int& month, int& day);

  // -1 at a new moon, 0 at the full moon, rising towards 1.
  static void GetMoonPhase(const double& jday, float& phase);

  // Bracket the clock's and the lights' computations; nothing to switch on
  // these platforms, so the token means nothing.
  static int EnterHighPrecissionFloatingPointMode() { return 0; }
  static void RestoreFloatingPointMode(const int&) {}
};

class SDateTime {
 public:
  SDateTime() = default;
  SDateTime(int y, int mo, int d, int h, int mi, int s) : year(y), month(mo), day(d), hour(h), minute(mi), second(s)
  {
  }
  SDateTime(const SDateTime&) = default;
  SDateTime& operator=(const SDateTime&) = default;

  double ToJulianDateTime() const;
  void FromToJulianDateTime(const double& jday);

  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// A start Julian day plus simulated seconds since; each update adds the
// real frame time times the scale (any value, negative runs back).
class SUniversalClock {
 public:
  SUniversalClock() = default;

  void SetJulianDay(const double& jday);
  void SetGregorianDateTime(const int& year, const int& month, const int& day, const int& hour, const int& minute,
                            const double& second);
  double GetJulianDay() const { return start_ + elapsed_ / 86400.0; }
  void GetGregorianDateTime(int& year, int& month, int& day, int& hour, int& minute, double& second) const;
  double GetJulianDayDifference() const { return (elapsed_ - previous_) / 86400.0; }
  double GetJulianSecond() const { return start_ * 86400.0 + elapsed_; }
  double GetJulianSecondDifference() const { return elapsed_ - previous_; }
  float GetTimeScale() const { return timeScale_; }
  void SetTimeScale(const float& scale) { timeScale_ = scale; }
  void Update(const float& realSeconds);

 private:
  double start_ = SAstronomy::J2000;
  double elapsed_ = 0;
  double previous_ = 0;
  float timeScale_ = 1;
};

}  // namespace QV7
