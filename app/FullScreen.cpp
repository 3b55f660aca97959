/*
 * Takes over the picture view for full-screen showing. The constructor notes the view's parent,
 * alignment, bounds and display options, moves it into a new black form and shows that form full
 * screen; the destructor puts every noted value back. A close event filter, present only when a
 * leave callback is given, turns an outside close into a deferred call of that callback.
 */
#include "FullScreen.h"

#include <QEvent>
#include <QMainWindow>
#include <QTimer>

namespace {

// Tells when the full-screen window is closed from outside.
class CloseWatch : public QObject {
public:
  explicit CloseWatch(std::function<void()> onClose) : FOnClose(std::move(onClose)) {}

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Close && FOnClose) {
      // Leaving destroys the window: not while it handles its own event.
      QTimer::singleShot(0, [f = FOnClose] { f(); });
    }
    // Lets the close go on; the filter only watches.
    return false;
  }

private:
  std::function<void()> FOnClose;
};

}  // namespace

TFullScreen::TFullScreen(TAdvImage& View, std::function<void()> OnLeave)
    : FView(View),
      FForm(std::make_unique<TForm>(nullptr)),
      FOldParent(View.Parent()),
      FOldAlign(View.Align()),
      FOldBounds(View.BoundsRect()),
      FOldFrame(View.ShowFrame3D()),
      FOldCenter(View.CenterView()),
      FOldStretch(View.StretchRatio()) {
  FForm->SetCaption(Application()->Title);
  FForm->SetColor(clBlack);
  FView.SetParent(FForm.get());
  FView.SetAlign(alClient);
  FView.SetShowFrame3D(false);
  FView.SetCenterView(true);
  FView.SetStretchRatio(true);
  FView.FitToWindow();
  if (OnLeave) {
    FCloseWatch = std::make_unique<CloseWatch>(std::move(OnLeave));
    FForm->Window()->installEventFilter(FCloseWatch.get());
  }
  FForm->Window()->showFullScreen();
  FView.Widget()->setFocus();
}

TFullScreen::~TFullScreen() {
  if (FCloseWatch) FForm->Window()->removeEventFilter(FCloseWatch.get());
  FView.SetParent(FOldParent);
  FView.SetAlign(FOldAlign);
  // Explicit bounds matter only without alignment; an aligned view is placed by its parent.
  if (FOldAlign == alNone) FView.SetBounds(FOldBounds.Left, FOldBounds.Top, FOldBounds.Width(), FOldBounds.Height());
  FView.SetShowFrame3D(FOldFrame);
  FView.SetCenterView(FOldCenter);
  FView.SetStretchRatio(FOldStretch);
  FView.FitToWindow();
  // Fitting turns stretching on, so it is turned off again when it was off before.
  if (!FOldStretch) FView.SetStretchRatio(false);
  FView.Invalidate();
  FForm->Hide();
  if (FView.Widget() && FView.Widget()->window()) FView.Widget()->setFocus();
}
