#pragma once
// The base of the two panes of the splitter frame: it accepts dropped addresses and files
// (a shortcut file gives its target), shows the pane's context menu and routes copy, cut and
// paste to the focused control. The view commands (open, exclude, set as root...) are run
// by the active view through UpdateCommand/OnCommand, which the main frame calls.
//
// Thread rules: window thread only.
#include <QWidget>

#include <string>

class COskavelDoc;
class COskavelFrameServices;
class QMenu;

class COskavelView : public QWidget {
    Q_OBJECT
  public:
    // Command ids of the view commands.
    static constexpr int kCmdOpen = 32774;
    static constexpr int kCmdOpenLocally = 32791;
    static constexpr int kCmdExclude = 32799;
    static constexpr int kCmdSetAsRoot = 32818;
    static constexpr int kCmdAllLinks = 32839;
    static constexpr int kCmdCopy = 57634;
    static constexpr int kCmdCut = 57635;
    static constexpr int kCmdPaste = 57637;

    // The update rule's answer for a command.
    struct CommandState {
        bool enabled = false;
        bool checked = false;
    };

    explicit COskavelView(QWidget* parent = nullptr);

    void SetDocument(COskavelDoc* doc) { doc_ = doc; }
    COskavelDoc* GetDocument() const { return doc_; }
    void SetFrameServices(COskavelFrameServices* frame) { frame_ = frame; }
    COskavelFrameServices* GetFrameServices() const { return frame_; }

    // The context menu's id; -1: none.
    virtual int GetContextMenuId() const { return -1; }
    // A dropped address or file: to the main frame's OpenUrl without starting.
    virtual void OnUrlDropped(const std::string& text);
    // false when the view does not handle id.
    virtual bool UpdateCommand(int id, CommandState& state);
    virtual bool OnCommand(int id);
    // The menu for GetContextMenuId, built for this view (null: none). Owned by the caller.
    virtual QMenu* CreateContextMenu();
    // Shows the context menu at a position in global coordinates.
    void ShowContextMenu(const QPoint& globalPos);

    // The text a drop would give ("" when it gives none): plain text as it is, else the
    // first dropped file's path resolved through its shortcut.
    static std::string DroppedText(const class QMimeData* data);

  protected:
    // The commands on the selected link both link views share: open, open locally, the
    // exclude check and set as root. false when id is not one of them.
    bool UpdateLinkCommand(int id, const class CLinkNode* selected, CommandState& state) const;
    // Runs open, open locally or set as root on selected; false for any other id.
    bool OnLinkCommand(int id, class CLinkNode* selected);
    // Adds a command of this view to menu, with its update rule applied.
    void addCommand(QMenu* menu, int id, const QString& text);
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    bool acceptsDrag(const class QMimeData* data) const;
    COskavelDoc* doc_ = nullptr;
    COskavelFrameServices* frame_ = nullptr;
};
