/*
 * Builds a fixed-size dialog whose credits panel slides upward inside a navy frame panel, which
 * clips whatever has risen above it or not yet come into it. Activating the box starts a timer and
 * puts the credits back at the bottom. Each tick lifts them one pixel until they pass the last
 * top, then starts them over, and deactivating stops the timer.
 */
#include "About.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QShortcut>

// Null until assigned elsewhere; the main window's About command does nothing while it is.
TaboutBox* aboutBox = nullptr;

namespace {

// Scrolling: the credits rise one pixel per tick from this top...
constexpr int kCreditsStartTop = 200;
// ...through this one, the last at which any of them is still inside.
constexpr int kCreditsLastTop = -185;
constexpr int kCreditsLeft = 2;
// One pixel per tick at 10 ms is 100 pixels a second; tops 200 down to -185 are 386 ticks, a pass
// of about 3.9 seconds.
constexpr unsigned kTickMs = 10;

TLabel* MakeLabel(TaboutBox* box, TPanel* parent, int left, int top, int width, int height, const char* text,
                  TColor color, int pixelHeight, uint8_t style) {
  auto* label = new TLabel(box);
  label->SetParent(parent);
  label->SetBounds(left, top, width, height);
  TFont font;
  font.Height = -pixelHeight;
  font.Color = color;
  font.Style = style;
  label->SetFont(font);
  label->SetCaption(text);
  return label;
}

}  // namespace

TaboutBox::TaboutBox(TComponent* AOwner) : TForm(AOwner) {
  SetCaption("About");
  Font.Height = 11;
  Window()->setFont(Font.ToQFont());
  SetClientSize(392, 273);

  Panel1 = new TPanel(this);
  Panel1->SetParent(this);
  Panel1->SetBounds(24, 16, 345, 209);
  Panel1->SetBevelOuter(bvLowered);
  Panel1->SetColor(clNavy);

  aboutPanel = new TPanel(this);
  aboutPanel->SetParent(Panel1);
  // The top given here is replaced by kCreditsStartTop on each activation.
  aboutPanel->SetBounds(kCreditsLeft, 16, 340, 194);
  aboutPanel->SetBevelOuter(bvNone);
  aboutPanel->SetColor(clNavy);

  Label1 = MakeLabel(this, aboutPanel, 80, 8, 171, 20, "The Orvik Image Viewer", clYellow, 16, fsBold);
  Label3 = MakeLabel(this, aboutPanel, 112, 48, 101, 20, "Version 1.0", clAqua, 16, fsBold | fsItalic);
  Label2 = MakeLabel(this, aboutPanel, 112, 88, 100, 20, "Produced by", clYellow, 16, fsBold);
  Label4 = MakeLabel(this, aboutPanel, 96, 128, 136, 20, "The Orvik team", clYellow, 16, fsBold);
  Label5 = MakeLabel(this, aboutPanel, 16, 168, 308, 16, "With thanks to everyone who sent us pictures", clAqua,
                     13, 0);

  okBtn = new TBitBtn(this);
  okBtn->SetParent(this);
  okBtn->SetBounds(152, 240, 75, 25);
  okBtn->SetKindOK();
  // The default button answers Enter anywhere in the box; Escape does
  // nothing, as the box has no cancel button.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* enter = new QShortcut(QKeySequence(key), Window());
    QObject::connect(enter, &QShortcut::activated, [this]() { okBtn->Click(); });
  }

  Timer1 = new TTimer(this);
  // Off until the box is activated, so nothing moves while the box is hidden.
  Timer1->SetEnabled(false);
  Timer1->SetInterval(kTickMs);
  Timer1->SetOnTimer([this](TObject* s) { Timer1Timer(s); });

  SetBorderStyle(bsDialog);
  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnDeactivate = [this](TObject* s) { FormDeactivate(s); };
  // Runs OnCreate, so the handlers above must be set before it; FormCreate centres the box then.
  DoCreate();
}

void TaboutBox::FormCreate(TObject*) { MoveTo((ScreenWidth() - OuterWidth()) / 2, (ScreenHeight() - OuterHeight()) / 2); }

void TaboutBox::FormActivate(TObject*) {
  Timer1->SetEnabled(true);
  // Both coordinates are reset on each activation, so reopening the box restarts the credits from
  // the bottom.
  aboutPanel->SetBounds(kCreditsLeft, aboutPanel->Top(), aboutPanel->Width(), aboutPanel->Height());
  aboutPanel->SetBounds(aboutPanel->Left(), kCreditsStartTop, aboutPanel->Width(), aboutPanel->Height());
}

void TaboutBox::FormDeactivate(TObject*) { Timer1->SetEnabled(false); }

void TaboutBox::Timer1Timer(TObject*) {
  const int top = aboutPanel->Top();
  // With top -184 the panel moves to -185; at -185 the test fails and the next tick puts it back
  // at 200.
  if (top > kCreditsLastTop) {
    aboutPanel->SetBounds(aboutPanel->Left(), top - 1, aboutPanel->Width(), aboutPanel->Height());
  } else {
    aboutPanel->SetBounds(kCreditsLeft, kCreditsStartTop, aboutPanel->Width(), aboutPanel->Height());
  }
}
