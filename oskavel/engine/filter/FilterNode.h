#pragma once
// The filter tree: which discovered objects a crawl fetches.
//
// A node passes an object when its own test passes and it has no children or one child
// passes: children are alternatives, a chain from the root is a conjunction. The root is a
// CNoFilter, so an empty tree passes everything. Each node below the root has an own text
// "type;parameters", which the brace form of CTreeNode strings into the stored filter text
// ("{9;0;1}" is the default tree: only the root's server).
//
// Threads: Evaluate runs on the workers and takes each visited node's lock, parent before
// child, for reading: workers test one node at once. The structure changes only on the window
// thread while no crawl runs. A node's lock is held for writing through its whole
// configuration dialog (ConfigureLocked), so a worker that tests the node waits until the
// dialog closes; the window thread itself may test the node meanwhile. A test that keeps
// results (the keyword filter) guards them itself.
//
// Numbers in filter texts are written and read the same whatever the process locale.
#include "oskavel/engine/base/ReadWriteLock.h"
#include "oskavel/engine/base/TreeNode.h"
#include "oskavel/engine/filter/FilterSubject.h"
#include "platform/core/DateTime.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class QObject;

// The number that starts each own text; also the filter bar's combo item data.
enum FilterType : int {
    FilterNone = 0,
    FilterSize = 1,
    FilterDate = 2,
    FilterObjectType = 3,
    FilterMimeType = 4,
    FilterUrl = 5,
    FilterDepth = 6,
    FilterDownloadTime = 7,
    FilterExtension = 8,
    FilterServerDepth = 9,
    FilterAge = 10,
    FilterKeyword = 11,
};
inline constexpr int kFilterTypeCount = 12;

// The filter text of the tree used when none is stored.
inline constexpr std::string_view kDefaultFilterText = "{9;0;1}";

// The values a filter's configuration dialog edits; each dialog uses its own fields.
struct CFilterDlgData {
    int dialogId = 0;                  // 176 depth, 177 MIME, 178 size, 179 URL, 180 object type,
                                       // 181 server depth, 182 download time, 183 extension, 204 age,
                                       // 205 date, 218 keyword
    int comparison = 0;                // 178: 0 "bigger", 1 "smaller"
    int unit = 1;                      // 178: 0 bytes, 1 Kb, 2 Mb
    double size = 0.0;                 // 178
    plat::TDateTime date = 0.0;        // 205
    int mode = 0;                      // 180: 1 HTML, 0 binary
    std::string mimeList;              // 177: the ticked types joined by ";"
    std::vector<std::string> entries;  // 179, 183
    int exclude = 0;                   // 179, 183
    int n = 0;                         // 176, 181
    std::string modeText;              // 176, 181: "no more than" or "at least"
    int seconds = 20;                  // 182
    int days = 0;                      // 204
    int ignoreCase = 1;                // 218
    std::string keyword;               // 218
};

// Runs a filter's dialog modally on the window thread; true when the user pressed OK. The
// user interface sets it at start; without one every dialog counts as cancelled.
using FilterDialogRunner = std::function<bool(QObject* parent, CFilterDlgData& data)>;

class CFilterNode : public CTreeNode {
  public:
    ~CFilterNode() override = default;

    // The description.
    std::string GetText() const override;
    // Siblings sort by their descriptions alone (the reader relies on it).
    bool IsGreaterThan(const CTreeNode* other) const final { return CTreeNode::IsGreaterThan(other); }
    bool SortsAfter(const CTreeNode* other) const final { return CTreeNode::SortsAfter(other); }
    CFilterNode* AsFilterNode() final { return this; }
    // Image 0, selected image 1 of the filter bar's image list.
    void GetImages(int& image, int& selectedImage) const override;
    // "type;parameters"; the root (no parent) of type 0 writes nothing.
    void GetOwnText(std::string& out) const override;
    // Reads "type;" from the front of text and makes that filter; null (text untouched)
    // when no ";" comes before the next brace, null (prefix consumed) for an unknown type.
    // The child reads its parameters at once, so that it takes its sorted place among its
    // siblings by its real description, and a tree reads back in the order it was written.
    CTreeNode* CreateChildFromText(std::string_view& text) override;
    // The parameters after "type;" (ParseParams), or the answer of the reading ahead.
    bool ParseOwnText(const std::string& ownText) final;

    virtual FilterType GetType() const = 0;
    virtual std::string GetDescription() const = 0;
    virtual void GetFailureReason(std::string& reason) const = 0;
    // Forgets cached results of this node and its subtree (a crawl starts).
    virtual void ResetCaches();
    // This node's own test of the object.
    virtual bool Test(CFilterSubject* object) = 0;
    // Runs the node's dialog; true when the user confirmed and the class took the values.
    virtual bool Configure(QObject* parent) = 0;

    // Whether the object passes this node and its subtree. A failing node sets reason to
    // "Filtered: " + its failure reason; when the root fails, reason names the last node
    // that failed. A null object passes.
    bool Evaluate(CFilterSubject* object, std::string& reason);
    // Configure under the node's lock.
    bool ConfigureLocked(QObject* parent);
    // A new child of the type, configured first when parent is given; null when the type is
    // unknown or the dialog was cancelled.
    CFilterNode* AddChildOfType(int type, QObject* parent);
    // The description, after the parent's tip and " and " when that is not empty.
    std::string GetTipText() const;

    // Whether a text can stand in a filter text: never a brace, and in a list entry (URL
    // words, extensions) never the "," that separates entries. The dialogs refuse others.
    static bool IsStorableText(std::string_view text, bool listEntry);

    static void SetDialogRunner(FilterDialogRunner runner);

  protected:
    bool SortsByText() const final { return true; }
    // Takes the node's values from its own text without the "type;" prefix.
    virtual bool ParseParams(const std::string& params) = 0;
    // The dialog runner's answer; false without a runner.
    static bool RunDialog(QObject* parent, CFilterDlgData& data);

    mutable CReadWriteLock m_lock;

  private:
    int m_parsedAhead = -1;  // CreateChildFromText's parse result; -1 when none is pending
};

// A new, detached node of the type with its defaults (the caller owns it); null for a
// number outside 0 to 11.
CFilterNode* CreateFilter(int type);
// The filter bar's combo text of the type; empty for any other number.
std::string GetFilterTypeName(int type);
// Replaces the root's children by the tree of the filter text (the default tree when the
// text is empty). Returns false when the text was nested too deeply to be read whole.
bool LoadFilterTree(CFilterNode& root, std::string text);
