// Forms: top-level windows, and the application object (Application.h).
#pragma once

#include <functional>

#include "Application.h"

#include "Controls.h"

class QMainWindow;
class QMenuBar;
class QEventLoop;

enum TPosition { poDesigned, poScreenCenter };
enum TFormBorderStyle { bsSizeable, bsDialog };

// A top-level window. Its client area holds the child controls; a menu bar,
// when there is one, sits above the client area as on the platform.
class TForm : public TWinControl {
public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  std::string Caption() const;
  void SetCaption(const std::string& Value);
  int ClientWidth() const;
  int ClientHeight() const;
  void SetClientSize(int AWidth, int AHeight);
  // The outer size, frame included where the host tells it.
  void SetOuterSize(int AWidth, int AHeight);
  int OuterWidth() const;
  int OuterHeight() const;
  void MoveTo(int ALeft, int ATop);
  TPoint Position() const;
  TPosition PositionKind = poDesigned;
  void SetBorderStyle(TFormBorderStyle Value);
  TFont Font;
  QMenuBar* MenuBar();
  QMainWindow* Window() const;

  std::function<void(TObject*)> OnCreate;
  std::function<void(TObject*)> OnActivate;
  std::function<void(TObject*)> OnDeactivate;

  void Show();
  void Hide();
  void Close();
  bool Showing() const;
  TModalResult ShowModal();
  TModalResult ModalResult = mrNone;
  void SetModalResult(TModalResult Value);

  // Runs OnCreate; forms call it at the end of their constructor.
  void DoCreate();
  // Called by the window when it becomes (or stops being) the active window
  // of the application.
  void Activated();
  void Deactivated();
  void Closed();
  VCL_CLASS_NAME(TForm)

protected:
  TRect AlignArea() const override;

private:
  friend QWidget* FormClientWidget(TForm& Form);
  friend TModalResult RunFormModal(TForm& Form);
  QWidget* FClient = nullptr;
  QEventLoop* FModalLoop = nullptr;
  bool FActive = false;
  bool FCentred = false;
};

QWidget* FormClientWidget(TForm& Form);
// The screen's size in pixels (the primary screen; 1024 x 768 without one).
int ScreenWidth();
int ScreenHeight();
