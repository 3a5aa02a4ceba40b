// The east/north offset in metres between two positions on the WGS-84
// ellipsoid, by Vincenty's inverse formula.
#pragma once

struct GeodesicOffset {
  enum Outcome { kConverged, kCoincident, kNoConvergence };
  Outcome outcome = kConverged;
  double distance = 0;  // metres along the ellipsoid
  double azimuth = 0;   // forward azimuth at the first point, radians from north
  double east = 0, north = 0;
};

// Longitudes and latitudes in radians. Coincident points, and points so
// nearly antipodal that the iteration does not settle in 100 steps, give
// an offset of (0, 0) with their outcome.
GeodesicOffset GeodesicInverse(double lon1, double lat1, double lon2, double lat2);
