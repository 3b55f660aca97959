/*
 * Holds the single application object with its error display, and TForm, a top-level Qt main
 * window whose central widget is the client area for child controls. Exceptions from handlers
 * reach HandleException, which drops EAbort and sends the rest to a TDeferredErrors collector on
 * this thread, to the main thread by a queued call, or straight to an error dialog. FormWindow and
 * ClientWidget forward activation, close and resize to their form until it detaches them.
 * RunFormModal runs a local event loop that Closed ends.
 */
#include "Forms.h"

#include <QApplication>
#include <QThread>

#include "Dialogs.h"

TApplication* Application() {
  // A function-local static, made on first call, gives one application object per process.
  static TApplication app;
  return &app;
}

namespace {
// Each thread has its own innermost collector.
thread_local TDeferredErrors* tCollector = nullptr;
}

bool InMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  // Without a Qt application every thread counts as the main one.
  return app == nullptr || QThread::currentThread() == app->thread();
}

// Collectors nest: each one saves the current one and puts itself in its place, and its destructor
// restores it, so they must end in reverse order.
TDeferredErrors::TDeferredErrors() : FOuter(tCollector) { tCollector = this; }
TDeferredErrors::~TDeferredErrors() { tCollector = FOuter; }

void TDeferredErrors::ShowAll(const std::vector<Error>& Errors) {
  // Each error gets its own dialog, in the order collected.
  for (const Error& e : Errors) DialogHost().ShowError(Application()->Title, e.Message, e.Detail);
}

void TApplication::ShowException(const std::exception& E) {
  // Only this library's Exception carries a detail text; other exceptions get an empty one.
  const auto* own = dynamic_cast<const Exception*>(&E);
  TDeferredErrors::Error error{E.what(), own ? own->Detail() : std::string()};
  if (tCollector != nullptr) {
    // With a collector open on this thread the error is kept in it instead of shown.
    tCollector->FErrors.push_back(std::move(error));
  } else if (!InMainThread()) {
    // The call is queued to the application object, which lives in the main thread, so the dialog
    // opens there; the error is captured by value.
    QMetaObject::invokeMethod(QCoreApplication::instance(), [error] { TDeferredErrors::ShowAll({error}); },
                              Qt::QueuedConnection);
  } else {
    DialogHost().ShowError(Title, error.Message, error.Detail);
  }
}

void TApplication::HandleException() {
  try {
    // Rethrows the exception being handled, so it must be called inside a catch block; EAbort is
    // dropped silently, and an exception not derived from std::exception leaves this method.
    throw;
  } catch (const EAbort&) {
  } catch (const std::exception& e) {
    ShowException(e);
  }
}

int TApplication::Run() { return QApplication::exec(); }

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

void TApplication::Terminate() { QCoreApplication::quit(); }

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>

namespace {

class FormWindow : public QMainWindow {
public:
  explicit FormWindow(TForm* owner) : FOwner(owner) {}
  void Detach() { FOwner = nullptr; }

protected:
  bool event(QEvent* e) override {
    // After Detach the window only does Qt's own handling.
    if (FOwner != nullptr) {
      // Only activation is forwarded; a form is deactivated by Hide or Closed.
      if (e->type() == QEvent::WindowActivate) FOwner->Activated();
    }
    return QMainWindow::event(e);
  }
  void closeEvent(QCloseEvent* e) override {
    QMainWindow::closeEvent(e);
    // The form hears of the close after the window has handled it.
    if (FOwner != nullptr) FOwner->Closed();
  }

private:
  TForm* FOwner;
};

class ClientWidget : public QWidget {
public:
  explicit ClientWidget(TForm* owner) : FOwner(owner) {}
  void Detach() { FOwner = nullptr; }

protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    // The child controls are laid out again on every resize of the client area.
    if (FOwner != nullptr) FOwner->AlignControls();
  }

private:
  TForm* FOwner;
};

}  // namespace

// The window gets the form's pointer before the form is fully built; it only stores it.
TForm::TForm(TComponent* AOwner) : TWinControl(AOwner, new FormWindow(this)) {
  auto* client = new ClientWidget(this);
  Window()->setCentralWidget(client);
  FClient = client;
  SetColor(clBtnFace);
}

TForm::~TForm() {
  // Owned components are destroyed first, while the window still reaches this form.
  DestroyComponents();
  if (auto* w = static_cast<FormWindow*>(Widget())) w->Detach();
  if (auto* c = static_cast<ClientWidget*>(FClient)) c->Detach();
  // A destroyed main form is cleared so a later close does not act on it.
  if (Application()->MainForm == this) Application()->MainForm = nullptr;
}

QMainWindow* TForm::Window() const { return static_cast<QMainWindow*>(Widget()); }

QWidget* FormClientWidget(TForm& Form) { return Form.FClient; }

