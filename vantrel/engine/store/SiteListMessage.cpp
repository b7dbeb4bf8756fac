// The site list's message box, apart from SiteList.cpp: the UI seam's clock and the date
// unit's clock share a name.
#include "platform/ui/core/UiServices.h"
#include "vantrel/engine/store/SiteList.h"

void TSiteList::Message(const std::string& text) const {
    if (message_)
        message_(text);
    else
        plat::MessageDlg(text, plat::mtInformation, plat::mbOK);
}
