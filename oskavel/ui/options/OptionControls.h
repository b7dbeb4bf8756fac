#pragma once
// The lists and small dialogs that the option pages, the filter dialogs and the filter
// wizard share: the MIME-type check list, the URL drop list, the user-agent chooser and the
// password dialog.
// Thread rules: window thread only.
#include <QDialog>
#include <QListWidget>

#include <functional>
#include <string>
#include <vector>

class QLineEdit;
class QMenu;

// The known MIME types with a check box each. Data: two ";" lists, the checked types and the
// unchecked ones.
class CFileTypeCheckList : public QListWidget {
    Q_OBJECT
  public:
    enum Command { CheckAll = 32793, UncheckAll = 32794, CheckType = 32797, UncheckType = 32795 };

    explicit CFileTypeCheckList(QWidget* parent = nullptr);

    // Lists every known type (the list emptied first) and ticks each that is an entry of the
    // checked list (letter case ignored).
    void Init();
    // Builds both lists again from the items (both emptied first); the checked list is
    // lower-cased. Then saves the known types.
    void Collect();
    // false without a selected item; else true, with the item's text up to its first "/" in
    // major when it has one (major untouched otherwise).
    bool GetSelectedMajorType(std::string& major) const;
    // Menu 153 for the selected item ("Check '%s'" and "Uncheck '%s'" with its major type).
    void BuildContextMenu(QMenu& menu);
    void RunCommand(int command);
    // Whether any item is ticked.
    bool AnyChecked() const;

    std::string m_checked;
    std::string m_unchecked;

  signals:
    void checksChanged();

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
};

// A sorted list of URL entries that also takes dropped addresses and Internet Shortcut files.
class CUrlDropList : public QListWidget {
    Q_OBJECT
  public:
    explicit CUrlDropList(QWidget* parent = nullptr);

    // Shows every entry of the array.
    void Init();
    // The array receives every item in list order.
    void Collect();
    // A shortcut file becomes its target; an HTTP or HTTPS address is added when new.
    void AddUrl(const std::string& text);
    // Adds text unless it is empty or an item equal to it ignoring case exists; true when added.
    bool AddIfNew(const std::string& text);

    std::vector<std::string> m_entries;
    // Whether a dropped address may become an entry (the owner tells the user why not);
    // unset, every address may.
    std::function<bool(const std::string& text)> AcceptDropped;

  signals:
    void entriesChanged();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// 217 "Select Browser User-Agent".
class CUserAgentDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CUserAgentDlg(QWidget* parent = nullptr);
    // The agent string of the "Oskavel" entry.
    static std::string OskavelAgent();

    std::vector<std::string> m_names;
    std::vector<std::string> m_agents;
    std::string m_agent;  // the chosen agent string
    QListWidget* m_list = nullptr;
};

// 159 "Set Password".
class CPasswordDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CPasswordDlg(QWidget* parent = nullptr);
    void accept() override;

    std::string m_password;
    QLineEdit* m_edit = nullptr;
};

// Standard OK and Cancel buttons at the bottom of a dialog's layout.
class QDialogButtonBox;
QDialogButtonBox* AddOkCancel(QDialog* dialog);
