#include "kernel/timer.h"

#include <algorithm>

std::vector<KivoTimer*> TimerList;

KivoTimer::KivoTimer() { TimerList.push_back(this); }

KivoTimer::~KivoTimer()
{
  auto it = std::find(TimerList.begin(), TimerList.end(), this);
  if (it != TimerList.end()) TimerList.erase(it);
}

void TMRallowAll()
{
  for (KivoTimer* t : TimerList) t->SetThrowEvent(true);
}
