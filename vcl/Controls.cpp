/*
 * Keeps a tree of controls and their Qt widgets in step. SetParent updates the parent's child list
 * and re-parents the widget. SetBounds and WidgetResized keep FBounds and the widget's geometry
 * equal and call Resized only when the size changes; for a TWinControl, Resized lays out the
 * aligned children again. A TPaintBox draws into an off-screen QImage. Its private PaintBoxWidget
 * runs any pending paint cycle when Qt repaints, then copies the image to the screen, and turns Qt
 * input into the box's handlers, sending any exception to the application's error handler.
 */
#include "Controls.h"

#include <QApplication>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "Forms.h"

// ---- TControl ----

TControl::TControl(TComponent* AOwner, QWidget* Widget) : TComponent(AOwner), FWidget(Widget) {
  // The paint box's widget has already been resized to 105×105 by the time this runs, so a new
  // paint box starts with bounds (0,0,105,105).
  if (FWidget) FBounds = Rect(0, 0, FWidget->width(), FWidget->height());
}

TControl::~TControl() {
  // Leaving the parent first removes this pointer from the parent's child list before the control
  // goes away.
  SetParent(nullptr);
  // QPointer reads null when Qt has already deleted the widget along with its parent widget, and
  // deleting null does nothing.
  delete FWidget.data();
}

