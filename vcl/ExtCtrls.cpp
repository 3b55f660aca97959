#include "ExtCtrls.h"

#include "Forms.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  FTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FTimer, &QTimer::timeout, [this]() { Tick(); });
  UpdateTimer();
}

TTimer::~TTimer() { FTimer.stop(); }

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  UpdateTimer();
}

void TTimer::SetInterval(unsigned Value) {
  if (Value == FInterval) return;
  FInterval = Value;
  UpdateTimer();
}

void TTimer::SetOnTimer(std::function<void(TObject* Sender)> Handler) {
  OnTimer = std::move(Handler);
  UpdateTimer();
}

void TTimer::UpdateTimer() {
  FTimer.stop();
  // Like the platform's timer, it runs only with an interval, a handler and
  // the enabled switch on; each change starts a fresh period.
  if (FEnabled && FInterval != 0 && OnTimer) FTimer.start(static_cast<int>(FInterval));
}

void TTimer::Tick() {
  if (!OnTimer) return;
  try {
    OnTimer(this);
  } catch (...) {
    Application()->HandleException();
  }
}
