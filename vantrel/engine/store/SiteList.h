#pragma once
// The site list: every TSite of the program, the user's category tree and the site file
// "Sites.dat" in the program folder.
//
// The tree's root is the category "Sites"; its nodes carry categories, sites, bookmarks
// received with the news and the categories made for those bookmarks. The tree is a plain
// model (no widgets): the main window shows it through a view model of its own, which
// hears of every structural change through TSiteTreeObserver.
//
// Ownership: the list owns every site (RemoveSite frees one); a tree node owns its
// category and bookmark objects but never a site, so deleting a node loses no site.
//
// Window thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "vantrel/engine/store/Site.h"

class QObject;
class TTag;

// Node objects. The kind of a node is told by the exact class of its object.
class TCategory : public TNode {};
// A category made for bookmarks received with the news; removed again with them.
class TAddedCategory : public TNode {};
class TBrowseNode : public TNode {
  public:
    std::string LocalFile;  // the local page the bookmark opens, relative to the program folder
    std::string Name;
    std::string Path;  // tree path of its parent; set when saving
};

// True when the object is not null and of exactly that class (derived classes do not count).
bool IsSiteNode(const TNode* object);
bool IsCategoryNode(const TNode* object);
bool IsAddedCategoryNode(const TNode* object);
bool IsBrowseNode(const TNode* object);
// The order of node texts in the tree (letter case ignored), also used by lists beside it.
int CompareNodeText(const std::string& a, const std::string& b);

// A site file that could not be read or written; the message is what the user sees.
class ESiteListError : public std::runtime_error {
  public:
    explicit ESiteListError(const std::string& msg, bool fileWritten = false)
        : std::runtime_error(msg), FileWritten(fileWritten) {}
    // SaveToFile: the file was written all the same (only some site's part failed), so
    // the previous content must not be put back over it.
    bool FileWritten;
};

class TSiteTree;

class TTreeNode {
  public:
    ~TTreeNode();
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    const std::string& Text() const { return text_; }
    TNode* Data() const { return data_; }
    TTreeNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(children_.size()); }
    bool HasChildren() const { return !children_.empty(); }
    // nullptr out of range.
    TTreeNode* Item(int index) const;
    TTreeNode* FirstChild() const { return Item(0); }
    // Position among its siblings.
    int Index() const;
    TTreeNode* NextSibling() const;
    // The next node in tree order (each node before its children), or nullptr.
    TTreeNode* GetNext() const;
    // Whether this node lies below ancestor (a node is not below itself).
    bool IsBelow(const TTreeNode* ancestor) const;

    // View state the main window keeps with the node; moves with it.
    bool Expanded = false;

  private:
    friend class TSiteTree;
    TTreeNode() = default;

    std::string text_;
    TNode* data_ = nullptr;
    std::unique_ptr<TNode> owned_;  // the object, unless it is a site
    TTreeNode* parent_ = nullptr;
    TSiteTree* tree_ = nullptr;
    std::vector<std::unique_ptr<TTreeNode>> children_;
};

// What a view of the tree hears. Begin calls come before the change, End calls after it,
// in the order a Qt item model needs them. Indexes are positions among the siblings.
class TSiteTreeObserver {
  public:
    virtual ~TSiteTreeObserver() = default;
    virtual void BeginInsert(TTreeNode* /*parent*/, int /*index*/) {}
    virtual void EndInsert(TTreeNode* /*node*/) {}
    virtual void BeginRemove(TTreeNode* /*node*/) {}
    virtual void EndRemove(TTreeNode* /*parent*/, int /*index*/) {}
    // destIndex counts the siblings before the node is taken out (as Qt's beginMoveRows).
    virtual void BeginMove(TTreeNode* /*node*/, TTreeNode* /*newParent*/, int /*destIndex*/) {}
    virtual void EndMove(TTreeNode* /*node*/) {}
    virtual void TextChanged(TTreeNode* /*node*/) {}
    virtual void BeginReset() {}
    virtual void EndReset() {}
    // A batch of changes (the view may hold its repaint until the end); always paired.
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
};

// The category tree. Parent nullptr means the top level.
//
// Every path of the tree is written in full on each line of the site file, so nesting
// and path length are bounded: a small damaged file or a hostile news index must not
// make the next save write gigabytes.
class TSiteTree {
  public:
    static constexpr int kMaxDepth = 64;            // levels, the top level being 1
    static constexpr size_t kMaxPathLength = 1024;  // GetNodePath of the deepest node

    // Levels from the top (a top-level node is 1; nullptr is 0).
    static int Depth(const TTreeNode* node);
    // Length of the tree path of node's children ("\" and each text with its "\").
    static size_t ChildPathLength(const TTreeNode* node);

    TSiteTree() = default;
    ~TSiteTree();
    TSiteTree(const TSiteTree&) = delete;
    TSiteTree& operator=(const TSiteTree&) = delete;

