#include "Controls.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

#include "Forms.h"

// ---- TControl ----

TControl::TControl(TComponent* AOwner, QWidget* Widget) : TComponent(AOwner), FWidget(Widget) {
  if (FWidget) FBounds = Rect(0, 0, FWidget->width(), FWidget->height());
}

TControl::~TControl() {
  SetParent(nullptr);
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
    if (FWidget && FParent->Widget()) {
      QWidget* host = FParent->Widget();
      if (auto* form = dynamic_cast<TForm*>(FParent)) host = FormClientWidget(*form);
      FWidget->setParent(host);
      FWidget->setGeometry(FBounds.Left, FBounds.Top, FBounds.Width(), FBounds.Height());
      FWidget->setVisible(FVisible);
    }
    FParent->AlignControls();
  } else if (FWidget) {
    FWidget->setParent(nullptr);
  }
  ColorChanged();
}

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TRect r = Rect(ALeft, ATop, ALeft + std::max(AWidth, 0), ATop + std::max(AHeight, 0));
  if (r == FBounds) return;
  bool resized = r.Width() != FBounds.Width() || r.Height() != FBounds.Height();
  FBounds = r;
  if (FWidget) FWidget->setGeometry(r.Left, r.Top, r.Width(), r.Height());
  if (resized) Resized();
  if (FParent != nullptr && FAlign != alNone) FParent->AlignControls();
}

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
  if (FParentColor && FParent != nullptr) return FParent->Color();
  return FColor;
}

void TControl::SetColor(TColor Value) {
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
  if (FWidget && (FParent != nullptr || !Value)) FWidget->setVisible(Value);
}

void TControl::Invalidate() {
  if (FWidget) FWidget->update();
}

void TControl::Update() {}

// ---- TWinControl ----

TWinControl::~TWinControl() {
  // Children owned elsewhere must not keep a pointer to us.
  for (TControl* c : std::vector<TControl*>(FControls)) c->SetParent(nullptr);
}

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

// Shows a paint box's surface; runs the paint cycle when a paint is pending.
class PaintBoxWidget : public QWidget {
public:
  explicit PaintBoxWidget(TPaintBox* owner) : FOwner(owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(105, 105);
  }
  void Detach() { FOwner = nullptr; }

protected:
  void paintEvent(QPaintEvent*) override {
    if (FOwner == nullptr) return;
    if (FOwner->PaintPending()) FOwner->PaintCycle();
    QPainter p(this);
    p.drawImage(QPoint(0, 0), FOwner->Surface());
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (FOwner != nullptr) FOwner->WidgetResized();
  }

private:
  TPaintBox* FOwner;
};

}  // namespace

TPaintBox::TPaintBox(TComponent* AOwner)
    : TControl(AOwner, new PaintBoxWidget(this)), FCanvas(std::make_unique<TCanvas>()) {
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
  if (w == 0 || h == 0) {
    FSurface = QImage();
    return;
  }
  FSurface = QImage(static_cast<int>(w * dpr), static_cast<int>(h * dpr), QImage::Format_RGB32);
  FSurface.setDevicePixelRatio(dpr);
  FSurface.fill(ToQColor(Color()));
}

void TPaintBox::Resized() {
  MakeSurface();
  FPaintPending = true;
  if (Widget()) Widget()->update();
}

void TPaintBox::ColorChanged() { Invalidate(); }

void TPaintBox::Invalidate() {
  if (!FSurface.isNull()) FSurface.fill(ToQColor(Color()));
  FPaintPending = true;
  if (Widget()) Widget()->update();
}

void TPaintBox::Update() {
  if (FPaintPending) PaintCycle();
}

void TPaintBox::PaintCycle() {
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

void TPaintBox::Paint() {
  if (OnPaint) OnPaint(this);
}