void TControl::SetParent(TWinControl* Value) {
  if (Value == FParent) return;
  if (FParent != nullptr) {
    auto& list = FParent->FControls;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  FParent = Value;
  if (FParent != nullptr) {
    FParent->FControls.push_back(this);
    // Qt hides a widget whose parent changes, so the stored bounds and visibility are applied
    // again after re-parenting; a form's children go into its client widget, not the form's own
    // widget.
    if (FWidget && FParent->Widget()) {
      QWidget* host = FParent->Widget();
      if (auto* form = dynamic_cast<TForm*>(FParent)) host = FormClientWidget(*form);
      FWidget->setParent(host);
      FWidget->setGeometry(FBounds.Left, FBounds.Top, FBounds.Width(), FBounds.Height());
      FWidget->setVisible(FVisible);
    }
    // The new parent lays out its children again so that an aligned child takes its place at once.
    FParent->AlignControls();
  } else if (FWidget) {
    FWidget->setParent(nullptr);
  }
  // With ParentColor the effective colour may now come from a different parent.
  ColorChanged();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  // Negative sizes clamp to zero: SetBounds(10,20,-5,30) gives Rect(10,20,10,50), width 0.
  TRect r = Rect(ALeft, ATop, ALeft + std::max(AWidth, 0), ATop + std::max(AHeight, 0));
  if (r == FBounds) return;
  // A move alone does not call Resized, so a paint box keeps its surface.
  bool resized = r.Width() != FBounds.Width() || r.Height() != FBounds.Height();
  FBounds = r;
  if (FWidget) FWidget->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  if (resized) Resized();
  // AlignControls calls SetBounds again for each child, which re-enters here; the early return on
  // unchanged bounds stops the nested layout from recursing without end.
  if (FParent != nullptr && FAlign != alNone) FParent->AlignControls();
}

// Takes over geometry that Qt has already applied. It does not call setGeometry back, and it does
// not re-align the parent.
void TControl::WidgetResized() {
  if (!FWidget) return;
  QRect g = FWidget->geometry();
  TRect r = Rect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
  if (r == FBounds) return;
  bool resized = r.Width() != FBounds.Width() || r.Height() != FBounds.Height();
  FBounds = r;
  if (resized) Resized();
}

void TControl::SetAlign(TAlign Value) {
  if (Value == FAlign) return;
  FAlign = Value;
  if (FParent != nullptr) FParent->AlignControls();
}

TColor TControl::Color() const {
  // Following the parent is recursive, so the colour comes from the nearest ancestor that has
  // ParentColor off.
  if (FParentColor && FParent != nullptr) return FParent->Color();
  return FColor;
}

void TControl::SetColor(TColor Value) {
  // Setting a colour always detaches it from the parent, even when the value equals the stored
  // one.
  FParentColor = false;
  if (Value == FColor) return;
  FColor = Value;
  ColorChanged();
}

void TControl::SetParentColor(bool Value) {
  if (Value == FParentColor) return;
  FParentColor = Value;
  ColorChanged();
}

void TControl::SetVisible(bool Value) {
  if (Value == FVisible) return;
  FVisible = Value;
  // A widget without a parent is never shown from here; SetParent shows it later according to
  // FVisible. Hiding always applies.
  if (FWidget && (FParent != nullptr || !Value)) FWidget->setVisible(Value);
}

void TControl::Invalidate() {
  if (FWidget) FWidget->update();
}

// Nothing is deferred in the base control; paint boxes and containers override this.
void TControl::Update() {}

// ---- TWinControl ----

TWinControl::~TWinControl() {
  // Children owned elsewhere must not keep a pointer to us.
  for (TControl* c : std::vector<TControl*>(FControls)) c->SetParent(nullptr);
}

// Example: in a 200×100 area, a top child of height 20 gets (0,0,200,20). A left child of width 50
// then gets (0,20,50,100). A client child gets (50,20,200,100). Hidden children take no space.
void TWinControl::AlignControls() {
  TRect area = AlignArea();
  auto place = [&](TAlign which) {
    for (TControl* c : FControls) {
      if (c->Align() != which || !c->Visible()) continue;
      switch (which) {
        case alTop:
          c->SetBounds(area.Left, area.Top, area.Width(), c->Height());
          area.Top += c->Height();
          break;
        case alBottom:
          c->SetBounds(area.Left, area.Bottom - c->Height(), area.Width(), c->Height());
          area.Bottom -= c->Height();
          break;
        case alLeft:
          c->SetBounds(area.Left, area.Top, c->Width(), area.Height());
          area.Left += c->Width();
          break;
        case alRight:
          c->SetBounds(area.Right - c->Width(), area.Top, c->Width(), area.Height());
          area.Right -= c->Width();
          break;
        case alClient: c->SetBounds(area.Left, area.Top, area.Width(), area.Height()); break;
        case alNone: break;
      }
    }
  };
  // Top and bottom children are placed first, so they span the full width and left and right
  // children fit between them.
  place(alTop);
  place(alBottom);
  place(alLeft);
  place(alRight);
  place(alClient);
}

void TWinControl::Invalidate() {
  TControl::Invalidate();
  for (TControl* c : FControls) c->Invalidate();
}

void TWinControl::Update() {
  for (TControl* c : FControls) c->Update();
}

// ---- TPaintBox ----

namespace {

// Key events pass no buttons, so only the modifier bits are set.
TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton) {
  TShiftState s = 0;
  if (mods & Qt::ShiftModifier) s |= ssShift;
  if (mods & Qt::AltModifier) s |= ssAlt;
  if (mods & Qt::ControlModifier) s |= ssCtrl;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// False for other buttons, such as extra side buttons, so their presses and releases are dropped.
bool ButtonOf(Qt::MouseButton b, TMouseButton& out) {
  switch (b) {
    case Qt::LeftButton: out = mbLeft; return true;
    case Qt::RightButton: out = mbRight; return true;
    case Qt::MiddleButton: out = mbMiddle; return true;
    default: return false;
  }
}

// Shows a paint box's surface; runs the paint cycle when a paint is pending.
// Passes input on to the box and holds its scroll bars.
class PaintBoxWidget : public QWidget {
public:
  explicit PaintBoxWidget(TPaintBox* owner) : FOwner(owner) {
    // The surface covers the whole widget, so Qt need not erase the background before painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // StrongFocus gives the box the keyboard on a click or a Tab.
    setFocusPolicy(Qt::StrongFocus);
    resize(105, 105);
  }
  // Called by ~TPaintBox, because the widget outlives the box until ~TControl deletes it; every
  // handler checks FOwner for null.
  void Detach() { FOwner = nullptr; }

  void ShowScrollBars(const TScrollBarInfo& h, const TScrollBarInfo& v) {
    Apply(FHorz, Qt::Horizontal, h);
    Apply(FVert, Qt::Vertical, v);
    PlaceScrollBars();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    if (FOwner == nullptr) return;
    // Painting is lazy, so several Invalidate calls between repaints lead to a single Paint.
    if (FOwner->PaintPending()) FOwner->PaintCycle();
    QPainter p(this);
    p.drawImage(QPoint(0, 0), FOwner->Surface());
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // WidgetResized leads to Resized, which rebuilds the surface at the new size.
    if (FOwner != nullptr) FOwner->WidgetResized();
    PlaceScrollBars();
  }
  void mousePressEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (FOwner != nullptr && ButtonOf(e->button(), b))
      Guard([&] { FOwner->MouseDown(b, ShiftOf(e->modifiers(), e->buttons()), Px(e->position().x()), Px(e->position().y())); });
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (FOwner != nullptr)
      Guard([&] { FOwner->MouseMove(ShiftOf(e->modifiers(), e->buttons()), Px(e->position().x()), Px(e->position().y())); });
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    TMouseButton b;
    if (FOwner != nullptr && ButtonOf(e->button(), b))
      Guard([&] { FOwner->MouseUp(b, ShiftOf(e->modifiers(), e->buttons()), Px(e->position().x()), Px(e->position().y())); });
  }
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    if (FOwner != nullptr && e->button() == Qt::LeftButton) Guard([&] { FOwner->DblClick(); });
  }
  void wheelEvent(QWheelEvent* e) override {
    if (FOwner == nullptr) return QWidget::wheelEvent(e);
    QPoint d = e->angleDelta();
    // The larger axis wins: angleDelta (30,-120) is treated as vertical with delta -120.
    bool vertical = std::abs(d.y()) >= std::abs(d.x());
    TPoint at{Px(e->position().x()), Px(e->position().y())};
    bool used = false;
    Guard([&] { used = FOwner->MouseWheel(ShiftOf(e->modifiers(), e->buttons()), vertical ? d.y() : d.x(), vertical, at); });
    // An ignored wheel event goes on to the parent widget.
    if (!used) e->ignore();
  }
  void keyPressEvent(QKeyEvent* e) override {
    bool used = false;
    if (FOwner != nullptr) Guard([&] { used = FOwner->KeyDown(e->key(), ShiftOf(e->modifiers())); });
    // The base handler ignores the key, so the parent receives it.
    if (!used) QWidget::keyPressEvent(e);
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::NativeGesture && FOwner != nullptr) {
      auto* g = static_cast<QNativeGestureEvent*>(e);
      if (g->gestureType() == Qt::ZoomNativeGesture) {
        TPoint at{Px(g->position().x()), Px(g->position().y())};
        // Qt reports the pinch as a change of scale, so 0.05 becomes a Factor of 1.05. The event
        // counts as handled whatever the box answers.
        Guard([&] { FOwner->ZoomGesture(1.0 + g->value(), at); });
        return true;
      }
    }
    return QWidget::event(e);
  }

