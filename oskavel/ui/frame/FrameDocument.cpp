/*
 * Forwards the frame's calls to a document it owns and passes titles back through OnTitle;
 * NewDocument refuses during a crawl and empties the root before resetting.
 */
#include "oskavel/ui/frame/FrameDocument.h"

COskavelDocAdapter::COskavelDocAdapter() {
    m_doc.SetTitleListener([this](const std::string& title) {
        if (OnTitle) OnTitle(title);
    });
    m_doc.OnNewDocument();
}

COskavelDocAdapter::~COskavelDocAdapter() { m_doc.OnCloseDocument(); }

bool COskavelDocAdapter::NewDocument() {
    if (m_doc.IsBusy()) return false;
    m_doc.SetRootUrl("", false);
    return m_doc.OnNewDocument();
}

bool COskavelDocAdapter::RootCompleted() const { return m_doc.GetRoot().GetStatus() == kStatusComplete; }
