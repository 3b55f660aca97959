// Full screen: the main window's picture view moved into a borderless
// window that covers the screen, on black, fitted and centred. The view
// itself moves (not a copy), so the picture, its animation and a load in
// progress carry on; leaving puts it back as it was.
#pragma once

#include <functional>
#include <memory>

#include "AdvImage.h"
#include "Forms.h"

class TFullScreen {
public:
  // OnLeave is called (later, from the event loop) when the window is closed
  // by other means than destroying this object, e.g. by the window manager.
  TFullScreen(TAdvImage& View, std::function<void()> OnLeave = {});
  ~TFullScreen();
  TFullScreen(const TFullScreen&) = delete;
  TFullScreen& operator=(const TFullScreen&) = delete;

  TForm& Window() { return *FForm; }

private:
  TAdvImage& FView;
  std::unique_ptr<TForm> FForm;
  // What the view was before.
  TWinControl* FOldParent;
  TAlign FOldAlign;
  TRect FOldBounds;
  bool FOldFrame, FOldCenter, FOldStretch;
  std::unique_ptr<QObject> FCloseWatch;
};
