// The timer pool on a fake clock: the test moves the clock and delivers the
// ticks itself, through the pool's own TTimer wherever one runs.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

#include <memory>
#include <stdexcept>

#include "ExtCtrls.h"
#include "MPTimer.h"
#include "TestUtil.h"
#include "Windows.h"

namespace {

struct Firing {
  int Handle;
  int IntervalTicks;
  int ElapsedTicks;
  int Tick;  // which delivered tick, counted from 1
};

class MPTimerTest : public ::testing::Test {
protected:
  MPTimerTest() {
    SetTickCountSource([this] { return Now; });
  }
  ~MPTimerTest() override {
    Pool.reset();  // its triggers read the clock while they go
    SetTickCountSource(nullptr);
  }

  TMPTriggerEvent Record() {
    return [this](TObject* Sender, int Handle, int IntervalTicks, int ElapsedTicks) {
      EXPECT_EQ(Sender, Pool.get());
      Fired.push_back({Handle, IntervalTicks, ElapsedTicks, TickNumber});
    };
  }

  // Moves the clock on and delivers one tick the way the platform timer does.
  void TickAfter(uint32_t Ms) {
    Now += Ms;
    ++TickNumber;
    ASSERT_NE(Pool->Timer(), nullptr) << "no timer runs at tick " << TickNumber;
    Pool->Timer()->Tick();
  }

  std::vector<int> TicksFiredBy(int Handle) const {
    std::vector<int> ticks;
    for (const Firing& f : Fired)
      if (f.Handle == Handle) ticks.push_back(f.Tick);
    return ticks;
  }

  unsigned TimerIntervalMs() const { return Pool->Timer() != nullptr ? Pool->Timer()->Interval() : 0; }

  uint32_t Now = 1000;
  int TickNumber = 0;
  std::vector<Firing> Fired;
  RecordingDialogHost Dialogs;
  std::unique_ptr<TMPTimerPool> Pool = std::make_unique<TMPTimerPool>();
};

std::string MessageOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EListError& e) {
    return e.Message();
  }
  return "(no EListError)";
}

}  // namespace

TEST_F(MPTimerTest, NewTriggerTakesFloorIntervalAndStartsTimer) {
  int h = Pool->AddTrigger(10, Record());
  TTrigger* t = Pool->GetTrigger(h);
  EXPECT_EQ(t->Interval(), 55);
  EXPECT_TRUE(t->Enabled());
  EXPECT_EQ(t->RepeatCount(), -1);
  EXPECT_EQ(t->StartTick(), 1000u);
  EXPECT_EQ(t->LastTick(), 1000u);
  ASSERT_NE(Pool->Timer(), nullptr);
  EXPECT_EQ(TimerIntervalMs(), 55u);
  EXPECT_TRUE(Pool->Timer()->Running());
  // The timer is a component of the pool, but never counted as a trigger.
  EXPECT_EQ(Pool->ComponentCount(), 2);
  EXPECT_EQ(Pool->TriggerCount(), 1);
  EXPECT_EQ(Pool->EnabledTriggerCount(), 1);
}

