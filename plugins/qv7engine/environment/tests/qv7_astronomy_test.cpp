// The calendar, the clock, the sun, the moon and its phase, checked against
// the standard library's proleptic Gregorian calendar and against the
// Astronomical Almanac's low-precision formulas worked out here.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <string>

#include "plugins/qv7engine/environment/qv7_astronomy.h"
#include "plugins/qv7engine/environment/qv7_sky_light.h"

using QV7::SAstronomy;
using QV7::SDateTime;
using QV7::SUniversalClock;

namespace {

// Runs without a renderer or a scene: the tests call static functions or build small value objects
// and compare plain numbers. The expected positions come from almanacSun and almanacMoon, which
// work in degrees and share no code with SAstronomy. Both sides of such a comparison do take their
// Julian day from julian, which wraps SAstronomy, so the two calendar tests are what vouch for the
// dates used in the later ones.
constexpr double kPi = 3.14159265358979323846;
double rad(double d) { return d * kPi / 180; }
double deg(double r) { return r * 180 / kPi; }
// std::fmod keeps the sign of its first argument, so -30 stays -30 and is lifted to 330.
double wrap(double d)
{
  d = std::fmod(d, 360);
  return d < 0 ? d + 360 : d;
}
// Difference of two angles in degrees, in -180..180.
double angleDiff(double a, double b)
{
  // 359.9 against 0.1 wraps to 359.8 and comes out as -0.2, so two azimuths on either side of
  // north count as close.
  const double d = wrap(a - b);
  return d > 180 ? d - 360 : d;
}

double julian(int y, int mo, int d, int h, int mi, double s)
{
  return SAstronomy::GetJulianDayFromGregorianDateTime(y, mo, d, h, mi, s);
}

// The Almanac's sun: apparent right ascension and declination, then the
// horizon through the Greenwich mean sidereal time; azimuth from the north
// through the east.
void almanacSun(double jd, double lon, double lat, double& az, double& alt)
{
  // Days since noon of 2000-01-01. At n = 0 the mean longitude is 280.460 and the two sine terms
  // below take off about 0.084, which puts the sun at 280.376.
  const double n = jd - 2451545.0;
  const double l = 280.460 + 0.9856474 * n;
  const double g = rad(357.528 + 0.9856003 * n);
  const double lambda = rad(l + 1.915 * std::sin(g) + 0.020 * std::sin(2 * g));
  const double eps = rad(23.439 - 0.0000004 * n);
  // atan2 keeps the quadrant of the right ascension, where an arctangent of the quotient would
  // lose it; the declination stays within 90 degrees of zero, so asin is enough.
  const double ra = std::atan2(std::cos(eps) * std::sin(lambda), std::cos(lambda));
  const double dec = std::asin(std::sin(eps) * std::sin(lambda));
  const double gmst = 280.46061837 + 360.98564736629 * n;
  // The hour angle may be many turns large: it is used just through its sine and cosine, so it
  // needs no wrapping.
  const double h = rad(gmst + lon) - ra;
  const double phi = rad(lat);
  alt = deg(std::asin(std::sin(phi) * std::sin(dec) + std::cos(phi) * std::cos(dec) * std::cos(h)));
  // West of the meridian sin(h) is positive and the first argument negative, so atan2 gives a
  // negative angle that wrap moves into 180..360.
  az = wrap(deg(std::atan2(-std::sin(h) * std::cos(dec),
                           std::cos(phi) * std::sin(dec) - std::sin(phi) * std::cos(dec) * std::cos(h))));
}

// The Almanac's moon: geocentric ecliptic longitude and latitude, degrees.
void almanacMoon(double jd, double& lon, double& lat)
{
  const double t = (jd - 2451545.0) / 36525;
  const auto s = [](double d) { return std::sin(rad(d)); };
  lon = wrap(218.32 + 481267.881 * t + 6.29 * s(135.0 + 477198.87 * t) - 1.27 * s(259.3 - 413335.36 * t) +
             0.66 * s(235.7 + 890534.22 * t) + 0.21 * s(269.9 + 954397.74 * t) - 0.19 * s(357.5 + 35999.05 * t) -
             0.11 * s(186.5 + 966404.03 * t));
  // No wrap: the four amplitudes add up to 5.86 degrees, so the latitude cannot leave that range
  // around zero.
  lat = 5.13 * s(93.3 + 483202.02 * t) + 0.28 * s(228.2 + 960400.89 * t) - 0.28 * s(318.3 + 6003.15 * t) -
        0.17 * s(217.6 - 407332.21 * t);
}

}  // namespace