private:
  // floor, not truncation, so -0.5 maps to -1 rather than 0.
  static int Px(qreal v) { return static_cast<int>(std::floor(v)); }
  // Exceptions must not escape into Qt's event loop; they are shown through the application's
  // error handler.
  template <typename F>
  static void Guard(F f) {
    try {
      f();
    } catch (...) {
      Application()->HandleException();
    }
  }
  void Apply(QScrollBar*& bar, Qt::Orientation o, const TScrollBarInfo& info) {
    if (!info.Visible) {
      if (bar != nullptr) bar->hide();
      return;
    }
    // Bars are created the first time they are shown and afterwards only hidden or shown.
    if (bar == nullptr) {
      bar = new QScrollBar(o, this);
      const bool horizontal = o == Qt::Horizontal;
      QObject::connect(bar, &QScrollBar::valueChanged, this, [this, horizontal](int value) {
        if (FOwner != nullptr && !FApplying) Guard([&] { FOwner->ScrollBarMoved(horizontal, value); });
      });
    }
    // setRange and setValue can emit valueChanged; FApplying keeps these programmatic changes from
    // reaching ScrollBarMoved.
    FApplying = true;
    bar->setRange(0, std::max(info.Max, 0));
    bar->setPageStep(std::max(info.Page, 1));
    // A single step is a twentieth of a page, at least 1: Page 400 gives 20.
    bar->setSingleStep(std::max(info.Page / 20, 1));
    bar->setValue(info.Position);
    FApplying = false;
    bar->show();
  }
  void PlaceScrollBars() {
    const int t = TPaintBox::ScrollBarExtent();
    const bool h = FHorz != nullptr && !FHorz->isHidden(), v = FVert != nullptr && !FVert->isHidden();
    // With both bars shown, each stops short of the corner. For a 300×200 widget with t=16, the
    // horizontal bar is (0,184,284,16) and the vertical one (284,0,16,184).
    if (h) FHorz->setGeometry(0, height() - t, width() - (v ? t : 0), t);
    if (v) FVert->setGeometry(width() - t, 0, t, height() - (h ? t : 0));
  }

  TPaintBox* FOwner;
  QScrollBar* FHorz = nullptr;
  QScrollBar* FVert = nullptr;
  bool FApplying = false;
};

}  // namespace

