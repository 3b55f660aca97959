// The interval timer.
#pragma once

#include <QTimer>

#include <functional>

#include "Classes.h"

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
