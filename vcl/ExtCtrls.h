// The interval timer and the splitter bar.
#pragma once

#include <QTimer>

#include <functional>

#include "Classes.h"
#include "Controls.h"

// Ticks every Interval milliseconds while enabled, in the user-interface
// thread. What OnTimer raises goes to the application's exception display.
class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned Value);
  bool Running() const { return FTimer.isActive(); }

  // The tick handler; the timer runs only while it has one.
  void SetOnTimer(std::function<void(TObject* Sender)> Handler);

  // One tick, as the timer delivers it (tests call it directly).
  void Tick();
  VCL_CLASS_NAME(TTimer)

private:
  void UpdateTimer();

  std::function<void(TObject* Sender)> OnTimer;
  QTimer FTimer;
  bool FEnabled = true;
  unsigned FInterval = 1000;
};

// A bar aligned to the left (or right) edge just after another control on
// that edge; dragging it makes that neighbour wider or narrower, and the
// client-aligned control takes up the rest. Neither gets narrower than
// MinSize pixels.
class TSplitter : public TControl {
public:
  explicit TSplitter(TComponent* AOwner);
  ~TSplitter() override;
  int MinSize = 30;
  // Moves the boundary by Delta pixels (right is positive) as a drag does;
  // answers the distance it really moved.
  int MoveBy(int Delta);
  // Runs after a move changed the layout.
  std::function<void(TObject*)> OnMoved;
  VCL_CLASS_NAME(TSplitter)

private:
  TControl* Neighbour() const;
  TControl* ClientControl() const;
};
