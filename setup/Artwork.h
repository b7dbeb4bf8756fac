#pragma once
// The dialog's icon (103) and the picture on the pages (111), drawn in code.
#include <QIcon>
#include <QPixmap>

QIcon SetupIcon();
QPixmap SetupPicture(int width, int height);
