// Periodic timers whose callbacks run on the VM thread at most once a frame.
#pragma once
#include <vector>

class KivoTimer {
 public:
  KivoTimer();
  ~KivoTimer();
  KivoTimer(const KivoTimer&) = delete;
  KivoTimer& operator=(const KivoTimer&) = delete;
  bool GetThrowEvent() const { return throwEvent_; }
  void SetThrowEvent(bool flag) { throwEvent_ = flag; }

 private:
  bool throwEvent_ = true;  // raised when made
};

// The live timers in creation order; touched on the VM thread only.
extern std::vector<KivoTimer*> TimerList;

// Raises the throw-event flag of every live timer, in list order.
void TMRallowAll();
