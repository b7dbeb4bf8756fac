#pragma once
// The address box: an editable drop-down list of addresses whose history is kept in a
// registry section of the program's key (values "0", "1", ... in list order). The history is
// written on every commit, so it survives a crash.
//
// Thread rules: window thread only.
#include <QComboBox>

#include <string>

class CUrlHistoryCombo : public QComboBox {
    Q_OBJECT
  public:
    explicit CUrlHistoryCombo(QWidget* parent = nullptr);

    // Remembers the section ("": no history) and loads it.
    void SetSection(const std::string& name);
    const std::string& GetSection() const { return section_; }
    // Appends each non-empty stored text the list does not hold yet (letter case ignored).
    void Load();
    // Moves the edit text (when not empty) to the top, selects it and writes the history.
    void Commit();
    // Empties the list and the edit text; the stored history is deleted.
    void ClearHistory();

    void showPopup() override;

  signals:
    // Enter was pressed in the box (after the commit); the tool bar starts the download.
    void ReturnPressed();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    std::string section_;
};
