/*
 * Builds the address tool bar: a fixed-width history combo, made as a child of the bar and placed
 * in it as a widget.
 */
#include "oskavel/ui/frame/UrlToolBar.h"

#include "oskavel/ui/controls/UrlHistoryCombo.h"

#include <QFontDatabase>

CUrlToolBar::CUrlToolBar(QWidget* parent) : QToolBar("URL", parent) {
    setObjectName("59392");
    setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    setIconSize(QSize(16, 15));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The system's own interface font serves every script here.
    m_font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    m_combo = new CUrlHistoryCombo(this);
    m_combo->setObjectName("UrlCombo");
    m_combo->setFont(m_font);
    m_combo->SetSection("URL History");
    // An empty history has no row 0 to choose, so the box is then left as it is.
    if (m_combo->count() > 0) m_combo->setCurrentIndex(0);
    m_combo->setFixedWidth(300);
    m_combo->setToolTip("Address");
    addWidget(m_combo);
}