TEST(Qv7AstronomyTest, GregorianDatesAndJulianDaysConvertBothWays)
{
  // The day number stands for noon of its date, so midnight of the same date is half a day less.
  EXPECT_EQ(SAstronomy::GetJulianDayFromGregorianDate(2000, 1, 1), 2451545);
  EXPECT_EQ(julian(2000, 1, 1, 12, 0, 0), 2451545.0);
  EXPECT_EQ(julian(2000, 1, 1, 0, 0, 0), 2451544.5);
  EXPECT_EQ(SAstronomy::GetJulianDayFromGregorianDateTime(2000, 1, 1, 0.0), 2451544.5);
  // Proleptic: no switch to the Julian calendar in 1582.
  EXPECT_EQ(SAstronomy::GetJulianDayFromGregorianDate(1582, 10, 15), 2299161);
  // Eleven days before the 15th. A calendar that switched would have the 4th right before the 15th
  // and give 2299160.
  EXPECT_EQ(SAstronomy::GetJulianDayFromGregorianDate(1582, 10, 4), 2299150);
  const struct {
    double jd;
    int y, mo, d, h, mi;
  } back[] = {{2451545.0, 2000, 1, 1, 12, 0}, {2451544.5, 2000, 1, 1, 0, 0}};
  for (const auto& c : back) {
    int y, mo, d, h, mi;
    double s;
    SAstronomy::GetGregorianDateTimeFromJulianDay(c.jd, y, mo, d, h, mi, s);
    EXPECT_EQ((std::array<int, 5>{y, mo, d, h, mi}), (std::array<int, 5>{c.y, c.mo, c.d, c.h, c.mi})) << c.jd;
    EXPECT_EQ(s, 0.0) << c.jd;
  }
  // Whole seconds are cut, never rounded up.
  SDateTime date;
  date.FromToJulianDateTime(julian(2000, 1, 1, 12, 0, 59.9));
  EXPECT_EQ(date.second, 59);
  EXPECT_EQ(date.minute, 0);
  // Fields far out of range do not overflow the arithmetic.
  EXPECT_EQ(SAstronomy::GetJulianDayFromGregorianDate(2000, 1, 1 + 2000000000),
            int64_t{2451545} + 2000000000);
}

