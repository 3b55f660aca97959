/*
 * Builds the standard controls on Qt widgets. Each control's constructor creates the widget its
 * base class wraps, and its methods get that widget back through Widget() with a cast to the kind
 * it created. Menu items keep their caption, check, enable and shortcut state themselves and copy
 * it to a QAction only once Build has made one; TMainMenu::Attach starts Build for each top-level
 * item. Button and menu clicks catch any exception and pass it to the application's handler. The
 * dialogs fill a request and hand it to the dialog host.
 */
#include "StdCtrls.h"

#include <QAction>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>

#include "Forms.h"

namespace {

// Setting the Window colour alone is not enough: autofill makes the widget paint it instead of
// showing its parent's background. A null widget is ignored.
void SetBackground(QWidget* w, TColor color) {
  if (w == nullptr) return;
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, ToQColor(color));
  w->setPalette(pal);
  w->setAutoFillBackground(true);
}

}  // namespace

// ---- TPanel ----

TPanel::TPanel(TComponent* AOwner) : TWinControl(AOwner, new QFrame) {
  SetBevelOuter(bvRaised);
  SetParentColor(true);
}

void TPanel::SetBevelOuter(TPanelBevel Value) {
  auto* frame = static_cast<QFrame*>(Widget());
  // bvLowered and bvRaised both draw a one-pixel panel and differ only in shadow; bvNone draws no
  // frame at all.
  frame->setFrameShape(Value == bvNone ? QFrame::NoFrame : QFrame::Panel);
  frame->setFrameShadow(Value == bvLowered ? QFrame::Sunken : QFrame::Raised);
  frame->setLineWidth(1);
}

void TPanel::Resized() {
  TWinControl::Resized();
  if (OnResize) OnResize(this);
}

void TPanel::ColorChanged() {
  SetBackground(Widget(), Color());
  // Re-applies each child's own ParentColor flag so the children that follow their parent react to
  // the panel's new colour.
  for (TControl* c : Controls()) c->SetParentColor(c->ParentColor());
}

// ---- TLabel ----

TLabel::TLabel(TComponent* AOwner) : TControl(AOwner, new QLabel) {}

QLabel* TLabel::Label() const { return static_cast<QLabel*>(Widget()); }

std::string TLabel::Caption() const { return Label()->text().toStdString(); }

void TLabel::SetCaption(const std::string& Value) {
  Label()->setText(QString::fromStdString(Value));
  FitText();
}

void TLabel::SetFont(const TFont& Value) {
  FFont = Value;
  Label()->setFont(FFont.ToQFont());
  // The font colour reaches the widget only through the palette that ColorChanged builds, so a new
  // font needs it before refitting.
  ColorChanged();
  FitText();
}

void TLabel::FitText() {
  // With empty text the label keeps its current bounds.
  if (!AutoSize || Label()->text().isEmpty()) return;
  QFontMetrics fm(FFont.ToQFont());
  // Text 100 px wide gives w = 102; a label at Left 50 with Width 40 has centre 70, so it moves to
  // Left 19. The height never shrinks.
  int w = fm.horizontalAdvance(Label()->text()) + 2;
  int centre = Left() + Width() / 2;
  SetBounds(centre - w / 2, Top(), w, std::max(Height(), fm.height()));
}

void TLabel::ColorChanged() {
  QPalette pal = Label()->palette();
  pal.setColor(QPalette::WindowText, ToQColor(FFont.Color));
  pal.setColor(QPalette::Window, ToQColor(Color()));
  Label()->setPalette(pal);
  Label()->setAutoFillBackground(true);
}

// ---- TBitBtn ----

TBitBtn::TBitBtn(TComponent* AOwner) : TControl(AOwner, new QPushButton) {
  // User clicks go through Click, the same path a call from code takes.
  QObject::connect(Button(), &QPushButton::clicked, [this]() { Click(); });
}

QPushButton* TBitBtn::Button() const { return static_cast<QPushButton*>(Widget()); }

void TBitBtn::SetKindOK() {
  Button()->setText("&OK");
  Button()->setIcon(Button()->style()->standardIcon(QStyle::SP_DialogOkButton));
  Button()->setDefault(true);
  Button()->setAutoDefault(true);
  ModalResult = mrOk;
}

std::string TBitBtn::Caption() const { return Button()->text().toStdString(); }

void TBitBtn::Click() {
  try {
    if (OnClick) OnClick(this);
    if (ModalResult != mrNone) {
      // Walks up the owner chain, and only the nearest form gets the result; mrNone leaves the
      // form open.
      for (TComponent* o = Owner(); o != nullptr; o = o->Owner())
        if (auto* form = dynamic_cast<TForm*>(o)) {
          form->SetModalResult(ModalResult);
          break;
        }
    }
  } catch (...) {
    // Keeps exceptions from OnClick out of Qt's signal dispatch.
    Application()->HandleException();
  }
}

// ---- TStatusBar ----

