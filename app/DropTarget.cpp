#include "DropTarget.h"

#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include "OpenPath.h"
#include "SysUtils.h"

std::string DroppedPath(const QMimeData& Data) {
  if (!Data.hasUrls()) return "";
  for (const QUrl& url : Data.urls()) {
    if (!url.isLocalFile()) continue;
    // Decoded from the percent-encoded form: a name whose bytes are not
    // UTF-8 keeps them (QUrl::toLocalFile would replace them).
    const std::string path =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
    if (DirectoryExists(path) || IsPictureFile(path)) return path;
  }
  return "";
}

TDropTarget::TDropTarget(QWidget* Window, std::function<void(const std::string&)> OnOpen)
    : QObject(Window), FOnOpen(std::move(OnOpen)) {
  Window->setAcceptDrops(true);
  Window->installEventFilter(this);
}

bool TDropTarget::eventFilter(QObject* Watched, QEvent* Event) {
  switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(Event);
      if (drag->mimeData() != nullptr && !DroppedPath(*drag->mimeData()).empty()) {
        drag->acceptProposedAction();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(Event);
      const std::string path = drop->mimeData() != nullptr ? DroppedPath(*drop->mimeData()) : "";
      if (path.empty()) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      // Opened after the drop has returned: an error box must not hold the
      // program the drag came from.
      QTimer::singleShot(0, this, [this, path]() { FOnOpen(path); });
      return true;
    }
    default: return QObject::eventFilter(Watched, Event);
  }
}
