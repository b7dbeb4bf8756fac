#pragma once
// The left pane: the link tree. It is the crawl engine's notification window: every notice
// (message 1027) goes to the document's update of all views; at the end of a crawl it starts
// the next batch entry or finishes the crawl (log lines, status text, refill, the frame's
// finish, and in command-line mode the end of the program, with a non-zero exit code when
// the crawl was stopped).
//
// Thread rules: window thread only.
#include "oskavel/engine/doc/OskavelDoc.h"
#include "oskavel/ui/views/OskavelView.h"

class CLinkTreeCtrl;
class COskavelDetailsView;

class COskavelTreeView : public COskavelView, public COskavelDocTreeView {
    Q_OBJECT
  public:
    // Exit code of command-line mode (1 when the start page was not copied, which the frame
    // decides).
    static constexpr int kExitComplete = 0;

    explicit COskavelTreeView(QWidget* parent = nullptr);
    ~COskavelTreeView() override;

    // Registers with doc and as the engine's notification window, attaches the icons and
    // fills the tree from the root. Runs again for every new document.
    void OnInitialUpdate(COskavelDoc* doc);
    void OnUpdate(COskavelDocView* sender, int hint, CLinkNode* object) override;
    void RebuildTree() override;
    // Message 1027: to the document's update of all views. Returns 0.
    long OnViewNotify(int hint, CLinkNode* object);

    CLinkNode* GetSelectedLink() const;
    void ShowSelectedInDetails();
    void SetDetailsView(COskavelDetailsView* details) { details_ = details; }
    CLinkTreeCtrl* GetTree() const { return tree_; }

    int GetContextMenuId() const override { return 135; }
    QMenu* CreateContextMenu() override;
    bool UpdateCommand(int id, CommandState& state) override;
    bool OnCommand(int id) override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void finishCrawl();

    CLinkTreeCtrl* tree_;
    COskavelDetailsView* details_ = nullptr;
};
