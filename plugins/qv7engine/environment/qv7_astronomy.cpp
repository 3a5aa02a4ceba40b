// Low-precision formulas: the sun to about 0.01 degree, the moon's
// ecliptic position to about half a degree, good for lighting a scene.
#include "plugins/qv7engine/environment/qv7_astronomy.h"

#include <cmath>

namespace QV7 {

double SAstronomy::SinDeg(const double& d) { return std::sin(DegToRad(d)); }

double SAstronomy::CosDeg(const double& d) { return std::cos(DegToRad(d)); }

// The result runs from -180 to 180 and keeps the quadrant, y first as in std::atan2: (1, -1) gives
// 135. It is not normalized, so callers add their own offset.
double SAstronomy::Atan2Deg(const double& y, const double& x) { return RadToDeg(std::atan2(y, x)); }

double SAstronomy::NormalizeDegrees(const double& d)
{
  // std::fmod keeps the sign of d, so a negative remainder needs one more turn: -30 stays -30 here
  // and becomes 330, while 725 gives 5.
  const double r = std::fmod(d, 360.0);
  return r < 0 ? r + 360.0 : r;
}

// Turns the direction about the x axis, which points to the spring equinox, by the tilt of the
// Earth's axis. Angles are in radians both ways. A longitude of 90 degrees at latitude 0 gives
// right ascension 90 and declination 23.44 degrees, the sun's place at the June solstice.
void SAstronomy::ConvertEclipticToEquatorialRad(const double& lon, const double& lat, double& rasc, double& decl)
{
  const double ecl = DegToRad(23.439281);
  const double x = std::cos(lon) * std::cos(lat);
  const double y = std::cos(ecl) * std::sin(lon) * std::cos(lat) - std::sin(ecl) * std::sin(lat);
  const double z = std::sin(ecl) * std::sin(lon) * std::cos(lat) + std::cos(ecl) * std::sin(lat);
  rasc = std::atan2(y, x);
  decl = std::atan2(z, std::sqrt(x * x + y * y));
}

// Angles come out in degrees, and a zero vector gives 0 for all three. The inputs are references
// that are read again after dist is written, so an output must not share a variable with an input.
void SAstronomy::ConvertRectangularToSpherical(const double& x, const double& y, const double& z, double& rasc,
                                               double& decl, double& dist)
{
  dist = std::sqrt(x * x + y * y + z * z);
  rasc = Atan2Deg(y, x);
  decl = Atan2Deg(z, std::sqrt(x * x + y * y));
}

// The inverse of ConvertRectangularToSpherical, with angles in degrees. rasc and decl are read
// again after x is written, so here too outputs need variables of their own.
void SAstronomy::ConvertSphericalToRectangular(const double& rasc, const double& decl, const double& dist, double& x,
                                               double& y, double& z)
{
  x = CosDeg(rasc) * CosDeg(decl) * dist;
  y = SinDeg(rasc) * CosDeg(decl) * dist;
  z = dist * SinDeg(decl);
}

// Takes and gives degrees, with longitude counted positive to the east. Azimuth runs from 0 to 360
// clockwise from north: at hour angle 0, declination 0 and latitude 50 the result is azimuth 180,
// due south, and altitude 40.
void SAstronomy::ConvertEquatorialToHorizontal(const double& jday, const double& longitude, const double& latitude,
                                               const double& rasc, const double& decl, double& azimuth,
                                               double& altitude)
{
  // Julian days turn over at noon, so the .5 in this epoch makes whole values of d fall on
  // midnight UT and the fraction of d the time of day. Before the epoch that fraction is negative,
  // which shifts the hour angle by a full turn and changes no sine or cosine.
  const double d = jday - 2451543.5;
  // The sun's mean longitude plus half a turn plus the time of day.
  const double hourAngle = longitude - rasc + 818.9874 + 0.985647352 * d + 360.0 * std::fmod(d, 1.0);
  const double x = CosDeg(hourAngle) * CosDeg(decl);
  const double y = SinDeg(hourAngle) * CosDeg(decl);
  const double z = SinDeg(decl);
  const double xh = x * SinDeg(latitude) - z * CosDeg(latitude);
  const double yh = y;
  const double zh = x * CosDeg(latitude) + z * SinDeg(latitude);
  azimuth = Atan2Deg(yh, xh) + 180.0;
  altitude = Atan2Deg(zh, std::sqrt(xh * xh + yh * yh));
}

// Gives the longitude in degrees with the orbit's eccentricity already in it: mean anomaly m,
// eccentric anomaly ecc, then the true anomaly plus the perihelion's longitude w. The result is
// not normalized and can pass 360. The constants of m and w also make up the hour angle in
// ConvertEquatorialToHorizontal, so the two places must change together.
void SAstronomy::GetEclipticSunMeanLongitude(const double& jday, double& lon)
{
  const double d = jday - 2451543.5;
  const double m = 356.047 + 0.9856002585 * d;
  const double e = 0.016709 - 1.151E-9 * d;
  // One correction step instead of an iteration is enough because e is only about 0.0167. The term
  // is in radians, hence RadToDeg: at m = 90 it adds about 0.96 degrees.
  const double ecc = m + RadToDeg(e * SinDeg(m) * (1.0 + e * CosDeg(m)));
  const double xv = CosDeg(ecc) - e;
  const double yv = SinDeg(ecc) * std::sqrt(1.0 - e * e);
  const double w = 282.9404 + 4.70935E-5 * d;
  lon = Atan2Deg(yv, xv) + w;
}

void SAstronomy::GetEclipticSunPosition(const double& jday, double& lon, double& lat)
{
  double degrees = 0;
  GetEclipticSunMeanLongitude(jday, degrees);
  lon = DegToRad(degrees);
  // The ecliptic is the plane of the sun's apparent path, so its latitude is zero by definition.
  lat = 0;
}

void SAstronomy::GetEquatorialSunPosition(const double& jday, double& rasc, double& decl)
{
  double lon = 0, lat = 0;
  GetEclipticSunPosition(jday, lon, lat);
  ConvertEclipticToEquatorialRad(lon, lat, rasc, decl);
  // Until here rasc and decl hold radians from the conversion; the horizontal step expects
  // degrees.
  rasc = RadToDeg(rasc);
  decl = RadToDeg(decl);
}

void SAstronomy::GetHorizontalSunPosition(const double& jday, const double& longitude, const double& latitude,
                                          double& azimuth, double& altitude)
{
  double rasc = 0, decl = 0;
  GetEquatorialSunPosition(jday, rasc, decl);
  ConvertEquatorialToHorizontal(jday, longitude, latitude, rasc, decl, azimuth, altitude);
}

// The work is done in double and only the finished angles are narrowed to float. The Julian day
// stays a double throughout, since a float could not hold the time of day beside a number of
// millions.
void SAstronomy::GetHorizontalSunPosition(const double& jday, const Ogre::Degree& longitude,
                                          const Ogre::Degree& latitude, Ogre::Degree& azimuth,
                                          Ogre::Degree& altitude)
{
  double az = 0, alt = 0;
  GetHorizontalSunPosition(jday, static_cast<double>(longitude.valueDegrees()),
                           static_cast<double>(latitude.valueDegrees()), az, alt);
  azimuth = Ogre::Degree(static_cast<float>(az));
  altitude = Ogre::Degree(static_cast<float>(alt));
}

// Sums the largest periodic terms on top of mean angles that grow linearly with t, in Julian
// centuries from noon of 1 January 2000. Everything is in radians. lon is not reduced to one turn
// and reaches about 8400 after a century, so use it through sines and cosines or normalize it
// first.
void SAstronomy::GetEclipticMoonPositionRad(const double& jday, double& lon, double& lat)
{
  const long double t = (static_cast<long double>(jday) - 2451545.0L) / 36525.0L;
  const double mp = static_cast<double>(2.3554L + 8328.6911L * t);
  // The sun's mean anomaly turns 628.3019 radians (35999.05 degrees) a
  // century; faster, it drifts by a radian in five years.
  const double m = static_cast<double>(6.2300L + 628.3019L * t);
  const double d = static_cast<double>(5.1985L + 7771.3772L * t);
  const double f = static_cast<double>(1.6280L + 8433.4663L * t);
  const long double lp = 3.8104L + 8399.7091L * t;
  const long double l = lp + 0.1098L * std::sin(mp) + 0.0222L * std::sin(2 * d - mp) + 0.0115L * std::sin(2 * d) +
                        0.0037L * std::sin(2 * mp) - 0.0032L * std::sin(m) - 0.0020L * std::sin(2 * f) +
                        0.0010L * std::sin(2 * d - 2 * mp) + 0.0010L * std::sin(2 * d - m - mp) +
                        0.0009L * std::sin(2 * d + mp) + 0.0008L * std::sin(2 * d - m) +
                        0.0007L * std::sin(mp - m) - 0.0006L * std::sin(d) - 0.0005L * std::sin(m + mp);
  // The leading term, 0.0895 radians or about 5.1 degrees, is the tilt of the moon's orbit against
  // the ecliptic.
  const long double b = 0.0895L * std::sin(f) + 0.0049L * std::sin(mp + f) + 0.0048L * std::sin(mp - f) +
                        0.0030L * std::sin(2 * d - f) + 0.0010L * std::sin(2 * d + f - mp) +
                        0.0008L * std::sin(2 * d - f - mp) + 0.0006L * std::sin(2 * d + f);
  lon = static_cast<double>(l);
  lat = static_cast<double>(b);
}

void SAstronomy::GetHorizontalMoonPosition(const double& jday, const double& longitude, const double& latitude,
                                           double& azimuth, double& altitude)
{
  double lon = 0, lat = 0, rasc = 0, decl = 0;
  GetEclipticMoonPositionRad(jday, lon, lat);
  ConvertEclipticToEquatorialRad(lon, lat, rasc, decl);
  ConvertEquatorialToHorizontal(jday, longitude, latitude, RadToDeg(rasc), RadToDeg(decl), azimuth, altitude);
}

void SAstronomy::GetHorizontalMoonPosition(const double& jday, const Ogre::Degree& longitude,
                                           const Ogre::Degree& latitude, Ogre::Degree& azimuth,
                                           Ogre::Degree& altitude)
{
  double az = 0, alt = 0;
  GetHorizontalMoonPosition(jday, static_cast<double>(longitude.valueDegrees()),
                            static_cast<double>(latitude.valueDegrees()), az, alt);
  azimuth = Ogre::Degree(static_cast<float>(az));
  altitude = Ogre::Degree(static_cast<float>(alt));
}

// Counts in years that begin in March, so that a leap day is the last day of its year. The number
// belongs to noon of the date: 2000-01-01 gives a = 1, y = 6799, m = 10 and 2451545. The divisions
// truncate, so y must not be negative.
int64_t SAstronomy::GetJulianDayFromGregorianDate(const int& year, const int& month, const int& day)
{
  const int64_t a = (14 - static_cast<int64_t>(month)) / 12;
  const int64_t y = static_cast<int64_t>(year) + 4800 - a;
  const int64_t m = static_cast<int64_t>(month) + 12 * a - 3;
  // (153 * m + 2) / 5 is the number of days before month m: 0 for March, 31 for April, 61 for May.
  return static_cast<int64_t>(day) + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}

double SAstronomy::GetJulianDayFromGregorianDateTime(const int& year, const int& month, const int& day,
                                                     const double& secondOfDay)
{
  // The day number stands for noon, and midnight is half a day earlier: 43200 seconds on
  // 2000-01-01 give exactly 2451545.0.
  return static_cast<double>(GetJulianDayFromGregorianDate(year, month, day)) - 0.5 + secondOfDay / 86400.0;
}

double SAstronomy::GetJulianDayFromGregorianDateTime(const int& year, const int& month, const int& day,
                                                     const int& hour, const int& minute, const double& second)
{
  return static_cast<double>(GetJulianDayFromGregorianDate(year, month, day)) +
         static_cast<double>(static_cast<int64_t>(hour) - 12) / 24.0 + static_cast<double>(minute) / 1440.0 +
         second / 86400.0;
}

// Undoes GetJulianDayFromGregorianDate by peeling off cycles of 400, 100, 4 and 1 years, again
// from March. For 2451545: g = 16, c = 3, b = 24, k = 3, da = 306, m = 10, d = 0, which is
// 2000-01-01. The number must be at least -32044.
void SAstronomy::GetGregorianDateFromJulianDay(const int64_t& number, int& year, int& month, int& day)
{
  const int64_t a = number + 32044;
  const int64_t g = a / 146097;
  const int64_t dg = a % 146097;
  // The last day of a 400-year cycle divides to 4; (4 + 1) * 3 / 4 brings it back to century 3,
  // and 0 to 3 stay as they are. k below does the same for 29 February, the last day of four
  // years.
  const int64_t c = (dg / 36524 + 1) * 3 / 4;
  const int64_t dc = dg - c * 36524;
  const int64_t b = dc / 1461;
  const int64_t db = dc % 1461;
  const int64_t k = (db / 365 + 1) * 3 / 4;
  const int64_t da = db - k * 365;
  const int64_t m = (5 * da + 308) / 153 - 2;
  const int64_t d = da - (m + 4) * 153 / 5 + 122;
  // January and February are months 10 and 11 here, so (m + 2) / 12 moves them to the next
  // calendar year.
  year = static_cast<int>(g * 400 + c * 100 + b * 4 + k - 4800 + (m + 2) / 12);
  month = static_cast<int>((m + 2) % 12 + 1);
  day = static_cast<int>(d + 1);
}

void SAstronomy::GetGregorianDateTimeFromJulianDay(const double& jday, int& year, int& month, int& day, int& hour,
                                                   int& minute, double& second)
{
  // Adding half a day moves the change of date from noon to midnight: 2451545.25 gives day 2451545
  // and 64800 seconds after midnight.
  const double number = std::floor(jday + 0.5);
  GetGregorianDateFromJulianDay(static_cast<int64_t>(number), year, month, day);
  double s = (jday + 0.5 - number) * 86400.0;
  const double h = std::floor(s * (1.0 / 3600.0));
  s -= h * 3600.0;
  const double mi = std::floor(s * (1.0 / 60.0));
  s -= mi * 60.0;
  hour = static_cast<int>(h);
  minute = static_cast<int>(mi);
  // The fraction is kept. Near present dates a double Julian day has steps of about 40
  // microseconds, so compare seconds with a tolerance.
  second = s;
}

// Chosen for a double, which carries a time of day: 2451545.5 is already midnight of 2 January
// 2000. The int64_t overload takes a whole day number instead.
void SAstronomy::GetGregorianDateFromJulianDay(const double& jday, int& year, int& month, int& day)
{
  int hour = 0, minute = 0;
  double second = 0;
  GetGregorianDateTimeFromJulianDay(jday, year, month, day, hour, minute, second);
}

void SAstronomy::GetMoonPhase(const double& jday, float& phase)
{
  // From the new moon of 2008-01-08 11:37:59 UT, in synodic months. The
  // fraction is taken as T - floor(T) so that dates before it run forwards.
  const double t =
      static_cast<double>((static_cast<long double>(jday) - 2454473.984722L) / 29.531026L);
  const float fraction = static_cast<float>(t - std::floor(t));
  // New moon is -1, full moon 0, and the value climbs towards 1 at the next new moon. A quarter
  // cycle before the reference date t is -0.25, the fraction 0.75 and the phase 0.5.
  phase = (fraction - 0.5f) * 2.0f;
}

double SDateTime::ToJulianDateTime() const
{
  return SAstronomy::GetJulianDayFromGregorianDateTime(year, month, day, hour, minute, static_cast<double>(second));
}

void SDateTime::FromToJulianDateTime(const double& jday)
{
  double s = 0;
  SAstronomy::GetGregorianDateTimeFromJulianDay(jday, year, month, day, hour, minute, s);
  // The fraction is dropped, not rounded, so 59.9 stays 59 and does not become 60.
  second = static_cast<int>(std::trunc(s));
}

// elapsed_ and previous_ count simulated seconds from start_, so a new start has to clear both.
void SUniversalClock::SetJulianDay(const double& jday)
{
  start_ = jday;
  elapsed_ = 0;
  previous_ = 0;
}

void SUniversalClock::SetGregorianDateTime(const int& year, const int& month, const int& day, const int& hour,
                                           const int& minute, const double& second)
{
  SetJulianDay(SAstronomy::GetJulianDayFromGregorianDateTime(year, month, day, hour, minute, second));
}

void SUniversalClock::GetGregorianDateTime(int& year, int& month, int& day, int& hour, int& minute,
                                           double& second) const
{
  SAstronomy::GetGregorianDateTimeFromJulianDay(GetJulianDay(), year, month, day, hour, minute, second);
}

void SUniversalClock::Update(const float& realSeconds)
{
  // Must come before elapsed_ changes, so that the difference of the two is the last step. With a
  // time scale of 60, half a real second advances elapsed_ by 30.
  previous_ = elapsed_;
  const float simulated = realSeconds * timeScale_;
  elapsed_ += static_cast<double>(simulated);
}

}  // namespace QV7