TStatusBar::TStatusBar(TComponent* AOwner) : TControl(AOwner, new QStatusBar) {
  auto* bar = static_cast<QStatusBar*>(Widget());
  bar->setSizeGripEnabled(true);
  // The label is named "text" so that SetSimpleText can find it; stretch 1 lets it fill the bar,
  // and plain text stops captions being read as markup.
  auto* label = new QLabel(bar);
  label->setObjectName("text");
  label->setTextFormat(Qt::PlainText);
  bar->addWidget(label, 1);
  SetBounds(0, 0, 100, 19);
}

void TStatusBar::SetSimpleText(const std::string& Value) {
  FSimpleText = Value;
  Widget()->findChild<QLabel*>("text")->setText(QString::fromStdString(ShownText()));
}

std::string TStatusBar::ShownText() const {
  std::string shown = FSimpleText;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return shown;
}

// ---- Menus ----

QString WithMnemonic(const std::string& Caption, char Mnemonic) {
  QString text = QString::fromStdString(Caption);
  // "Save & Exit" with 'x' becomes "Save && E&xit". Only the first case-sensitive match is marked,
  // and a missing character gets no marker.
  text.replace("&", "&&");
  if (Mnemonic != 0) {
    int at = text.indexOf(QChar(Mnemonic), 0, Qt::CaseSensitive);
    if (at >= 0) text.insert(at, '&');
  }
  return text;
}

TMenuItem::TMenuItem(TComponent* AOwner, const std::string& Caption, char Mnemonic)
    : TComponent(AOwner), FCaption(Caption), FMnemonic(Mnemonic) {}

TMenuItem::~TMenuItem() { delete FMenu; }

void TMenuItem::SetChecked(bool Value) {
  FChecked = Value;
  // Before Build there is no action: the state is kept and applied in Build.
  if (FAction != nullptr) FAction->setChecked(Value);
}

void TMenuItem::SetEnabled(bool Value) {
  FEnabled = Value;
  if (FAction != nullptr) FAction->setEnabled(Value);
}

void TMenuItem::SetShortCut(const std::string& PortableText) {
  FShortCut = PortableText;
  if (FAction != nullptr) FAction->setShortcuts(QKeySequence::listFromString(QString::fromStdString(PortableText)));
}

void TMenuItem::Add(TMenuItem* Item) { FItems.push_back(Item); }

void TMenuItem::Click() {
  if (!FEnabled) return;
  try {
    if (OnClick) OnClick(this);
  } catch (...) {
    Application()->HandleException();
  }
}

void TMenuItem::Build(QMenuBar* Bar, QMenu* Parent) {
  if (IsSeparator()) {
    // A separator adds a line and gets no action of its own.
    Parent->addSeparator();
    return;
  }
  if (!FItems.empty()) {
    // Children are built into the submenu first, and the action from addMenu then stands for it in
    // the parent menu or the bar.
    FMenu = new QMenu(WithMnemonic(FCaption, FMnemonic));
    for (TMenuItem* child : FItems) child->Build(nullptr, FMenu);
    FAction = Parent ? Parent->addMenu(FMenu) : Bar->addMenu(FMenu);
    return;
  }
  FAction = new QAction(WithMnemonic(FCaption, FMnemonic), Parent ? static_cast<QObject*>(Parent) : Bar);
  FAction->setCheckable(Checkable);
  FAction->setChecked(FChecked);
  FAction->setEnabled(FEnabled);
  if (!FShortCut.empty()) FAction->setShortcuts(QKeySequence::listFromString(QString::fromStdString(FShortCut)));
  // The check mark is the item's own state: the handler flips it, as the
  // platform's menus do, not a click.
  QObject::connect(FAction, &QAction::triggered, [this]() {
    // By now Qt has already toggled a checkable action; putting FChecked back undoes that before
    // the handler runs.
    FAction->setChecked(FChecked);
    Click();
  });
  if (Parent) {
    Parent->addAction(FAction);
  } else {
    Bar->addAction(FAction);
  }
}

void TMainMenu::Attach(TForm& Form) {
  QMenuBar* bar = Form.MenuBar();
  // A null Parent sends each top-level item to the bar.
  for (TMenuItem* item : FItems) item->Build(bar, nullptr);
}

// ---- TSaveDialog ----

bool TSaveDialog::Execute() {
  TSaveDialogRequest request{Title, Filter, DefaultExt, FileName};
  std::string chosen;
  if (!DialogHost().ExecuteSaveDialog(request, chosen)) return false;
  // FileName changes only when the host reports a choice; cancelling keeps the previous name.
  FileName = chosen;
  return true;
}

// ---- TOpenDialog ----

bool TOpenDialog::Execute() {
  TOpenDialogRequest request{Title, Filter, InitialDir};
  std::string chosen;
  if (!DialogHost().ExecuteOpenDialog(request, chosen)) return false;
  FileName = chosen;
  return true;
}
