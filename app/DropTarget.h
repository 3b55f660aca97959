// Dropping on the main window: a picture file or a folder dropped anywhere on
// it opens; anything else is refused without a word.
#pragma once

#include <QObject>

#include <functional>
#include <string>

class QMimeData;
class QWidget;

// The first local picture file or folder a drag carries (its path's bytes
// as the file system has them), or "" when it carries none.
std::string DroppedPath(const QMimeData& Data);

// Watches drags over Window (and every widget in it) and hands the dropped
// path to OnOpen once the drop has finished. Owned by Window.
class TDropTarget : public QObject {
public:
  TDropTarget(QWidget* Window, std::function<void(const std::string&)> OnOpen);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  std::function<void(const std::string&)> FOnOpen;
};