    int Count() const { return static_cast<int>(roots_.size()); }
    bool Empty() const { return roots_.empty(); }
    TTreeNode* Item(int index) const;  // top-level node, nullptr out of range
    TTreeNode* First() const { return Item(0); }
    int ChildCount(const TTreeNode* parent) const { return parent ? parent->Count() : Count(); }
    TTreeNode* Child(const TTreeNode* parent, int index) const {
        return parent ? parent->Item(index) : Item(index);
    }
    // Whether node is one of this tree's nodes.
    bool Contains(const TTreeNode* node) const;

    // Inserts a node at index among parent's children (clamped to the end). A site object
    // is referenced; any other object is owned by the node. Throws ESiteListError when the
    // node would lie deeper than kMaxDepth or its path exceed kMaxPathLength.
    TTreeNode* Insert(TTreeNode* parent, int index, const std::string& text, std::unique_ptr<TNode> object);
    TTreeNode* InsertSite(TTreeNode* parent, int index, const std::string& text, TSite* site);
    // Deletes the node, its subtree and their owned objects (sites live on).
    void Delete(TTreeNode* node);
    void Clear();
    void SetText(TTreeNode* node, const std::string& text);
    // Replaces the owned object of a node that does not carry a site.
    void SetObject(TTreeNode* node, std::unique_ptr<TNode> object);
    // Moves the node with its subtree to index among newParent's children (index counted
    // without the node). The caller makes sure newParent is not inside the node.
    void Move(TTreeNode* node, TTreeNode* newParent, int index);

    void SetObserver(TSiteTreeObserver* observer) { observer_ = observer; }
    TSiteTreeObserver* Observer() const { return observer_; }

    // Holds the view's repaint for a batch of changes; always resumed.
    class TUpdateScope {
      public:
        explicit TUpdateScope(TSiteTree& tree);
        ~TUpdateScope();
        TUpdateScope(const TUpdateScope&) = delete;
        TUpdateScope& operator=(const TUpdateScope&) = delete;

      private:
        TSiteTree& tree_;
    };

  private:
    std::vector<std::unique_ptr<TTreeNode>>& ChildrenOf(TTreeNode* parent) {
        return parent ? parent->children_ : roots_;
    }
    TTreeNode* InsertNode(TTreeNode* parent, int index, std::unique_ptr<TTreeNode> node);

    std::vector<std::unique_ptr<TTreeNode>> roots_;
    TSiteTreeObserver* observer_ = nullptr;
};

// What LoadWithBackup found.
struct TSiteFileLoad {
    bool SiteFileGood = false;           // "Sites.dat" read and the tree has nodes
    bool BackupRead = false;             // the backup was read instead (without error)
    bool BackupFailed = false;           // the backup was tried and failed
    std::vector<std::string> KeptAside;  // damaged files moved aside, as their new names
};

class TSiteList {
    friend class TSite;  // its reader keeps the stored key and the reference number here

  public:
    using TChangeEvent = std::function<void(TSiteList* sender, TSite* site)>;
    using TTextFunc = std::function<void(const std::string& text)>;

    static constexpr const char* kRootName = "Sites";

    // form is the owner handed to the tokenizer that reads the site file.
    explicit TSiteList(QObject* form = nullptr);
    ~TSiteList();
    TSiteList(const TSiteList&) = delete;
    TSiteList& operator=(const TSiteList&) = delete;

    TSiteTree& Tree() { return tree_; }
    const TSiteTree& Tree() const { return tree_; }

    // --- sites ---------------------------------------------------------------------------
    int Count() const { return static_cast<int>(sites_.size()); }
    TSite* GetSite(int index) const;  // nullptr out of range
    // A new site with the next reference number, appended, with the change relay
    // attached (which fires once at once). It has no tree node yet.
    TSite* NewSite();
    // Deletes every tree node that shows the site, takes it out of the list and frees it.
    void RemoveSite(TSite* site);
    // Every node and every site.
    void Clear();
    int32_t NextRefNo() { return refNoCounter_.Next(); }
    TRefNoCounter& RefNoCounter() { return refNoCounter_; }
    // Searched from the last site backwards.
    TSite* FindSiteByRefNo(int32_t refNo) const;

