/*
 * Loads and saves the main window's view choices, window geometry and lists width through an
 * INI-format QSettings store in user scope. Read starts from the struct's defaults and overrides
 * each with any stored value; Write always saves the four flags, but geometry and width only when
 * set, so an unset value never overwrites a stored one.
 */
#include "ViewSettings.h"

#include <QSettings>

namespace {

// Each call opens a fresh store on the same organisation and application, so Read and Write share
// one file.
QSettings Store() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Orvik", "orvik-viewer"); }

}  // namespace

ViewSettings ViewSettings::Read() {
  ViewSettings s;
  QSettings store = Store();
  s.CenterView = store.value("view/center", s.CenterView).toBool();
  s.StretchRatio = store.value("view/stretchRatio", s.StretchRatio).toBool();
  s.EnlargeToFit = store.value("view/enlargeToFit", s.EnlargeToFit).toBool();
  s.ClassicGIFFrames = store.value("view/classicGifFrames", s.ClassicGIFFrames).toBool();
  s.WindowGeometry = store.value("window/geometry").toByteArray();
  bool ok = false;
  // A missing, non-numeric or non-positive width becomes 0 ("none yet"); a stored "-5" reads as 0.
  const int width = store.value("window/listsWidth", 0).toInt(&ok);
  s.ListsWidth = ok && width > 0 ? width : 0;
  return s;
}

void ViewSettings::Write() const {
  QSettings store = Store();
  store.setValue("view/center", CenterView);
  store.setValue("view/stretchRatio", StretchRatio);
  store.setValue("view/enlargeToFit", EnlargeToFit);
  store.setValue("view/classicGifFrames", ClassicGIFFrames);
  if (!WindowGeometry.isEmpty()) store.setValue("window/geometry", WindowGeometry);
  if (ListsWidth > 0) store.setValue("window/listsWidth", ListsWidth);
  // A full disk or a read-only folder loses the choices, not the session.
  store.sync();
}
