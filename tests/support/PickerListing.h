#pragma once
// Takes an open file picker to a folder as a user does (the folder typed into the name box,
// then Return), waits until it lists `firstListed` first, keeps what it showed, then closes
// it with Escape.
#include "tests/support/EventLoop.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QStringList>
#include <QTest>
#include <string>

namespace testsupport {

struct PickerListing {
    QString shownIn;      // the folder the picker ended in
    QStringList shown;    // its entries there
    bool closed = false;  // Escape closed it
};

// False, with nothing pressed, when the picker has no name box or list to drive.
inline bool ListFolderInPicker(QFileDialog* picker, const std::string& folder, const QString& firstListed,
                               PickerListing& out) {
    auto* name = picker->findChild<QLineEdit*>("fileNameEdit");
    auto* view = picker->findChild<QListView*>("listView");
    if (!name || !view) return false;
    name->setText(QString::fromStdString(folder + "/"));
    QTest::keyClick(name, Qt::Key_Return);
    WaitIdleFor(
        [&] {
            return view->model()->rowCount(view->rootIndex()) > 0 &&
                   view->model()->index(0, 0, view->rootIndex()).data().toString() == firstListed;
        },
        5000);
    out.shownIn = picker->directory().absolutePath();
    for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i)
        out.shown << view->model()->index(i, 0, view->rootIndex()).data().toString();
    QTest::qWait(500);  // the entries' kinds and icons come in meanwhile
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    out.closed = !picker->isVisible();
    if (!out.closed) picker->reject();
    return true;
}

}  // namespace testsupport
