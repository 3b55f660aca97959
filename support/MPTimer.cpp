#include "MPTimer.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "ExtCtrls.h"
#include "Application.h"
#include "Windows.h"

namespace {

// Tick counts wrap at 32 bits: the signed difference stays right across the
// wrap as long as the two counts lie less than 2^31 ms (24.8 days) apart.
int TickDiff(uint32_t Later, uint32_t Earlier) { return static_cast<int32_t>(Later - Earlier); }

bool HandleDiffers(TTrigger* Trigger, void* Data) { return Trigger->Handle() != *static_cast<int*>(Data); }

bool CountTrigger(TTrigger*, void* Data) {
  ++*static_cast<int*>(Data);
  return true;
}

bool TakeShorterInterval(TTrigger* Trigger, void* Data) {
  int& shortestMs = *static_cast<int*>(Data);
  shortestMs = std::min(shortestMs, Trigger->Interval());
  return true;
}

bool CollectTrigger(TTrigger* Trigger, void* Data) {
  static_cast<std::vector<TTrigger*>*>(Data)->push_back(Trigger);
  return true;
}

}  // namespace

// ---- TTrigger ----

TTrigger::TTrigger(TMPTimerPool* Pool) : TTrigger(Pool, Pool != nullptr ? Pool->NewHandle() : 0) {}

TTrigger::TTrigger(TMPTimerPool* Pool, int Handle)
    : TComponent(Pool), FHandle(Handle), FLastTick(GetTickCount()), FStartTick(FLastTick) {}

TTrigger::~TTrigger() {
  FDestroyingTrigger = true;
  TComponent* pool = Owner();
  // A pool being destroyed has already let go of its triggers (Owner() is
  // nil then): no callback runs during its destruction.
  if (pool != nullptr && !pool->IsDestroying() && FOnRelease) {
    TTriggerReleaseEvent event = FOnRelease;
    // Nothing may leave a destructor, so what the guard would let through is
    // shown (or dropped) here instead.
    try {
      event(pool, FHandle, TickDiff(GetTickCount(), FStartTick));
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      Application()->ShowException(e);
    } catch (...) {
    }
  }
  *FAlive = false;
  RemoveFromOwner();
}

template <class F>
bool TTrigger::Guarded(F&& Call) {
  std::shared_ptr<bool> alive = FAlive;
  try {
    Call();
  } catch (const EAbort&) {
  } catch (const Exception& e) {
    Application()->ShowException(e);
  }
  return *alive;
}

bool TTrigger::AllowEnabling(bool Value) {
  bool allow = true;
  if (FOnEnabling) {
    // A copy: the callback may destroy this trigger, and with it FOnEnabling.
    TTriggerEnablingEvent event = FOnEnabling;
    if (!Guarded([&] { event(Owner(), FHandle, Value, allow); })) return false;
  }
  return allow;
}

void TTrigger::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  // AllowEnabling answers false also when the veto callback destroyed us.
  if (AllowEnabling(Value)) FEnabled = Value;
}

void TTrigger::SetInterval(int IntervalMs) { FInterval = std::max(IntervalMs, kMinIntervalMs); }

void TTrigger::SetFineInterval(int IntervalMs) { FInterval = std::max(IntervalMs, kMinFineIntervalMs); }

void TTrigger::SetRepeatCount(int Value) {
  if (Value == FRepeatCount) return;
  if (Value == 0) {
    std::shared_ptr<bool> alive = FAlive;
    SetEnabled(false);
    if (!*alive) return;
    Value = -1;
  }
  FRepeatCount = Value;
}

void TTrigger::CheckTrigger(uint32_t Now, int EarlyMs) {
  if (TickDiff(Now, FLastTick) >= FInterval - EarlyMs) Fire(Now);
}

void TTrigger::Fire(uint32_t Now) {
  if (FOnTrigger) {
    TMPTriggerEvent event = FOnTrigger;
    const int intervalTicks = TickDiff(Now, FLastTick);
    const int elapsedTicks = TickDiff(Now, FStartTick);
    if (!Guarded([&] { event(Owner(), FHandle, intervalTicks, elapsedTicks); })) return;
  }
  FLastTick = Now;
  if (FRepeatCount > 0) --FRepeatCount;
  if (FRepeatCount == 0) {
    std::shared_ptr<bool> alive = FAlive;
    SetEnabled(false);
    if (!*alive) return;
    FRepeatCount = -1;
  }
}

