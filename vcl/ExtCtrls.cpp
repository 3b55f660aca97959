/*
 * Wraps a Qt timer as a component that calls a handler on each tick, and adds a splitter bar whose
 * drag resizes the control beside it. The timer is stopped and restarted on every change of its
 * switch, interval or handler. The splitter's widget measures horizontal mouse travel and hands it
 * to TSplitter::MoveBy. MoveBy finds the neighbour and the client-aligned control among the
 * parent's controls, clamps the neighbour's new width and reports back how far the boundary really
 * went.
 */
#include "ExtCtrls.h"

#include <QMouseEvent>

#include <algorithm>

#include "Forms.h"

TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) {
  // A precise timer asks Qt to keep the interval to the millisecond instead of grouping it with
  // other coarse timers.
  FTimer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&FTimer, &QTimer::timeout, [this]() { Tick(); });
  // The handler is still empty here, so the timer stays stopped until SetOnTimer gives it one.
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
  // Stopping first means any change restarts a full period rather than keeping the old countdown.
  FTimer.stop();
  // Like the platform's timer, it runs only with an interval, a handler and
  // the enabled switch on; each change starts a fresh period.
  if (FEnabled && FInterval != 0 && OnTimer) FTimer.start(static_cast<int>(FInterval));
}

void TTimer::Tick() {
  // Tick can be called directly, so a missing handler must be checked here as well as in
  // UpdateTimer.
  if (!OnTimer) return;
  try {
    OnTimer(this);
  } catch (...) {
    // The handler's exception is stopped here so it never unwinds into Qt's event loop.
    Application()->HandleException();
  }
}

// ---- TSplitter ----

namespace {

// Turns a press-drag-release into moves of the boundary.
class SplitterWidget : public QWidget {
public:
  explicit SplitterWidget(TSplitter* owner) : FOwner(owner) { setCursor(Qt::SplitHCursor); }
  // After Detach the widget ignores drags, so mouse events that arrive once the splitter is gone
  // reach nothing.
  void Detach() { FOwner = nullptr; }

protected:
  void mousePressEvent(QMouseEvent* e) override {
    // Screen coordinates are used, so the measure does not depend on where the bar itself sits.
    if (e->button() == Qt::LeftButton) FLastX = e->globalPosition().toPoint().x();
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (FOwner == nullptr || !(e->buttons() & Qt::LeftButton)) return;
    const int x = e->globalPosition().toPoint().x();
    // FLastX advances only by the distance really moved, so travel past a clamp stays pending:
    // last 100, mouse at 130, only 10 moved gives FLastX 110, and the next move measures from 110.
    FLastX += FOwner->MoveBy(x - FLastX);
  }

private:
  TSplitter* FOwner;
  int FLastX = 0;
};

}  // namespace

TSplitter::TSplitter(TComponent* AOwner) : TControl(AOwner, new SplitterWidget(this)) {
  SetBounds(0, 0, 3, 100);
}

TSplitter::~TSplitter() {
  if (auto* w = static_cast<SplitterWidget*>(Widget())) w->Detach();
}

TControl* TSplitter::Neighbour() const {
  if (Parent() == nullptr) return nullptr;
  for (TControl* c : Parent()->Controls()) {
    if (c == this || c->Align() != Align() || !c->Visible()) continue;
    // For a left-aligned bar the neighbour is the control whose right edge touches the bar's left
    // edge, e.g. a control at 0 with width 200 for a bar at 200.
    if (Align() == alLeft && c->Left() + c->Width() == Left()) return c;
    if (Align() == alRight && c->Left() == Left() + Width()) return c;
  }
  return nullptr;
}

TControl* TSplitter::ClientControl() const {
  if (Parent() == nullptr) return nullptr;
  for (TControl* c : Parent()->Controls())
    if (c->Align() == alClient && c->Visible()) return c;
  return nullptr;
}

int TSplitter::MoveBy(int Delta) {
  TControl* neighbour = Neighbour();
  if (neighbour == nullptr || Delta == 0) return 0;
  const TControl* client = ClientControl();
  // With no client control the room is 0, so the neighbour can only shrink.
  const int room = client != nullptr ? client->Width() : 0;
  const int grow = Align() == alLeft ? Delta : -Delta;
  const int old_width = neighbour->Width();
  // The upper bound leaves the client MinSize wide: old 150, room 100, MinSize 30, grow 90 gives
  // min(240, 220) = 220.
  const int new_width = std::max(MinSize, std::min(old_width + grow, old_width + room - MinSize));
  if (new_width == old_width) return 0;
  neighbour->SetBounds(neighbour->Left(), neighbour->Top(), new_width, neighbour->Height());
  if (OnMoved) OnMoved(this);
  // The width change is turned back into mouse direction: a right-aligned neighbour shrinking from
  // 150 to 140 reports +10.
  return Align() == alLeft ? new_width - old_width : old_width - new_width;
}
