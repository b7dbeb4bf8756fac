// Oskavel program entry.
#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <cstring>

int main(int argc, char** argv) {
    bool smoke = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Oskavel");
    window.show();
    if (smoke) QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