// Every day from -4700 to 9999 against C++20's calendar, whose day 0 is
// 1970-01-01, Julian day 2440588.
TEST(Qv7AstronomyTest, EveryDayMatchesTheStandardCalendar)
{
  using namespace std::chrono;
  const sys_days first = year{-4700} / January / 1, last = year{9999} / December / 31;
  long mismatches = 0;
  // About 5.4 million days, so mismatches are counted instead of asserting on each day.
  for (sys_days day = first; day <= last; day += days{1}) {
    const year_month_day ymd{day};
    const int y = static_cast<int>(ymd.year()), mo = static_cast<int>(static_cast<unsigned>(ymd.month())),
              d = static_cast<int>(static_cast<unsigned>(ymd.day()));
    const int64_t number = day.time_since_epoch().count() + 2440588;
    int by, bm, bd;
    SAstronomy::GetGregorianDateFromJulianDay(number, by, bm, bd);
    if (SAstronomy::GetJulianDayFromGregorianDate(y, mo, d) != number || by != y || bm != mo || bd != d) {
      if (++mismatches < 5) ADD_FAILURE() << y << "-" << mo << "-" << d << " (" << number << ")";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(Qv7AstronomyTest, TheClockAddsScaledSecondsEitherWay)
{
  SUniversalClock clock;
  EXPECT_EQ(clock.GetJulianDay(), SAstronomy::J2000);
  clock.SetTimeScale(60);
  clock.Update(0.5f);
  EXPECT_DOUBLE_EQ(clock.GetJulianSecondDifference(), 30.0);
  EXPECT_DOUBLE_EQ(clock.GetJulianDayDifference(), 30.0 / 86400);
  EXPECT_DOUBLE_EQ(clock.GetJulianDay(), SAstronomy::J2000 + 30.0 / 86400);
  clock.SetTimeScale(-3600);
  clock.Update(1.0f);
  // The elapsed seconds add up across the change of scale: 30 - 3600 = -3570, which takes 12:00:30
  // back to 11:00:30.
  EXPECT_DOUBLE_EQ(clock.GetJulianSecond(), SAstronomy::J2000 * 86400 + 30 - 3600);
  int y, mo, d, h, mi;
  double s;
  clock.GetGregorianDateTime(y, mo, d, h, mi, s);
  EXPECT_EQ((std::array<int, 5>{y, mo, d, h, mi}), (std::array<int, 5>{2000, 1, 1, 11, 0}));
  // A double near 2.45 million steps by about 0.00004 s when it counts days, so the seconds cannot
  // be asked for exactly.
  EXPECT_NEAR(s, 30, 1e-4);
  // Setting a date forgets the elapsed time.
  clock.SetGregorianDateTime(2024, 6, 20, 20, 51, 0);
  EXPECT_EQ(clock.GetJulianDayDifference(), 0);
  EXPECT_DOUBLE_EQ(clock.GetJulianDay(), julian(2024, 6, 20, 20, 51, 0));
}

TEST(Qv7AstronomyTest, TheSunFollowsTheAlmanac)
{
  const struct {
    const char* where;
    // Times are universal and longitudes positive to the east, so 05:00 in the Tokyo row is early
    // afternoon there.
    double jd, lon, lat;
  } cases[] = {
      {"noon at 45N", julian(2000, 1, 1, 12, 0, 0), 0, 45},
      {"six hours later", julian(2000, 1, 1, 18, 0, 0), 0, 45},
      {"Paris, 2024 June solstice", julian(2024, 6, 20, 20, 51, 0), 2.3522, 48.8566},
      {"Paris, solstice noon", julian(2024, 6, 20, 12, 0, 0), 2.3522, 48.8566},
      {"New York, morning", julian(2023, 3, 15, 14, 30, 0), -74.006, 40.7128},
      {"Tokyo, afternoon", julian(2021, 11, 2, 5, 0, 0), 139.6917, 35.6895},
      {"Sydney, midsummer", julian(2019, 12, 25, 2, 0, 0), 151.2093, -33.8688},
      {"Buenos Aires, night", julian(2010, 7, 9, 4, 0, 0), -58.3816, -34.6037},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    double az, alt, wantAz, wantAlt;
    SAstronomy::GetHorizontalSunPosition(c.jd, c.lon, c.lat, az, alt);
    almanacSun(c.jd, c.lon, c.lat, wantAz, wantAlt);
    EXPECT_NEAR(angleDiff(az, wantAz), 0, 0.05) << az << " vs " << wantAz;
    EXPECT_NEAR(alt, wantAlt, 0.05);
  }
  // The figures the algorithm is known by.
  double az, alt;
  SAstronomy::GetHorizontalSunPosition(SAstronomy::J2000, 0.0, 45.0, az, alt);
  EXPECT_NEAR(az, 179.2, 0.05);
  EXPECT_NEAR(alt, 22.0, 0.05);
  SAstronomy::GetHorizontalSunPosition(SAstronomy::J2000 + 0.25, 0.0, 45.0, az, alt);
  EXPECT_NEAR(az, 252.7, 0.05);
  EXPECT_NEAR(alt, -15.5, 0.05);
}

TEST(Qv7AstronomyTest, TheMoonFollowsTheAlmanac)
{
  // Forty years every 0.3 days, so every phase of every argument is met
  // and a wrong rate shows as a drift. The Almanac's latitude keeps four
  // terms; the three it drops, sin(2D + F - M'), sin(2D - F - M') and
  // sin(2D + F), add up to 0.135 degrees, so the two agree within 0.15
  // and no closer.
  double worstLon = 0, worstLat = 0, atLon = 0, atLat = 0;
  // Some 48,700 samples, so the worst differences are kept and asserted once after the loop.
  for (double jd = julian(1990, 1, 1, 0, 0, 0); jd < julian(2030, 1, 1, 0, 0, 0); jd += 0.3) {
    double lon, lat, wantLon, wantLat;
    SAstronomy::GetEclipticMoonPositionRad(jd, lon, lat);
    almanacMoon(jd, wantLon, wantLat);
    const double dLon = std::fabs(angleDiff(deg(lon), wantLon)), dLat = std::fabs(deg(lat) - wantLat);
    if (dLon > worstLon) worstLon = dLon, atLon = jd;
    if (dLat > worstLat) worstLat = dLat, atLat = jd;
  }
  EXPECT_LT(worstLon, 0.5) << "at " << std::to_string(atLon);
  EXPECT_LT(worstLat, 0.15) << "at " << std::to_string(atLat);
}

TEST(Qv7AstronomyTest, TheMoonsPhaseRunsForwardOnEitherSideOfItsReference)
{
  const struct {
    const char* what;
    // The phase runs from -1 at new moon through 0 at full moon up towards 1, where it starts
    // again at -1. It gains 2 in about 29.53 days, so a tolerance of 0.06 is about 21 hours. The
    // rows of the year 2000 lie before the reference moon and test the negative difference.
    double jd, phase, tolerance;
  } cases[] = {
      {"first quarter 2000-01-14", julian(2000, 1, 14, 13, 34, 0), -0.5, 0.06},
      {"last quarter 2000-01-28", julian(2000, 1, 28, 7, 57, 0), 0.5, 0.06},
      {"the reference new moon", 2454473.984722, -1, 1e-6},
      {"half a month later", 2454488.75, 0, 0.01},
  };
  for (const auto& c : cases) {
    // Out of range on purpose: a call that wrote nothing would fail the checks below.
    float phase = 2;
    SAstronomy::GetMoonPhase(c.jd, phase);
    EXPECT_NEAR(phase, c.phase, c.tolerance) << c.what;
    EXPECT_GE(phase, -1.0f) << c.what;
    EXPECT_LT(phase, 1.0f) << c.what;
  }
}

TEST(Qv7AstronomyTest, MakeDirectionPointsEastSouthAndUp)
{
  const struct {
    float az, alt;
    Ogre::Vector3 want;
  } cases[] = {{90, 0, Ogre::Vector3::UNIT_X},
               {180, 0, Ogre::Vector3::UNIT_Z},
               {0, 0, Ogre::Vector3::NEGATIVE_UNIT_Z},
               {270, 0, Ogre::Vector3::NEGATIVE_UNIT_X},
               {33, 90, Ogre::Vector3::UNIT_Y}};
  for (const auto& c : cases) {
    // At an altitude of 90 the azimuth no longer matters, which the 33 degree row shows. The sine
    // and cosine of a right angle in floats are not exact, so the distance is compared.
    const Ogre::Vector3 v = QV7::SSkyLight::MakeDirection(Ogre::Degree(c.az), Ogre::Degree(c.alt));
    EXPECT_LT((v - c.want).length(), 1e-6f) << c.az << " " << c.alt << ": " << v;
  }
}

TEST(Qv7AstronomyTest, GradientsBlendBetweenFramesAndBounds)
{
  QV7::SColourGradient empty(true);
  EXPECT_EQ(empty.GetColour(0.25f), Ogre::ColourValue(0.25f, 0.25f, 0.25f, 1));
  QV7::SColourGradient unbounded(false);
  EXPECT_EQ(unbounded.GetColour(0.25f), Ogre::ColourValue(0, 0, 0, 1));
  // Without bounds a lone frame has nothing to blend with, so 0.9 answers its colour unchanged.
  unbounded.AddColourFrame(0.5f, Ogre::ColourValue(1, 0, 0, 1));
  EXPECT_EQ(unbounded.GetColour(0.9f), Ogre::ColourValue(1, 0, 0, 1));
  QV7::SColourGradient one(true);
  one.AddColourFrame(0.5f, Ogre::ColourValue(1, 0, 0, 1));
  // 0.25 is halfway from black at 0 to red at 0.5, and 0.75 halfway from red to white at 1.
  EXPECT_EQ(one.GetColour(0.25f), Ogre::ColourValue(0.5f, 0, 0, 1));
  EXPECT_EQ(one.GetColour(0.75f), Ogre::ColourValue(1, 0.5f, 0.5f, 1));
  EXPECT_EQ(one.GetColour(3.0f), Ogre::ColourValue(1, 1, 1, 1)) << "clamped to 1";
}