TPaintBox::TPaintBox(TComponent* AOwner)
    : TControl(AOwner, new PaintBoxWidget(this)), FCanvas(std::make_unique<TCanvas>()) {
  // The canvas draws into the surface, and drawing outside the paint cycle still asks for a
  // repaint through Changed.
  FCanvas->Target = [this]() { return &FSurface; };
  FCanvas->Changed = [this]() {
    if (Widget()) Widget()->update();
  };
  MakeSurface();
}

TPaintBox::~TPaintBox() {
  if (auto* w = static_cast<PaintBoxWidget*>(Widget())) w->Detach();
}

void TPaintBox::MakeSurface() {
  qreal dpr = Widget() ? Widget()->devicePixelRatioF() : 1.0;
  int w = std::max(Width(), 0), h = std::max(Height(), 0);
  // A zero-sized control gets a null surface; Invalidate and PaintCycle skip a null one.
  if (w == 0 || h == 0) {
    FSurface = QImage();
    return;
  }
  // The surface is in device pixels: 105×105 at ratio 2 gives a 210×210 image that is drawn as
  // 105×105. It is filled because a new QImage holds undefined pixels.
  FSurface = QImage(static_cast<int>(w * dpr), static_cast<int>(h * dpr), QImage::Format_RGB32);
  FSurface.setDevicePixelRatio(dpr);
  FSurface.fill(ToQColor(Color()));
}

void TPaintBox::Resized() {
  MakeSurface();
  // The new surface has lost the old drawing, so a full paint is needed.
  FPaintPending = true;
  if (Widget()) Widget()->update();
}

void TPaintBox::ColorChanged() { Invalidate(); }

void TPaintBox::Invalidate() {
  // The surface is erased now, but painting waits for the next paintEvent or Update.
  if (!FSurface.isNull()) FSurface.fill(ToQColor(Color()));
  FPaintPending = true;
  if (Widget()) Widget()->update();
}

void TPaintBox::Update() {
  if (FPaintPending) PaintCycle();
}

void TPaintBox::PaintCycle() {
  // Cleared before Paint, so an Invalidate made during Paint schedules another cycle.
  FPaintPending = false;
  if (Widget() && !FSurface.isNull() &&
      !qFuzzyCompare(FSurface.devicePixelRatio(), Widget()->devicePixelRatioF())) {
    MakeSurface();
  }
  try {
    Paint();
  } catch (...) {
    Application()->HandleException();
  }
}

void TPaintBox::SetScrollBars(const TScrollBarInfo& Horizontal, const TScrollBarInfo& Vertical) {
  // Unchanged information leaves the bars and their positions untouched.
  if (Horizontal == FHorz && Vertical == FVert) return;
  FHorz = Horizontal;
  FVert = Vertical;
  if (auto* w = static_cast<PaintBoxWidget*>(Widget())) w->ShowScrollBars(FHorz, FVert);
}

int TPaintBox::ScrollBarExtent() {
  QStyle* style = QApplication::style();
  // Falls back to 16 pixels when no style is available.
  return style ? style->pixelMetric(QStyle::PM_ScrollBarExtent) : 16;
}

void TPaintBox::Paint() {
  if (OnPaint) OnPaint(this);
}
