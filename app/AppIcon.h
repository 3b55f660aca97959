// The program's icon, the same in the window and on the desktop.
#pragma once

#include <QIcon>

QIcon AppIcon();
