// The timer pool: any number of periodic triggers driven by one platform
// timer, addressed by integer handles.
//
// Ownership: the pool owns its triggers and its TTimer as components; callers
// never hold a trigger, they keep its handle. Destroying the pool destroys
// both and runs no callback.
//
// Times: intervals are milliseconds; tick counts are GetTickCount values
// (milliseconds, 32 bits, wrapping) and are compared by signed difference.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Classes.h"

class TTimer;
class TMPTimerPool;

// A firing trigger, and the pool's per-tick event (Handle -1, both counts 0).
// IntervalTicks: ms since the trigger last fired (or was created);
// ElapsedTicks: ms since it was created.
using TMPTriggerEvent = std::function<void(TObject* Sender, int Handle, int IntervalTicks, int ElapsedTicks)>;
// A trigger going away other than with its pool.
using TTriggerReleaseEvent = std::function<void(TObject* Sender, int Handle, int ElapsedTicks)>;
// Consulted before a trigger's enabled state changes; clearing Allow vetoes.
using TTriggerEnablingEvent = std::function<void(TObject* Sender, int Handle, bool Enable, bool& Allow)>;

// Triggers run their callbacks inside a guard: EAbort is dropped, any other
// Exception goes to Application()->ShowException, and the trigger carries on
// as if the callback had returned. Exceptions outside the Exception hierarchy
// propagate (except from the destructor, which cannot let them out).
class TTrigger : public TComponent {
public:
  static constexpr int kMinIntervalMs = 55;
  // The floor of a fine interval (SetFineInterval): animation frames that
  // ask for 20 ms get 20 ms.
  static constexpr int kMinFineIntervalMs = 10;
  // A trigger fires on the first tick no more than this before it is due
  // (less on a timer faster than twice this: see CheckTrigger).
  static constexpr int kEarlyFireMs = 23;

  // Joins Pool with the handle Pool->NewHandle() gave before the trigger was
  // in the pool; disabled, repeat count 0, both ticks at "now".
  explicit TTrigger(TMPTimerPool* Pool);
  // Calls OnRelease (unless the pool is being destroyed), then leaves the
  // pool while still whole, so the pool's Notification sees a TTrigger.
  ~TTrigger() override;

  bool Enabled() const { return FEnabled; }
  int Handle() const { return FHandle; }
  int Interval() const { return FInterval; }  // ms
  int RepeatCount() const { return FRepeatCount; }
  uint32_t LastTick() const { return FLastTick; }
  uint32_t StartTick() const { return FStartTick; }

  // Changes the state when it differs and OnEnabling allows it; does not
  // touch the pool's timer (the pool's SetTriggerEnabled does).
  void SetEnabled(bool Value);
  // Below kMinIntervalMs the floor is stored.
  void SetInterval(int IntervalMs);
  // The same with the floor kMinFineIntervalMs, for triggers that must keep
  // a shorter pace.
  void SetFineInterval(int IntervalMs);
  // Firings left before the trigger switches itself off; -1 is unlimited.
  // Setting 0 switches the trigger off at once and stores -1.
  void SetRepeatCount(int Value);

  void SetOnTrigger(TMPTriggerEvent Event) { FOnTrigger = std::move(Event); }
  void SetOnRelease(TTriggerReleaseEvent Event) { FOnRelease = std::move(Event); }
  void SetOnEnabling(TTriggerEnablingEvent Event) { FOnEnabling = std::move(Event); }

  // Fires when at least Interval - EarlyMs have passed since LastTick. The
  // pool passes kEarlyFireMs, or half its timer's interval when that is
  // less, so that a trigger beside a faster one is not fired a whole tick
  // early.
  void CheckTrigger(uint32_t Now, int EarlyMs = kEarlyFireMs);
  // Calls OnTrigger, records Now as LastTick and counts down the repeats;
  // the last repeat switches the trigger off with a count of -1. A callback
  // may destroy its own trigger: Fire then stops touching it.
  void Fire(uint32_t Now);
  VCL_CLASS_NAME(TTrigger)

private:
  TTrigger(TMPTimerPool* Pool, int Handle);
  bool AllowEnabling(bool Value);
  // Runs Call inside the callback guard; answers false when the trigger was
  // destroyed by it.
  template <class F>
  bool Guarded(F&& Call);

