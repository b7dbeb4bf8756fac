// The download's message boxes, apart from Download.cpp: the UI seam's clock and the
// date unit's clock share a name.
#include "platform/ui/core/UiServices.h"

#include <string>

void DownloadErrorBox(const std::string& text) { plat::MessageDlg(text, plat::mtError, {plat::mbOK}, 0); }
