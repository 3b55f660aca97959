// What the main window remembers between runs: the View choices, the
// window's place and size and the width of the lists, in the user's config
// folder (Qt's settings, organisation "Orvik", application "orvik-viewer").
#pragma once

#include <QByteArray>

struct ViewSettings {
  bool CenterView = true;
  bool StretchRatio = true;
  bool EnlargeToFit = false;
  bool ClassicGIFFrames = false;  // GIFs as raw frames instead of composed
  QByteArray WindowGeometry;  // as QWidget::saveGeometry gives it; empty: none yet
  int ListsWidth = 0;         // 0: none yet

  // Missing or unreadable values keep the defaults above.
  static ViewSettings Read();
  void Write() const;
};