  bool FEnabled = false;
  int FHandle;
  int FInterval = kMinIntervalMs;
  int FRepeatCount = 0;
  uint32_t FLastTick;
  uint32_t FStartTick;
  TMPTriggerEvent FOnTrigger;
  TTriggerReleaseEvent FOnRelease;
  TTriggerEnablingEvent FOnEnabling;
  // Cleared by the destructor; callers of callbacks keep a copy to learn
  // whether the callback destroyed the trigger.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
  bool FDestroyingTrigger = false;

  friend class TMPTimerPool;
};

// Runs one TTimer at the shortest interval of the enabled triggers (at least
// 55 ms, unless a trigger has a fine interval), exists only while some
// trigger is enabled, and restarts the timer
// only when that interval changes. Everything runs in the UI thread; callbacks
// may call back into the pool during a tick.
class TMPTimerPool : public TComponent {
public:
  // A walk's test: answering false stops the walk at that trigger.
  using TTriggerTest = bool (*)(TTrigger* Trigger, void* Data);

  explicit TMPTimerPool(TComponent* AOwner = nullptr);
  // Destroys triggers and timer without any callback.
  ~TMPTimerPool() override;

  // The enabled state a new trigger receives (default true).
  bool DefEnabled() const { return FDefEnabled; }
  void SetDefEnabled(bool Value) { FDefEnabled = Value; }
  // Called once per tick after the triggers, unguarded.
  void SetOnAllTriggers(TMPTriggerEvent Event) { FOnAllTriggers = std::move(Event); }

  // AddCountedTrigger(IntervalMs, -1, Event).
  int AddTrigger(int IntervalMs, TMPTriggerEvent Event);
  // Returns the new trigger's handle; if setting it up fails, the trigger is
  // destroyed and the exception propagates.
  int AddCountedTrigger(int IntervalMs, int Count, TMPTriggerEvent Event);
  // The functions below raise EListError "Invalid trigger handle %d" for a
  // handle that no trigger carries; nothing changes then.
  void RemoveTrigger(int Handle);
  void SetTriggerEnabled(int Handle, bool Enabled);
  void SetTriggerInterval(int Handle, int IntervalMs);
  void SetTriggerFineInterval(int Handle, int IntervalMs);
  TTrigger* GetTrigger(int Handle);

  int TriggerCount();
  int EnabledTriggerCount();
  // Walk the triggers in order of adding (the second skips disabled ones),
  // returning the first trigger Test answers false for, or nullptr. Test
  // should not change the pool; if it does, the walk stays in bounds but
  // may skip triggers.
  TTrigger* ForEachTrigger(TTriggerTest Test, void* Data);
  TTrigger* ForEachEnabledTrigger(TTriggerTest Test, void* Data);

  // Starts, keeps, restarts (a new TTimer) or stops the timer to match the
  // enabled triggers. A running timer whose interval is already right keeps
  // its phase.
  void UpdateTimer();
  // The running timer, or nullptr; owned by the pool.
  TTimer* Timer() const { return FTimer; }

  // The lowest handle no trigger carries.
  virtual int NewHandle();
  // One tick: reads the clock once, checks every trigger that was in the pool
  // when the tick began, then calls OnAllTriggers. A trigger removed during
  // the tick is skipped without being touched; one added during the tick
  // waits for the next. When a trigger switched itself off (repeat count run
  // out), the timer is brought in line at the end of the tick.
  virtual void TimerTick();
  VCL_CLASS_NAME(TMPTimerPool)

protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

private:
  void DiscardTimer();
  void OnTimerEvent(TObject* Sender);
  void DeleteRetiredTimers(TObject* Keep);

  bool FDefEnabled = true;
  TTimer* FTimer = nullptr;
  TMPTriggerEvent FOnAllTriggers;

  // Ticks in progress (more than one when a callback runs a modal loop). A
  // timer discarded during a tick may be the one delivering it, so it is
  // stopped and kept until no tick is running.
  int FTickDepth = 0;
  std::vector<TTimer*> FRetiredTimers;
  // The trigger lists of the ticks in progress; a trigger that leaves the
  // pool is blanked out of them so the walk never touches it.
  std::vector<std::vector<TTrigger*>*> FTickWalks;
  // Cleared by the destructor, so a tick whose callback destroyed the pool
  // stops at once.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
