// Standard controls: panel, label, button, status bar and the main menu.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Controls.h"

class QLabel;
class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QStatusBar;

enum TPanelBevel { bvNone, bvLowered, bvRaised };

// A container with a bevelled edge and a colour of its own.
class TPanel : public TWinControl {
public:
  explicit TPanel(TComponent* AOwner);
  void SetBevelOuter(TPanelBevel Value);
  // Runs after the panel's size changed and its aligned children moved.
  std::function<void(TObject*)> OnResize;
  VCL_CLASS_NAME(TPanel)

protected:
  void ColorChanged() override;
  void Resized() override;
};

// One line of text in a font and colour, on its parent's colour. With
// AutoSize (the default) the label takes the size of its text; it keeps its
// horizontal centre, so a layout made for one font stays balanced in another.
class TLabel : public TControl {
public:
  explicit TLabel(TComponent* AOwner);
  bool AutoSize = true;
  std::string Caption() const;
  void SetCaption(const std::string& Value);
  void SetFont(const TFont& Value);
  const TFont& Font() const { return FFont; }
  VCL_CLASS_NAME(TLabel)

protected:
  void ColorChanged() override;

private:
  QLabel* Label() const;
  void FitText();
  TFont FFont;
};

// A push button. With Default it answers Enter; ModalResult closes a modal
// form with that result.
class TBitBtn : public TControl {
public:
  explicit TBitBtn(TComponent* AOwner);
  // The platform's OK kind: caption "&OK" with the OK glyph, result mrOk,
  // default button.
  void SetKindOK();
  std::string Caption() const;
  TModalResult ModalResult = mrNone;
  std::function<void(TObject*)> OnClick;
  void Click();
  VCL_CLASS_NAME(TBitBtn)

private:
  QPushButton* Button() const;
};

// A status line along the bottom with a size grip, showing one text.
class TStatusBar : public TControl {
public:
  explicit TStatusBar(TComponent* AOwner);
  const std::string& SimpleText() const { return FSimpleText; }
  void SetSimpleText(const std::string& Value);
  // What the line shows: control characters (such as code 7) show as spaces.
  std::string ShownText() const;
  VCL_CLASS_NAME(TStatusBar)

private:
  std::string FSimpleText;
};

// A menu command or submenu. Caption is the text shown; Mnemonic, when set,
// is the character underlined for Alt+key access.
class TMenuItem : public TComponent {
public:
  TMenuItem(TComponent* AOwner, const std::string& Caption, char Mnemonic = 0);
  ~TMenuItem() override;

  const std::string& Caption() const { return FCaption; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  bool IsSeparator() const { return FCaption == "-"; }
  // A disabled item shows greyed and cannot be chosen; Click does nothing.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool Checkable = false;  // shows a check mark slot (set before the menu is attached)
  // One key, or several separated by "; " (the first is the one shown).
  void SetShortCut(const std::string& PortableText);
  std::function<void(TObject*)> OnClick;

  void Add(TMenuItem* Item);
  const std::vector<TMenuItem*>& Items() const { return FItems; }
  // Runs OnClick as a menu choice does (only while enabled): errors go to
  // the standard error box.
  void Click();
  QAction* Action() const { return FAction; }
  VCL_CLASS_NAME(TMenuItem)

private:
  friend class TMainMenu;
  void Build(QMenuBar* Bar, QMenu* Parent);

  std::string FCaption;
  char FMnemonic;
  bool FChecked = false;
  bool FEnabled = true;
  std::string FShortCut;
  std::vector<TMenuItem*> FItems;
  QAction* FAction = nullptr;
  QMenu* FMenu = nullptr;
};

// The form's menu bar: top-level items with submenus become menus, those
// without act as commands.
class TMainMenu : public TComponent {
public:
  explicit TMainMenu(TComponent* AOwner) : TComponent(AOwner) {}
  void Add(TMenuItem* Item) { FItems.push_back(Item); }
  const std::vector<TMenuItem*>& Items() const { return FItems; }
  // Puts the menu on the form's menu bar.
  void Attach(TForm& Form);
  VCL_CLASS_NAME(TMainMenu)

private:
  std::vector<TMenuItem*> FItems;
};

// Text with the mnemonic character marked for Qt ("&" before it; literal
// ampersands doubled).
QString WithMnemonic(const std::string& Caption, char Mnemonic);

// The save dialog: its settings, run through the dialog host.
class TSaveDialog : public TComponent {
public:
  explicit TSaveDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Filter;
  std::string DefaultExt;
  std::string Title;
  std::string FileName;  // the last chosen name, kept between uses
  bool Execute();
  VCL_CLASS_NAME(TSaveDialog)
};

// The open dialog: its settings, run through the dialog host.
class TOpenDialog : public TComponent {
public:
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}
  std::string Filter;
  std::string InitialDir;
  std::string Title;
  std::string FileName;  // the chosen file's full path after Execute
  bool Execute();
  VCL_CLASS_NAME(TOpenDialog)
};
