#pragma once
// The URL tool bar: its first place is the address box (control 1005, 300 pixels wide) with
// the saved history of "URL History", in the font the bar keeps for it.
//
// Thread rules: window thread only.
#include <QFont>
#include <QToolBar>

class CUrlHistoryCombo;

class CUrlToolBar : public QToolBar {
  public:
    explicit CUrlToolBar(QWidget* parent);
    CUrlHistoryCombo* GetCombo() const { return m_combo; }

  private:
    CUrlHistoryCombo* m_combo;
    QFont m_font;
};
