// A few worker threads shared by the plug-in's pixel loops (blur, stretch,
// mapping, gradient). A job is a number of units, each run once by the
// caller or by a worker; the call returns when every unit is done. The
// workers start on the first large job and sleep between jobs.
#pragma once
#include <cstdint>
#include <functional>

// Work below this many pixels stays on the calling thread: waking the
// workers would cost more than it saves.
constexpr int64_t kD2threadedPixels = 1 << 15;
constexpr int kD2maxParticipants = 16;  // threads of one job, the caller's included

// job(unit, participant) for every unit of 0 ... units - 1. participant is
// 0 on the calling thread and 1 ... D2participants() - 1 on the workers, so
// a job can keep scratch memory per participant. With `shared` false, or
// without workers, the caller runs every unit in order. One job runs at a
// time; a job never starts another.
void D2runUnits(int64_t units, bool shared, const std::function<void(int64_t unit, int participant)>& job);

// The threads a shared job may run on, the caller's included; starts the
// workers on first call (one fewer than the cores, none on a single core).
int D2participants();

// Stops and joins the workers (the plug-in's unload); a later job starts
// them again.
void D2stopWorkers();