    // --- tree ------------------------------------------------------------------------------
    // The first node in tree order whose object is the given one.
    TTreeNode* FindNodeByData(const TNode* object) const;
    // "\Sites\..." (the prefix compared exactly), names matched exactly among categories.
    TTreeNode* FindCategoryByPath(const std::string& path) const;
    // The node of a tree path, making missing levels: categories, or below the first
    // level added categories unless allCategories. An empty path gives nullptr.
    TTreeNode* FindOrCreatePath(const std::string& path, bool allCategories);
    TTreeNode* FindCategoryChild(const std::string& name, TTreeNode* parent, bool create);
    TTreeNode* FindAddedCategoryChild(const std::string& name, TTreeNode* parent, bool create);
    // The new nodes, placed in sibling order (bookmarks, added categories, categories,
    // sites; each sorted by name without regard to letter case, a new node after equal
    // names). A "\" in a category name becomes "#".
    TTreeNode* AddCategoryNode(TTreeNode* parent, const std::string& name,
                               std::unique_ptr<TCategory> object = std::make_unique<TCategory>());
    TTreeNode* AddAddedCategoryNode(
        TTreeNode* parent, const std::string& name,
        std::unique_ptr<TAddedCategory> object = std::make_unique<TAddedCategory>());
    TTreeNode* AddSiteNode(TTreeNode* parent, TSite* site);
    // Gives a site node a new text and moves it to its sorted place among its siblings
    // (the node itself stays, so pointers to it stay good).
    void RenameSiteNode(TTreeNode* node, const std::string& text);
    TTreeNode* AddSiteByPath(const std::string& path, TSite* site);
    // A bookmark under path (put below "\Sites"); one of the same name there is updated.
    // nullptr (nothing added) when the path nests too deeply.
    TTreeNode* AddBrowseNode(const std::string& path, const std::string& name, const std::string& localFile);
    // Removes one bookmark and then its emptied added-category parents; creates nothing.
    void RemoveBrowseNode(const std::string& path, const std::string& name);
    // Every bookmark node, then every added-category node.
    void RemoveSpecialNodes();
    // Moves a category or a site node under target (a category, or a site standing for
    // its parent). Refused (nullptr, nothing changed) when target lies in the node's own
    // subtree, is the node itself, or either is missing or of the wrong kind, or the
    // subtree would nest too deeply there.
    TTreeNode* MoveNode(TTreeNode* target, TTreeNode* node);
    // "\" + the texts of the node's ancestors from the root down, each followed by "\".
    static std::string GetNodePath(const TTreeNode* node);
    // Called after the main window made the default categories of an empty tree.
    void DefaultTreeCreated() {}

    // --- the site file ---------------------------------------------------------------
    // Adds what the file holds to the list and the tree (neither is cleared first).
    // Throws ESiteListError with the message of the first error; what was read before it
    // stays.
    void LoadFromFile(const std::string& fileName);
    // Writes the whole list through a temporary file. Throws ESiteListError: at once when
    // the file cannot be written (the previous file stays), after writing when some
    // site's part failed (FileWritten set).
    void SaveToFile(const std::string& fileName);
    // Start-up reading: the site file, else its backup (same name, extension ".bak").
    // A file that fails to read is moved aside, never left to be overwritten by a
    // shorter list, and the user is told. After a good read the backup is refreshed.
    TSiteFileLoad LoadWithBackup(const std::string& fileName);
    static std::string BackupFileName(const std::string& fileName);

    // Event log lines ("Read Site.dat: ..."); default: the program's event log.
    void SetLog(TTextFunc log) { log_ = std::move(log); }
    // Messages for the user; default: an information box through the UI services.
    void SetMessage(TTextFunc message) { message_ = std::move(message); }

    // --- change relay -----------------------------------------------------------------
    void SetOnChange(TChangeEvent handler) { onChange_ = std::move(handler); }
    // Attached to every site: fires OnChange (this list, the site).
    void SiteChanged(TSite* sender);

  private:
    struct TStoredKey {
        std::string stored;  // the key attribute as read or last written
        std::string plain;   // what it stands for
    };

    TTreeNode* InsertSorted(TTreeNode* parent, const std::string& text, std::unique_ptr<TNode> object,
                            TSite* site, int rank);
    TTreeNode* FindKindChild(const std::string& name, TTreeNode* parent, bool added) const;
    TTreeNode* FindBrowseParent(const std::string& path) const;
    // A bookmark's path from the tree's top: as it is when it starts at the root (as the
    // writer writes it), else below "\Sites" (as the news index gives it).
    std::string RootedBrowsePath(const std::string& path) const;
    // The root: the top-level category "Sites", else the first node when it is a
    // category; made when there is neither.
    TTreeNode* RootCategory();
    // Where a node read without a path below parent goes: the node its path, as written
    // next time, is read back under, so a file read and written again stays as it is.
    TTreeNode* ReadPlace(TTreeNode* parent, bool allCategories);
    void DeleteNode(TTreeNode* node);

    void ReadTag(TTag* tag);
    void ReadCloseTag(const std::string& text);
    void WriteSiteElement(TSite& site, std::string& out);
    std::string StoredKey(const TSite& site, std::string& error);
    bool KeepAside(const std::string& path, std::string& keptAs);
    void Log(const std::string& line) const;
    // An information box, or with error an error box.
    void Message(const std::string& text, bool error = false) const;

    QObject* form_;
    TSiteTree tree_;
    std::vector<std::unique_ptr<TSite>> sites_;
    TRefNoCounter refNoCounter_;
    std::unordered_map<const TSite*, TStoredKey> storedKeys_;
    TTreeNode* currentNode_ = nullptr;
    TSite* currentSite_ = nullptr;
    TChangeEvent onChange_;
    TTextFunc log_;
    TTextFunc message_;
};
