#pragma once
// TDropURLTarget: takes links and shortcuts dropped on a window. A link dragged from a
// browser ("text/x-moz-url", "text/uri-list" or plain text) gives its address (and the
// link's title where the data has one); a dropped ".url" or ".desktop" file gives the
// address it points to and its file name as the title. Drags that start inside the
// program (moving a tree node) are left to the widget they are over.
//
// Window thread only.
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>
#include <string>

class QMimeData;
class QWidget;

class TDropURLTarget : public QObject {
  public:
    // The drag data of a site-tree node moved within the tree: never an address.
    static constexpr const char* kTreeNodeMime = "application/x-vantrel-tree-node";

    using TDropEvent = std::function<void(TDropURLTarget* sender, QPoint point)>;

    explicit TDropURLTarget(QObject* parent = nullptr);
    ~TDropURLTarget() override;

    // The last dropped data, read at the drop.
    std::string URL;
    std::string Title;
    // The point is in the registered window's client coordinates.
    TDropEvent OnEnter;
    TDropEvent OnDrop;

    // Drops anywhere on the window (its child widgets included) come here.
    void Register(QWidget* window);
    void Revoke();
    QWidget* Window() const { return window_; }

    // Whether the data offers a form that may hold an address.
    static bool HasURLData(const QMimeData& data);
    // URL and Title from the data; false when no form of it gives an address.
    bool GetURLData(const QMimeData& data);
    void ClearData() { URL.clear(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool fromOutside(QObject* source) const;

    QPointer<QWidget> window_;
};
