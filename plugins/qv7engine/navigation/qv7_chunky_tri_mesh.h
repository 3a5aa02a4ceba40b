// A flat tree of triangle chunks over x and z: leaves hold consecutive runs
// of the reordered triangle array, so tile rasterisation and ray casts touch
// only the chunks their rectangle or segment crosses.
#pragma once

struct rcChunkyTriMeshNode {
  float bmin[2];
  float bmax[2];
  int i;  // >= 0: a leaf's first triangle; < 0: minus the subtree's node count
  int n;
};

struct rcChunkyTriMesh {
  rcChunkyTriMesh() = default;
  ~rcChunkyTriMesh()
  {
    delete[] nodes;
    delete[] tris;
  }
  rcChunkyTriMesh(const rcChunkyTriMesh&) = delete;
  rcChunkyTriMesh& operator=(const rcChunkyTriMesh&) = delete;

  rcChunkyTriMeshNode* nodes = nullptr;
  int nnodes = 0;
  int* tris = nullptr;
  int ntris = 0;
  int maxTrisPerChunk = 0;
  int roomForNodes = 0;
};

bool rcCreateChunkyTriMesh(const float* verts, const int* tris, int ntris, int trisPerChunk, rcChunkyTriMesh* cm);
int rcGetChunksOverlappingRect(const rcChunkyTriMesh* cm, float bmin[2], float bmax[2], int* ids, int maxIds);
int rcGetChunksOverlappingSegment(const rcChunkyTriMesh* cm, float p[2], float q[2], int* ids, int maxIds);
bool isectSegAABB(const float* sp, const float* sq, const float* amin, const float* amax, float& tmin, float& tmax);