// ---- TMPTimerPool ----

TMPTimerPool::TMPTimerPool(TComponent* AOwner) : TComponent(AOwner) {}

TMPTimerPool::~TMPTimerPool() {
  *FAlive = false;
  // Marked first, so that neither our Notification nor the triggers' release
  // callbacks run while the components go.
  Destroying();
  DestroyComponents();
}

int TMPTimerPool::AddTrigger(int IntervalMs, TMPTriggerEvent Event) {
  return AddCountedTrigger(IntervalMs, -1, std::move(Event));
}

int TMPTimerPool::AddCountedTrigger(int IntervalMs, int Count, TMPTriggerEvent Event) {
  auto* trigger = new TTrigger(this);
  // The timer update is inside the guard too: a trigger whose handle never
  // reached the caller could never be removed, and would keep the pool alive.
  try {
    trigger->SetEnabled(FDefEnabled);
    trigger->SetInterval(IntervalMs);
    trigger->SetRepeatCount(Count);
    trigger->SetOnTrigger(std::move(Event));
    UpdateTimer();
  } catch (...) {
    delete trigger;
    throw;
  }
  return trigger->Handle();
}

void TMPTimerPool::RemoveTrigger(int Handle) {
  TTrigger* trigger = GetTrigger(Handle);
  // Its release callback asked for its removal again: it is already going.
  if (trigger->FDestroyingTrigger) return;
  delete trigger;
}

void TMPTimerPool::SetTriggerEnabled(int Handle, bool Enabled) {
  std::shared_ptr<bool> alive = FAlive;
  GetTrigger(Handle)->SetEnabled(Enabled);
  // The veto callback may have freed the pool.
  if (*alive) UpdateTimer();
}

void TMPTimerPool::SetTriggerInterval(int Handle, int IntervalMs) {
  GetTrigger(Handle)->SetInterval(IntervalMs);
  UpdateTimer();
}

void TMPTimerPool::SetTriggerFineInterval(int Handle, int IntervalMs) {
  GetTrigger(Handle)->SetFineInterval(IntervalMs);
  UpdateTimer();
}

TTrigger* TMPTimerPool::GetTrigger(int Handle) {
  if (Handle >= 0) {
    int wanted = Handle;
    if (TTrigger* trigger = ForEachTrigger(HandleDiffers, &wanted)) return trigger;
  }
  throw EListError(Format("Invalid trigger handle %d", {Handle}));
}

int TMPTimerPool::TriggerCount() {
  int count = 0;
  ForEachTrigger(CountTrigger, &count);
  return count;
}

int TMPTimerPool::EnabledTriggerCount() {
  int count = 0;
  ForEachEnabledTrigger(CountTrigger, &count);
  return count;
}

TTrigger* TMPTimerPool::ForEachTrigger(TTriggerTest Test, void* Data) {
  // The bound is re-read each step so that a test changing the pool cannot
  // walk off the end.
  for (int i = 0; i < ComponentCount(); ++i) {
    // The pool's timers are components too, but no triggers.
    auto* trigger = dynamic_cast<TTrigger*>(Components(i));
    if (trigger != nullptr && !Test(trigger, Data)) return trigger;
  }
  return nullptr;
}

TTrigger* TMPTimerPool::ForEachEnabledTrigger(TTriggerTest Test, void* Data) {
  for (int i = 0; i < ComponentCount(); ++i) {
    auto* trigger = dynamic_cast<TTrigger*>(Components(i));
    if (trigger != nullptr && trigger->Enabled() && !Test(trigger, Data)) return trigger;
  }
  return nullptr;
}

