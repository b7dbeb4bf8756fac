#pragma once
// Small pieces Vantrel's forms share: controls named as the design names them (tests find
// them by that name), and the fixed dialog border.
#include "vantrel/engine/store/Settings.h"

#include <QLabel>
#include <QWidget>

#include <string>

template <class W>
W* named(W* w, const char* name) {
    w->setObjectName(name);
    return w;
}

// A label for text from outside (a site's name, a server's reason, a refusal): shown as
// it is, never read as markup.
inline QLabel* PlainLabel(QLabel* label) {
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A dialog border: fixed size, a title bar, and the close box unless the form has none.
inline void SetDialogBorder(QWidget& w, bool closeBox = true) {
    Qt::WindowFlags flags =
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
    if (closeBox) flags |= Qt::WindowCloseButtonHint;
    w.setWindowFlags(flags);
}

// The folder pickers of the site and option dialogs: their help context, and the folder
// they start in where no folder of the user's is known (the user's home).
inline constexpr int kSelectFolderHelp = 10050;
inline std::string HomeFolder() { return Settings::HomeFolder(); }
