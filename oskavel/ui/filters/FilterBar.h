#pragma once
// The content of the Filter docking bar: an add button with a list of the twelve filter
// types above a tree of the crawl's filter tree. The tree's items point at the filter nodes,
// so it must be refreshed after every change of the tree, its own (Add, Modify, Delete,
// Paste) and every replacement of the whole tree (Load, the wizard, a new document, a
// profile).
//
// Keys (key presses inside the bar): Enter in the tree is Modify, Enter elsewhere Add,
// Delete is Delete, each consumed; the copy and paste keys run Copy and Paste. A right click
// in the tree selects the item under the mouse; the menu is the docking bar's (menu 202,
// BuildContextMenu), whose commands go to the main window.
// Thread rules: window thread only; the tree changes only while no crawl runs: while the
// bar is disabled (Enable(false)) every change is refused, whatever it comes from.
#include <QWidget>

#include <functional>

class CDragTreeCtrl;
class CFilterNode;
class QComboBox;
class QMenu;
class QModelIndex;
class QPushButton;

class CFilterBar : public QWidget {
    Q_OBJECT
  public:
    // The main window's commands that the context menu sends.
    enum Command { CmdAdd = 32823, CmdModify = 32824, CmdDelete = 32830 };
    // The tip text is cut to this many characters.
    static constexpr int kMaxTipText = 1024;

    // root: the crawl engine's filter root (not owned).
    explicit CFilterBar(CFilterNode* root, QWidget* parent = nullptr);
    // Stores the type list's text as "General"/"Last filter type".
    ~CFilterBar() override;

    // Fills the tree again from the root (items stay expanded or collapsed as the user left
    // them), then asks for the waiting objects to be re-filtered.
    void Refresh();
    // Refresh after the whole tree was replaced (a new document, a profile, Load, the
    // wizard): the new tree is shown expanded.
    void ShowNewTree();
    // A filter of the listed type under the selected filter (the root when none is
    // selected), configured first; Cancel adds nothing.
    void OnAdd();
    // The selected filter's dialog, under its lock.
    void OnModify();
    // Deletes the selected filter with its subtree; never the root.
    void OnDelete();
    // The selected filter's text form to the clipboard. false: the key goes on.
    bool OnCopy();
    // Adds the filters of the clipboard's text under the selected filter. false: the key
    // goes on.
    bool OnPaste();
    // Enables or disables the tree and the add button (a crawl starts or ends); while
    // disabled, Add, Modify, Delete and Paste change nothing.
    void Enable(bool enable);
    bool ChangesAllowed() const { return m_enabled; }

    CFilterNode* GetSelectedFilter() const;
    // Selects the node's item (null: no selection).
    void SelectFilter(CFilterNode* node);
    // The item's tip: the filter's tip text, cut to kMaxTipText.
    QString TipText(const QModelIndex& item) const;
    CFilterNode* GetRoot() const { return m_root; }
    // The entries of menu 202, enabled as the command sink's rules say.
    void BuildContextMenu(QMenu& menu);
    // CMainFrame::RefilterLinks, run by every refresh.
    void SetRefilter(std::function<void()> refilter) { m_refilter = std::move(refilter); }
    // The main window's commands for the menu: run false asks whether the command is enabled,
    // run true carries it out (the window checks its rule again) and tells whether it ran.
    // Unset, the bar runs them itself.
    using CommandSink = std::function<bool(int command, bool run)>;
    void SetCommandSink(CommandSink sink) { m_commandSink = std::move(sink); }

    QPushButton* m_addButton;
    CDragTreeCtrl* m_tree;
    QComboBox* m_typeList;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void sendCommand(int command);

    CFilterNode* m_root;
    bool m_enabled = true;
    std::function<void()> m_refilter;
    CommandSink m_commandSink;
};