TEST_F(MPTimerTest, FineIntervalsGoBelowTheFloorAndOthersKeepTheirPace) {
  int fine = Pool->AddTrigger(100, Record());
  Pool->SetTriggerFineInterval(fine, 5);
  EXPECT_EQ(Pool->GetTrigger(fine)->Interval(), TTrigger::kMinFineIntervalMs);
  Pool->SetTriggerFineInterval(fine, 20);
  EXPECT_EQ(TimerIntervalMs(), 20u);
  // A trigger with the usual floor beside it fires about every 55 ms, not
  // a whole 20 ms tick early: at 60, 120 and 180 ms.
  int usual = Pool->AddTrigger(10, Record());
  EXPECT_EQ(Pool->GetTrigger(usual)->Interval(), 55);
  for (int i = 0; i < 10; ++i) TickAfter(20);
  EXPECT_EQ(TicksFiredBy(fine), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(TicksFiredBy(usual), (std::vector<int>{3, 6, 9}));
  // Without the fine trigger the timer goes back to the floor.
  Pool->RemoveTrigger(fine);
  EXPECT_EQ(TimerIntervalMs(), 55u);
}

TEST_F(MPTimerTest, HandlesAreLowestFreeAndReused) {
  EXPECT_EQ(Pool->AddTrigger(100, Record()), 0);
  EXPECT_EQ(Pool->AddTrigger(100, Record()), 1);
  EXPECT_EQ(Pool->AddTrigger(100, Record()), 2);
  Pool->RemoveTrigger(1);
  EXPECT_EQ(Pool->TriggerCount(), 2);
  EXPECT_EQ(Pool->AddTrigger(100, Record()), 1);
  EXPECT_EQ(Pool->AddTrigger(100, Record()), 3);
  Pool->RemoveTrigger(0);
  Pool->RemoveTrigger(3);
  EXPECT_EQ(Pool->AddTrigger(100, Record()), 0);
}

TEST_F(MPTimerTest, UnknownHandlesRaiseListErrorAndChangeNothing) {
  int h = Pool->AddTrigger(100, Record());
  int gone = Pool->AddTrigger(100, Record());
  Pool->RemoveTrigger(gone);
  TTimer* timer = Pool->Timer();

  EXPECT_EQ(MessageOf([&] { Pool->RemoveTrigger(-1); }), "Invalid trigger handle -1");
  EXPECT_EQ(MessageOf([&] { Pool->SetTriggerEnabled(gone, false); }), "Invalid trigger handle 1");
  EXPECT_EQ(MessageOf([&] { Pool->SetTriggerInterval(7, 300); }), "Invalid trigger handle 7");
  EXPECT_EQ(MessageOf([&] { Pool->GetTrigger(gone); }), "Invalid trigger handle 1");
  EXPECT_EQ(Pool->TriggerCount(), 1);
  EXPECT_TRUE(Pool->GetTrigger(h)->Enabled());
  EXPECT_EQ(Pool->Timer(), timer);
}

TEST_F(MPTimerTest, WalksSkipTimerAndStopAtFirstRefusal) {
  Pool->SetDefEnabled(false);
  int a = Pool->AddTrigger(100, Record());
  int b = Pool->AddTrigger(200, Record());
  int c = Pool->AddTrigger(300, Record());
  Pool->SetTriggerEnabled(a, true);
  Pool->SetTriggerEnabled(c, true);
  ASSERT_NE(Pool->Timer(), nullptr);

  auto collect = [](TTrigger* t, void* data) {
    static_cast<std::vector<int>*>(data)->push_back(t->Handle());
    return true;
  };
  std::vector<int> all, enabled;
  EXPECT_EQ(Pool->ForEachTrigger(collect, &all), nullptr);
  EXPECT_EQ(Pool->ForEachEnabledTrigger(collect, &enabled), nullptr);
  EXPECT_EQ(all, (std::vector<int>{a, b, c}));
  EXPECT_EQ(enabled, (std::vector<int>{a, c}));

  auto below250 = [](TTrigger* t, void* data) { return t->Interval() < *static_cast<int*>(data); };
  int limitMs = 250;
  EXPECT_EQ(Pool->ForEachTrigger(below250, &limitMs), Pool->GetTrigger(c));
  limitMs = 150;
  EXPECT_EQ(Pool->ForEachTrigger(below250, &limitMs), Pool->GetTrigger(b));
  EXPECT_EQ(Pool->ForEachEnabledTrigger(below250, &limitMs), Pool->GetTrigger(c));
}

TEST_F(MPTimerTest, SlowTriggerFiresOnEveryThirdTickOfFastTimer) {
  int fast = Pool->AddTrigger(100, Record());
  int slow = Pool->AddTrigger(250, Record());
  EXPECT_EQ(TimerIntervalMs(), 100u);
  for (int i = 0; i < 9; ++i) TickAfter(100);

  EXPECT_EQ(TicksFiredBy(fast), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(TicksFiredBy(slow), (std::vector<int>{3, 6, 9}));
  for (const Firing& f : Fired) {
    EXPECT_EQ(f.IntervalTicks, f.Handle == fast ? 100 : 300) << "tick " << f.Tick;
    EXPECT_EQ(f.ElapsedTicks, 100 * f.Tick);
  }
}

TEST_F(MPTimerTest, FiresWithinEarlyToleranceOnly) {
  // Ticks come early or late against a 100 ms trigger: 23 ms early still
  // counts, 24 ms early waits for the next tick.
  int h = Pool->AddTrigger(100, Record());
  TickAfter(77);
  TickAfter(76);  // 76 ms since the last firing: not yet
  TickAfter(24);  // 100 ms
  EXPECT_EQ(TicksFiredBy(h), (std::vector<int>{1, 3}));
  EXPECT_EQ(Fired[0].IntervalTicks, 77);
  EXPECT_EQ(Fired[1].IntervalTicks, 100);
}

TEST_F(MPTimerTest, TimerExistsOnlyWhileSomeTriggerIsEnabled) {
  Pool->SetDefEnabled(false);
  int calls = 0;
  Pool->SetOnAllTriggers([&](TObject*, int, int, int) { ++calls; });
  int a = Pool->AddTrigger(300, Record());
  int b = Pool->AddTrigger(150, Record());
  EXPECT_FALSE(Pool->GetTrigger(a)->Enabled());
  EXPECT_EQ(Pool->Timer(), nullptr);
  EXPECT_EQ(Pool->ComponentCount(), 2);

  Pool->SetTriggerEnabled(a, true);
  EXPECT_EQ(TimerIntervalMs(), 300u);
  Pool->SetTriggerEnabled(b, true);
  EXPECT_EQ(TimerIntervalMs(), 150u);
  Pool->SetTriggerEnabled(b, false);
  EXPECT_EQ(TimerIntervalMs(), 300u);
  Pool->SetTriggerEnabled(a, false);
  EXPECT_EQ(Pool->Timer(), nullptr);
  EXPECT_EQ(Pool->ComponentCount(), 2);  // the discarded timers are gone
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(Fired.empty());
}

TEST_F(MPTimerTest, LongIdleTriggerFiresAtFirstTickAfterEnabling) {
  Pool->SetDefEnabled(false);
  int h = Pool->AddTrigger(100, Record());
  Now += 60000;
  Pool->SetTriggerEnabled(h, true);
  TickAfter(100);
  ASSERT_EQ(Fired.size(), 1u);
  EXPECT_EQ(Fired[0].IntervalTicks, 60100);
  EXPECT_EQ(Fired[0].ElapsedTicks, 60100);
}

TEST_F(MPTimerTest, TimerIsKeptWhileShortestIntervalStaysAndReplacedWhenItChanges) {
  int a = Pool->AddTrigger(100, Record());
  int b = Pool->AddTrigger(200, Record());
  // A freed timer's address may come back for its successor: mark the object.
  ASSERT_NE(Pool->Timer(), nullptr);
  Pool->Timer()->Name = "first";
  auto sameTimer = [&] { return Pool->Timer() != nullptr && Pool->Timer()->Name == "first"; };

  Pool->SetTriggerInterval(b, 100);  // the shortest is still 100
  Pool->SetTriggerInterval(a, 300);  // b keeps it at 100
  Pool->SetTriggerEnabled(a, true);  // already on
  EXPECT_TRUE(sameTimer());
  EXPECT_EQ(TimerIntervalMs(), 100u);
  EXPECT_TRUE(Pool->Timer()->Running());

  Pool->SetTriggerInterval(b, 20);
  EXPECT_FALSE(sameTimer());
  EXPECT_EQ(TimerIntervalMs(), 55u);
  EXPECT_TRUE(Pool->Timer()->Running());
  EXPECT_EQ(Pool->ComponentCount(), 3);  // two triggers and the new timer only

  Pool->RemoveTrigger(b);
  EXPECT_EQ(TimerIntervalMs(), 300u);
  Pool->RemoveTrigger(a);
  EXPECT_EQ(Pool->Timer(), nullptr);
  EXPECT_EQ(Pool->ComponentCount(), 0);
}

TEST_F(MPTimerTest, RepeatCountSwitchesTriggerOffAfterItsFirings) {
  struct Case {
    int Count;
    int WantFirings;
  };
  for (Case c : {Case{3, 3}, Case{1, 1}, Case{0, 1}}) {
    SCOPED_TRACE(c.Count);
    Fired.clear();
    TickNumber = 0;
    int h = Pool->AddCountedTrigger(100, c.Count, Record());
    EXPECT_TRUE(Pool->GetTrigger(h)->Enabled());
    // Ticks come while the timer runs; it stops with the last firing.
    for (int i = 0; i < 10 && Pool->Timer() != nullptr; ++i) TickAfter(100);

    EXPECT_EQ(static_cast<int>(Fired.size()), c.WantFirings);
    EXPECT_EQ(TickNumber, c.WantFirings);
    TTrigger* t = Pool->GetTrigger(h);
    EXPECT_FALSE(t->Enabled());
    EXPECT_EQ(t->RepeatCount(), -1);
    Now += 500;
    Pool->TimerTick();
    EXPECT_EQ(static_cast<int>(Fired.size()), c.WantFirings);
    Pool->RemoveTrigger(h);
  }
}

TEST_F(MPTimerTest, CallbackChangingItsOwnIntervalRestartsTimerSafely) {
  // Like an animation whose frames alternate between 100 and 200 ms: every
  // firing replaces the timer that is delivering the tick.
  int h = -1;
  int firings = 0;
  h = Pool->AddTrigger(100, [&](TObject*, int, int, int) {
    ++firings;
    Pool->SetTriggerInterval(h, firings % 2 == 1 ? 200 : 100);
  });
  unsigned wantMs = 100;
  for (int i = 0; i < 20; ++i) {
    TickAfter(wantMs);
    wantMs = wantMs == 100 ? 200 : 100;
    ASSERT_EQ(TimerIntervalMs(), wantMs);
    // The replaced timer waits until it no longer delivers a tick: never more
    // than one of them is left over.
    ASSERT_LE(Pool->ComponentCount(), 3);
  }
  EXPECT_EQ(firings, 20);
  Pool->SetTriggerEnabled(h, false);
  EXPECT_EQ(Pool->ComponentCount(), 1);
}

TEST_F(MPTimerTest, TriggersRemovedDuringTickAreSkippedAndAddedOnesWait) {
  std::vector<int> order;
  int a = -1, b = -1, c = -1, d = -1, added = -1;
  auto note = [&](int* handle) {
    return [&order, handle](TObject*, int Handle, int, int) {
      EXPECT_EQ(Handle, *handle);
      order.push_back(Handle);
    };
  };
  a = Pool->AddTrigger(100, [&](TObject*, int Handle, int, int) {
    order.push_back(Handle);
    Pool->RemoveTrigger(b);  // later in this tick's walk
    added = Pool->AddTrigger(100, note(&added));
  });
  b = Pool->AddTrigger(100, note(&b));
  // Removes itself; with a repeat count of 1 the firing would go on to switch
  // the trigger off, which must not touch the destroyed object.
  c = Pool->AddCountedTrigger(100, 1, [&](TObject*, int Handle, int, int) {
    order.push_back(Handle);
    Pool->RemoveTrigger(Handle);
  });
  d = Pool->AddTrigger(100, note(&d));

  TickAfter(100);
  EXPECT_EQ(order, (std::vector<int>{a, c, d}));
  EXPECT_EQ(Pool->TriggerCount(), 3);
  EXPECT_EQ(added, b);  // the lowest free handle
  EXPECT_EQ(MessageOf([&] { Pool->GetTrigger(c); }), Format("Invalid trigger handle %d", {c}));

  order.clear();
  Pool->RemoveTrigger(a);
  TickAfter(100);
  EXPECT_EQ(order, (std::vector<int>{d, added}));
}

TEST_F(MPTimerTest, RaisingCallbacksAreGuardedAndTickGoesOn) {
  struct Case {
    const char* Name;
    std::function<void()> Raise;
    std::vector<std::string> WantErrors;
  };
  const std::vector<Case> cases = {
      {"silent abort", [] { throw EAbort(); }, {}},
      {"platform error", [] { throw EListError("Bad frame"); }, {"Bad frame"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Pool = std::make_unique<TMPTimerPool>();
    Fired.clear();
    Dialogs.Errors.clear();
    TickNumber = 0;
    int bad = Pool->AddCountedTrigger(100, 2, [&](TObject*, int, int, int) { c.Raise(); });
    int good = Pool->AddTrigger(100, Record());
    TickAfter(100);
    EXPECT_EQ(Dialogs.Errors, c.WantErrors);
    EXPECT_EQ(TicksFiredBy(good), (std::vector<int>{1}));
    // The raising trigger went on as if its callback had returned.
    EXPECT_EQ(Pool->GetTrigger(bad)->LastTick(), Now);
    EXPECT_EQ(Pool->GetTrigger(bad)->RepeatCount(), 1);
  }
}

TEST_F(MPTimerTest, ForeignExceptionLeavesTickToTimerDispatch) {
  // Only the platform's exceptions are the guard's business; anything else
  // ends the tick and reaches the timer's own exception handling.
  Pool->AddTrigger(100, [](TObject*, int, int, int) { throw std::runtime_error("low level"); });
  int after = Pool->AddTrigger(100, Record());
  TickAfter(100);
  EXPECT_EQ(Dialogs.Errors, (std::vector<std::string>{"low level"}));
  EXPECT_TRUE(TicksFiredBy(after).empty());
  TickAfter(100);  // the pool still works
  EXPECT_EQ(Dialogs.Errors.size(), 2u);
}

TEST_F(MPTimerTest, AllTriggersEventFollowsTriggersOncePerTick) {
  std::vector<std::string> calls;
  Pool->SetOnAllTriggers([&](TObject* Sender, int Handle, int IntervalTicks, int ElapsedTicks) {
    EXPECT_EQ(Sender, Pool.get());
    calls.push_back(Format("all %d %d %d", {Handle, IntervalTicks, ElapsedTicks}));
  });
  Pool->AddTrigger(100, [&](TObject*, int Handle, int, int) { calls.push_back(Format("trigger %d", {Handle})); });
  TickAfter(60);  // too early for the trigger
  TickAfter(60);
  EXPECT_EQ(calls, (std::vector<std::string>{"all -1 0 0", "trigger 0", "all -1 0 0"}));
}

TEST_F(MPTimerTest, TickCountWrapsWhileTriggerWaits) {
  Now = 0xFFFFFFC0u;  // 64 ms before the count wraps
  int h = Pool->AddTrigger(200, Record());
  TickAfter(150);  // past the wrap, not due yet
  TickAfter(100);  // 250 ms after creation
  TickAfter(100);
  TickAfter(100);
  EXPECT_LT(Now, 1000u);
  ASSERT_EQ(TicksFiredBy(h), (std::vector<int>{2, 4}));
  EXPECT_EQ(Fired[0].IntervalTicks, 250);
  EXPECT_EQ(Fired[1].IntervalTicks, 200);
  EXPECT_EQ(Fired[1].ElapsedTicks, 450);
}

TEST_F(MPTimerTest, ReleaseAndEnablingCallbacks) {
  std::vector<std::string> log;
  int h = Pool->AddTrigger(100, Record());
  TTrigger* t = Pool->GetTrigger(h);
  t->SetOnEnabling([&](TObject* Sender, int Handle, bool Enable, bool& Allow) {
    EXPECT_EQ(Sender, Pool.get());
    log.push_back(Format("enabling %d %d", {Handle, Enable ? 1 : 0}));
    Allow = false;
  });
  t->SetOnRelease([&](TObject* Sender, int Handle, int ElapsedTicks) {
    EXPECT_EQ(Sender, Pool.get());
    log.push_back(Format("release %d %d", {Handle, ElapsedTicks}));
    // Asking again for the removal under way must not destroy it twice.
    Pool->RemoveTrigger(Handle);
    EXPECT_EQ(Pool->Timer()->Interval(), 100u);  // still counted until it has gone
  });

  Pool->SetTriggerEnabled(h, false);  // vetoed
  EXPECT_TRUE(t->Enabled());
  Pool->SetTriggerEnabled(h, true);  // no change: no question asked
  Now += 42;
  Pool->RemoveTrigger(h);
  EXPECT_EQ(log, (std::vector<std::string>{"enabling 0 0", "release 0 42"}));
  EXPECT_EQ(Pool->TriggerCount(), 0);
  EXPECT_EQ(Pool->Timer(), nullptr);
}

TEST_F(MPTimerTest, DestroyingPoolRunsNoCallbacks) {
  int calls = 0;
  auto count = [&](auto...) { ++calls; };
  for (int i = 0; i < 3; ++i) {
    TTrigger* t = Pool->GetTrigger(Pool->AddTrigger(100, count));
    t->SetOnRelease([&](TObject*, int, int) { ++calls; });
    t->SetOnEnabling([&](TObject*, int, bool, bool&) { ++calls; });
  }
  Pool.reset();
  EXPECT_EQ(calls, 0);
}

TEST_F(MPTimerTest, CallbackMayDestroyThePool) {
  // The last user of the pool may let it go from inside a tick; the tick then
  // stops touching it.
  int later = 0;
  Pool->AddTrigger(100, [&](TObject*, int, int, int) { Pool.reset(); });
  Pool->AddTrigger(100, [&](TObject*, int, int, int) { ++later; });
  TickAfter(100);
  EXPECT_EQ(Pool, nullptr);
  EXPECT_EQ(later, 0);
}

// The real timer, in a real event loop: ticks arrive near the interval.
TEST(MPTimerPool, RealTimerDeliversTicksAtAboutTheInterval) {
  TMPTimerPool pool;
  int firings = 0;
  pool.AddTrigger(55, [&](TObject*, int, int, int) { ++firings; });
  QEventLoop loop;
  QTimer::singleShot(600, &loop, &QEventLoop::quit);
  loop.exec();
  EXPECT_GE(firings, 3);
  EXPECT_LE(firings, 30);
}
