// PlumerisSetup program entry.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstring>

int main(int argc, char** argv) {
    bool smoke = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--smoke") == 0) smoke = true;
    QApplication app(argc, argv);
    QDialog dialog;
    dialog.setWindowTitle("Plumeris Setup");
    if (smoke) QTimer::singleShot(0, &dialog, &QDialog::reject);
    dialog.exec();
    return 0;
}
