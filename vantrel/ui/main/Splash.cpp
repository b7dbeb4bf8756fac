/*
 * Shows a borderless start-up picture, loaded at the first showing unless LoadPicture() has
 * already succeeded. The outcome is kept in loaded_ and the reason for a failure in error_, which
 * the log and the error box share.
 */
#include "vantrel/ui/main/Splash.h"

#include "platform/core/Paths.h"
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/base/Log.h"
#include "vantrel/ui/common/JpegImage.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TSplash::TSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("Splash");
    setWindowTitle("Vantrel Splash Screen");
    image1_ = new QLabel(this);
    image1_->setObjectName("Image1");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image1_);
    resize(100, 60);
}

std::string TSplash::PictureFile() {
    const std::string own = plat::ProgramFolder("vantrel") + "/splashf.jpg";
    if (plat::FileExists(own)) return own;
    const std::string shipped = plat::ShippedDataFolder("vantrel");
    // With no shipped folder the missing path is returned anyway, so that the load fails with a
    // message naming it.
    return shipped.empty() ? own : shipped + "/splashf.jpg";
}

bool TSplash::LoadPicture(const std::string& path) {
    std::string err;
    const QImage picture = LoadJpegFile(path, &err);
    if (picture.isNull()) {
        error_ = "Splash picture " + path + " not loaded: " + err;
        GlobalLog().Add(error_);
        return false;
    }
    image1_->setPixmap(QPixmap::fromImage(picture));
    setFixedSize(picture.size());
    // A 400 by 300 picture on a 1920 by 1080 screen at the origin: centre (959, 539) gives the
    // corner (759, 389).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(picture.width() / 2, picture.height() / 2));
    loaded_ = true;
    return true;
}

void TSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Start-up goes on with an empty splash window once the user has read why.
    if (!loaded_ && !tried_) {
        // Set before the load: the modal error box runs its own event loop, and a second show
        // event must not try again.
        tried_ = true;
        if (!LoadPicture(PictureFile())) plat::MessageDlg(error_, plat::mtError, plat::mbOK);
    }
}
