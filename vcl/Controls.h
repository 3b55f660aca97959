// Visual controls: a control is a component with a Qt widget, a place in its
// parent and a colour that may follow the parent's.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

#include "Classes.h"
#include "Dialogs.h"
#include "Graphics.h"
#include "Types.h"

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

enum TMouseButton { mbLeft, mbRight, mbMiddle };
// Modifier keys and mouse buttons held during an input event.
using TShiftState = unsigned;
inline constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32;

// A scroll bar's state: Max is the largest position, Page the visible part.
struct TScrollBarInfo {
  bool Visible = false;
  int Max = 0;
  int Page = 0;
  int Position = 0;
  friend bool operator==(const TScrollBarInfo&, const TScrollBarInfo&) = default;
};

class TWinControl;
class TForm;

// Owns its widget: the widget is deleted with the control (unless Qt has
// already deleted it with its parent widget).
class TControl : public TComponent {
public:
  ~TControl() override;

  QWidget* Widget() const { return FWidget; }
  TWinControl* Parent() const { return FParent; }
  void SetParent(TWinControl* Value);

  int Left() const { return FBounds.Left; }
  int Top() const { return FBounds.Top; }
  int Width() const { return FBounds.Width(); }
  int Height() const { return FBounds.Height(); }
  TRect BoundsRect() const { return FBounds; }
  TRect ClientRect() const { return Rect(0, 0, Width(), Height()); }
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);

  // The control's colour; with ParentColor it is the parent's.
  TColor Color() const;
  void SetColor(TColor Value);
  bool ParentColor() const { return FParentColor; }
  void SetParentColor(bool Value);

  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);

  // Asks for a deferred repaint of the whole control.
  virtual void Invalidate();
  // Runs a pending repaint now.
  virtual void Update();
  // The widget's geometry changed from outside (layout, user): take it over.
  void WidgetResized();
  VCL_CLASS_NAME(TControl)

protected:
  TControl(TComponent* AOwner, QWidget* Widget);
  virtual void Resized() {}
  virtual void ColorChanged() {}

private:
  QPointer<QWidget> FWidget;
  TWinControl* FParent = nullptr;
  TRect FBounds;
  TAlign FAlign = alNone;
  TColor FColor = clBtnFace;
  bool FParentColor = true;
  bool FVisible = true;
};

// A control that holds other controls and lays out the aligned ones.
class TWinControl : public TControl {
public:
  ~TWinControl() override;
  const std::vector<TControl*>& Controls() const { return FControls; }
  // Places the aligned children: top, bottom, left and right ones along the
  // edges in that order, then the client one in what remains.
  virtual void AlignControls();
  void Invalidate() override;  // this control and every child
  void Update() override;
  VCL_CLASS_NAME(TWinControl)

protected:
  using TControl::TControl;
  void Resized() override { AlignControls(); }
  virtual TRect AlignArea() const { return ClientRect(); }

private:
  friend class TControl;
  std::vector<TControl*> FControls;
};

// A non-windowed drawing area with its own canvas. It paints into a surface
// image the size of the control; the widget only copies that surface to the
// screen. Invalidate erases the surface to the control's colour and asks for
// a paint through the paint cycle; calling Paint directly paints at once.
class TPaintBox : public TControl {
public:
  explicit TPaintBox(TComponent* AOwner);
  ~TPaintBox() override;

  TCanvas& Canvas() { return *FCanvas; }
  const QImage& Surface() const { return FSurface; }
  bool PaintPending() const { return FPaintPending; }

  void Invalidate() override;
  void Update() override;

  std::function<void(TObject* Sender)> OnPaint;

  // The paint cycle's entry: runs Paint, showing what it raises in the
  // standard error box.
  void PaintCycle();

  // Input, in control pixels. Keys are Qt key codes; the box takes the
  // keyboard focus when clicked or tabbed to. The handlers return whether
  // they used the event (an unused one goes on to the parent).
  virtual void MouseDown(TMouseButton, TShiftState, int /*X*/, int /*Y*/) {}
  virtual void MouseMove(TShiftState, int /*X*/, int /*Y*/) {}
  virtual void MouseUp(TMouseButton, TShiftState, int /*X*/, int /*Y*/) {}
  virtual void DblClick() {}
  // WheelDelta in eighths of a degree (120 per notch of a plain wheel);
  // Vertical false for a sideways wheel.
  virtual bool MouseWheel(TShiftState, int /*WheelDelta*/, bool /*Vertical*/, TPoint /*MousePos*/) { return false; }
  // A pinch: the size grows by Factor around Center.
  virtual bool ZoomGesture(double /*Factor*/, TPoint /*Center*/) { return false; }
  virtual bool KeyDown(int /*Key*/, TShiftState) { return false; }

  // Two scroll bars over the right and bottom edges of the box, shown only
  // while Visible. They cover the surface's edges on screen; moving one
  // calls ScrollBarMoved.
  void SetScrollBars(const TScrollBarInfo& Horizontal, const TScrollBarInfo& Vertical);
  const TScrollBarInfo& HorzScrollBar() const { return FHorz; }
  const TScrollBarInfo& VertScrollBar() const { return FVert; }
  // The thickness of a scroll bar in pixels.
  static int ScrollBarExtent();
  virtual void ScrollBarMoved(bool /*Horizontal*/, int /*Position*/) {}
  VCL_CLASS_NAME(TPaintBox)

protected:
  virtual void Paint();
  void Resized() override;
  void ColorChanged() override;

private:
  void MakeSurface();

  std::unique_ptr<TCanvas> FCanvas;
  QImage FSurface;
  bool FPaintPending = true;
  TScrollBarInfo FHorz, FVert;
};

// A form shown modally: implemented with TForm.
TModalResult RunFormModal(TForm& Form);