std::string TForm::Caption() const { return Window()->windowTitle().toStdString(); }
void TForm::SetCaption(const std::string& Value) { Window()->setWindowTitle(QString::fromStdString(Value)); }

int TForm::ClientWidth() const { return FClient->width(); }
int TForm::ClientHeight() const { return FClient->height(); }

TRect TForm::AlignArea() const { return Rect(0, 0, FClient->width(), FClient->height()); }

void TForm::SetClientSize(int AWidth, int AHeight) {
  // The menu bar's height is added so the client area gets AHeight: client 400 high with a
  // 22-pixel menu gives a 422-pixel window.
  int menu = Window()->menuWidget() ? Window()->menuWidget()->sizeHint().height() : 0;
  Window()->resize(AWidth, AHeight + menu);
  // The client is resized directly too, so AlignControls sees the new size before Qt's layout
  // pass.
  FClient->resize(AWidth, AHeight);
  AlignControls();
}

void TForm::SetOuterSize(int AWidth, int AHeight) {
  // The frame is the window manager's; the platform's outer size counts a
  // caption bar and borders, which we take as the usual 8 + 31 pixels.
  SetClientSize(AWidth - 8, AHeight - 31 - (Window()->menuWidget() ? Window()->menuWidget()->sizeHint().height() : 0));
}

int TForm::OuterWidth() const { return Window()->frameGeometry().width(); }
int TForm::OuterHeight() const { return Window()->frameGeometry().height(); }

void TForm::MoveTo(int ALeft, int ATop) { Window()->move(ALeft, ATop); }

TPoint TForm::Position() const { return TPoint{Window()->x(), Window()->y()}; }

void TForm::SetBorderStyle(TFormBorderStyle Value) {
  if (Value == bsDialog) {
    Window()->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // A dialog border fixes the window at its present size.
    Window()->setFixedSize(Window()->size());
  }
}

QMenuBar* TForm::MenuBar() { return Window()->menuBar(); }

void TForm::Show() {
  // Centred only on the first show; later shows keep the place the window was left: a 1024-wide
  // screen and a 400-wide window give Left 312.
  if (PositionKind == poScreenCenter && !FCentred) {
    FCentred = true;
    MoveTo((ScreenWidth() - Window()->width()) / 2, (ScreenHeight() - Window()->height()) / 2);
  }
  Window()->show();
  Window()->raise();
  Window()->activateWindow();
}

void TForm::Hide() {
  Window()->hide();
  // Hiding ends the form's activation; Qt sends no matching event.
  Deactivated();
}
void TForm::Close() { Window()->close(); }
bool TForm::Showing() const { return Window()->isVisible(); }

TModalResult TForm::ShowModal() {
  // Cleared so an earlier result does not end the new modal run.
  ModalResult = mrNone;
  return DialogHost().ShowModal(*this);
}

void TForm::SetModalResult(TModalResult Value) {
  ModalResult = Value;
  // Setting a result closes the form only during a modal run, and mrNone never closes it.
  if (Value != mrNone && FModalLoop != nullptr) Close();
}

void TForm::DoCreate() {
  if (OnCreate) OnCreate(this);
}

void TForm::Activated() {
  // Guards against repeated activate events, so OnActivate runs once per activation.
  if (FActive) return;
  FActive = true;
  if (OnActivate) OnActivate(this);
}

void TForm::Deactivated() {
  // Activation is between the application's own forms, and a form's showing
  // ends with Closed or Hide: losing the focus to another application does
  // not deactivate it.
  if (!FActive) return;
  FActive = false;
  if (OnDeactivate) OnDeactivate(this);
}

void TForm::Closed() {
  if (FModalLoop != nullptr) {
    // Closing without a result set, e.g. by the window's close button, counts as mrCancel.
    if (ModalResult == mrNone) ModalResult = mrCancel;
    // Ends loop.exec in RunFormModal.
    FModalLoop->quit();
  }
  Deactivated();
  // Closing the main form ends the application's event loop.
  if (Application()->MainForm == this) Application()->Terminate();
}

TModalResult RunFormModal(TForm& Form) {
  QEventLoop loop;
  // The loop lives on this stack frame; the pointer is cleared again before the loop goes out of
  // scope.
  Form.FModalLoop = &loop;
  Form.Window()->setWindowModality(Qt::ApplicationModal);
  Form.Show();
  // Shown means active for a modal form, also where no window manager
  // reports the activation.
  Form.Activated();
  loop.exec();
  Form.FModalLoop = nullptr;
  // The form is hidden, not destroyed, so its ModalResult can be read.
  Form.Window()->hide();
  return Form.ModalResult;
}

int ScreenWidth() {
  QScreen* s = QGuiApplication::primaryScreen();
  // Without a primary screen a fixed size is returned.
  return s ? s->geometry().width() : 1024;
}

int ScreenHeight() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->geometry().height() : 768;
}
