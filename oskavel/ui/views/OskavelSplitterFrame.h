#pragma once
// The client area of the main window: a splitter with the link tree on the left and the
// details list on the right. The tree pane's width is kept in "General"/"Treeview Width"
// (a third of the client width the first time).
//
// The main frame owns this widget (as its central widget) and gives it the frame services.
//
// Thread rules: window thread only.
#include <QPointer>
#include <QSplitter>
#include <QWidget>

class COskavelDetailsView;
class COskavelDoc;
class COskavelFrameServices;
class COskavelTreeView;
class COskavelView;

// The splitter of the frame: the bar can always be dragged.
class CViewExSplitWnd : public QSplitter {
    Q_OBJECT
  public:
    explicit CViewExSplitWnd(QWidget* parent = nullptr);
    bool IsTrackingAllowed() const { return trackingAllowed_ != 0; }
    // The frame's active view: the pane that had the focus last, also while the focus is
    // elsewhere (the address box, a bar); null before any pane had it.
    COskavelView* GetActivePane() const;

  private:
    COskavelView* paneOf(QWidget* widget) const;

    int trackingAllowed_ = 1;
    QPointer<COskavelView> active_;
};

class COskavelSplitterFrame : public QWidget {
    Q_OBJECT
  public:
    explicit COskavelSplitterFrame(QWidget* parent = nullptr);
    // Writes the tree pane's width.
    ~COskavelSplitterFrame() override;

    // Creates the splitter and both views for a client area of clientSize; false when any
    // of them could not be made.
    bool OnCreateClient(QSize clientSize, COskavelFrameServices* frame);
    // The initial update of both views for doc (also for every new document).
    void OnInitialUpdate(COskavelDoc* doc);
    // Writes "General"/"Treeview Width".
    void OnDestroy();

    COskavelTreeView* GetTreeView() const { return tree_; }
    COskavelDetailsView* GetDetailsView() const { return details_; }
    CViewExSplitWnd* GetSplitter() const { return splitter_; }
    // The view holding the focus (the tree view when none does).
    COskavelView* GetActiveView() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    CViewExSplitWnd* splitter_ = nullptr;
    COskavelTreeView* tree_ = nullptr;
    COskavelDetailsView* details_ = nullptr;
    bool saved_ = false;
};