void TMPTimerPool::UpdateTimer() {
  if (FTickDepth == 0) DeleteRetiredTimers(nullptr);
  if (EnabledTriggerCount() == 0) {
    DiscardTimer();
    return;
  }
  int intervalMs = INT_MAX;
  ForEachEnabledTrigger(TakeShorterInterval, &intervalMs);
  // Each trigger keeps its own floor (55 ms, or the fine one).
  intervalMs = std::max(intervalMs, TTrigger::kMinFineIntervalMs);
  // Restarting would reset the phase and delay every trigger: keep it.
  if (FTimer != nullptr && FTimer->Interval() == static_cast<unsigned>(intervalMs)) return;

  DiscardTimer();
  auto* timer = new TTimer(this);
  try {
    timer->SetInterval(static_cast<unsigned>(intervalMs));
    timer->SetOnTimer([this](TObject* Sender) { OnTimerEvent(Sender); });
  } catch (...) {
    delete timer;  // never started, so it delivers no tick
    throw;
  }
  FTimer = timer;
}

void TMPTimerPool::DiscardTimer() {
  if (FTimer == nullptr) return;
  TTimer* old = std::exchange(FTimer, nullptr);
  if (FTickDepth > 0) {
    old->SetEnabled(false);
    FRetiredTimers.push_back(old);
  } else {
    delete old;
  }
}

void TMPTimerPool::DeleteRetiredTimers(TObject* Keep) {
  std::vector<TTimer*> retired;
  retired.swap(FRetiredTimers);
  for (TTimer* timer : retired) {
    if (timer == Keep)
      FRetiredTimers.push_back(timer);
    else
      delete timer;
  }
}

void TMPTimerPool::OnTimerEvent(TObject* Sender) {
  // Sender is the timer delivering this tick: it must outlive its own Tick.
  if (FTickDepth == 0) DeleteRetiredTimers(Sender);
  std::shared_ptr<bool> alive = FAlive;
  struct DepthScope {
    TMPTimerPool* Pool;
    std::shared_ptr<bool>& Alive;
    ~DepthScope() {
      if (*Alive) --Pool->FTickDepth;
    }
  } scope{this, alive};
  ++FTickDepth;
  TimerTick();
}

void TMPTimerPool::TimerTick() {
  const uint32_t now = GetTickCount();
  std::shared_ptr<bool> alive = FAlive;
  const int earlyMs =
      FTimer != nullptr ? std::min<int>(TTrigger::kEarlyFireMs, static_cast<int>(FTimer->Interval()) / 2)
                        : TTrigger::kEarlyFireMs;

  std::vector<TTrigger*> walk;
  ForEachTrigger(CollectTrigger, &walk);
  struct WalkScope {
    TMPTimerPool* Pool;
    std::vector<TTrigger*>* Walk;
    std::shared_ptr<bool>& Alive;
    ~WalkScope() {
      if (*Alive) std::erase(Pool->FTickWalks, Walk);
    }
  } scope{this, &walk, alive};
  FTickWalks.push_back(&walk);

  bool switchedOff = false;
  for (size_t i = 0; i < walk.size(); ++i) {
    if (walk[i] == nullptr || !walk[i]->Enabled()) continue;
    walk[i]->CheckTrigger(now, earlyMs);
    if (!*alive) return;  // a callback destroyed the pool
    // Notification blanked the entry if the trigger left the pool meanwhile.
    if (walk[i] != nullptr && !walk[i]->Enabled()) switchedOff = true;
  }
  // A trigger that used up its repeats must not leave the timer ticking for
  // nobody.
  if (switchedOff) UpdateTimer();

  if (FOnAllTriggers) {
    TMPTriggerEvent event = FOnAllTriggers;
    event(this, -1, 0, 0);
  }
}

int TMPTimerPool::NewHandle() {
  int handle = 0;
  while (ForEachTrigger(HandleDiffers, &handle) != nullptr) ++handle;
  return handle;
}

void TMPTimerPool::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || IsDestroying()) return;
  if (auto* trigger = dynamic_cast<TTrigger*>(AComponent)) {
    for (std::vector<TTrigger*>* walk : FTickWalks) std::replace(walk->begin(), walk->end(), trigger, static_cast<TTrigger*>(nullptr));
    // We are inside the trigger's destructor here, which nothing may leave:
    // a timer that cannot be restarted is reported like a failed tick.
    try {
      UpdateTimer();
    } catch (const std::exception& e) {
      Application()->ShowException(e);
    } catch (...) {
    }
  } else {
    if (AComponent == FTimer) FTimer = nullptr;
    std::erase(FRetiredTimers, AComponent);
  }
}
