// The geodesic offset against GeodSolve (Debian's geographiclib-tools), an
// independent solution of the inverse problem on WGS-84: east and north
// from its distance and forward azimuth, for the float-rounded inputs a
// script hands over.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "plugins/sensor/geodesic.h"
#include "plugins/tests/plugin_harness.h"

namespace {

constexpr double kPi = 3.141592653589793;

struct Position {
  double lon, lat;  // degrees
};

// The radians a script's float holds for an angle in degrees.
double scriptRadians(double degrees) { return static_cast<float>(degrees * kPi / 180); }

struct Reference {
  double azimuth, distance;  // degrees, metres
};

Reference geodSolve(double lon1, double lat1, double lon2, double lat2)
{
  char line[256];
  snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g", lat1 * 180 / kPi, lon1 * 180 / kPi, lat2 * 180 / kPi,
           lon2 * 180 / kPi);
  int status = -1;
  const std::string out = runTool("echo '" + std::string(line) + "' | GeodSolve -i -p 12", &status);
  EXPECT_EQ(status, 0) << out;
  std::istringstream in(out);
  double azi1 = 0, azi2 = 0, s12 = 0;
  in >> azi1 >> azi2 >> s12;
  EXPECT_FALSE(in.fail()) << "GeodSolve said: " << out;
  return {azi1, s12};
}

// Float precision of a result whose size is that of the distance.
double floatPrecision(double distance) { return std::max(1e-3, 2 * std::ldexp(1.0, std::ilogb(distance) - 23)); }

TEST(Geodesic, EastAndNorthAgreeWithGeodSolve)
{
  int found = -1;
  runTool("command -v GeodSolve", &found);
  ASSERT_EQ(found, 0) << "GeodSolve (geographiclib-tools) is not installed";
  struct Case {
    const char* name;
    Position a, b;
  } cases[] = {
      {"a few hundred metres", {2.3522, 48.8566}, {2.3561, 48.8589}},
      {"a city apart", {-0.1276, 51.5072}, {2.3522, 48.8566}},
      {"across a continent", {-74.006, 40.7128}, {-118.2437, 34.0522}},
      {"half the world", {151.2093, -33.8688}, {-3.7038, 40.4168}},
      {"across the date line eastwards", {179.5, 10}, {-179.5, 11}},
      {"across the date line westwards", {-179.9, -20}, {179.8, -20.5}},
      {"one meridian, northwards", {12.5, 41.9}, {12.5, 52.5}},
      {"one meridian, southwards", {12.5, 41.9}, {12.5, -33.9}},
      {"the equator", {0, 0}, {10, 0}},
      {"the equator, westwards", {30, 0}, {-45, 0}},
      {"close to a pole", {0, 89.9}, {120, 89.95}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double lon1 = scriptRadians(c.a.lon), lat1 = scriptRadians(c.a.lat);
    const double lon2 = scriptRadians(c.b.lon), lat2 = scriptRadians(c.b.lat);
    const GeodesicOffset g = GeodesicInverse(lon1, lat1, lon2, lat2);
    ASSERT_EQ(g.outcome, GeodesicOffset::kConverged);
    const Reference r = geodSolve(lon1, lat1, lon2, lat2);
    const double east = r.distance * std::sin(r.azimuth * kPi / 180);
    const double north = r.distance * std::cos(r.azimuth * kPi / 180);
    const double tolerance = floatPrecision(r.distance);
    EXPECT_NEAR(g.distance, r.distance, tolerance);
    EXPECT_NEAR(g.east, east, tolerance);
    EXPECT_NEAR(g.north, north, tolerance);
    // What reaches the script is the float of each.
    EXPECT_NEAR(static_cast<float>(g.east), east, tolerance);
    EXPECT_NEAR(static_cast<float>(g.north), north, tolerance);
  }
}

TEST(Geodesic, MeridiansEquatorAndTheCasesWithNoOffset)
{
  // One meridian: no east, and north negative going south.
  const GeodesicOffset south = GeodesicInverse(0.2, 0.8, 0.2, -0.3);
  EXPECT_NEAR(south.east, 0, floatPrecision(south.distance));
  EXPECT_LT(south.north, 0);
  EXPECT_NEAR(-south.north, south.distance, 1e-9);
  const GeodesicOffset north = GeodesicInverse(-1.1, -0.3, -1.1, 0.8);
  EXPECT_NEAR(north.east, 0, floatPrecision(north.distance));
  EXPECT_NEAR(north.north, south.distance, 1e-6);  // the same arc, reversed
  // The equator: all of it east (or west), none north.
  const GeodesicOffset equator = GeodesicInverse(0, 0, 0.5, 0);
  EXPECT_EQ(equator.outcome, GeodesicOffset::kConverged);
  EXPECT_NEAR(equator.east, 6378137.0 * 0.5, 1e-3);
  EXPECT_NEAR(equator.north, 0, 1e-6);

  const GeodesicOffset same = GeodesicInverse(0.3, -0.4, 0.3, -0.4);
  EXPECT_EQ(same.outcome, GeodesicOffset::kCoincident);
  EXPECT_EQ(same.east, 0);
  EXPECT_EQ(same.north, 0);

  // Nearly antipodal: the iteration does not settle.
  for (const Position& b : {Position{179.7, 0.5}, Position{-179.7, -0.5}}) {
    const GeodesicOffset far = GeodesicInverse(0, 0, scriptRadians(b.lon), scriptRadians(b.lat));
    EXPECT_EQ(far.outcome, GeodesicOffset::kNoConvergence) << b.lon;
    EXPECT_EQ(far.east, 0);
    EXPECT_EQ(far.north, 0);
  }
}

}  // namespace
