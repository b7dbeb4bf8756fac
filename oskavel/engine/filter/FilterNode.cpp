/*
 * Builds, stores and evaluates a tree of filters in which a node's own test and at least one of
 * its children must pass, so nesting means "and" while siblings mean "or". LoadFilterTree clears a
 * root and has FromText rebuild it; CreateChildFromText picks the class by type number and
 * CreateFilter makes it. Parameters are parsed at creation, and ParseOwnText later hands out that
 * stored result. Evaluate takes each node's lock shared and ConfigureLocked takes it exclusively,
 * so settings do not change under a running test. Dialogs go through one process-wide runner.
 */
#include "oskavel/engine/filter/FilterNode.h"

#include "oskavel/engine/filter/FilterText.h"
#include "oskavel/engine/filter/Filters.h"

#include <memory>

namespace {

// A function-local static is built on first use, so a runner can be installed even during static
// initialisation.
FilterDialogRunner& Runner() {
    static FilterDialogRunner runner;
    return runner;
}

}  // namespace

std::string CFilterNode::GetText() const { return GetDescription(); }

void CFilterNode::GetImages(int& image, int& selectedImage) const {
    image = 0;
    selectedImage = 1;
}

void CFilterNode::GetOwnText(std::string& out) const {
    out.clear();
    // A parentless "no filter" root writes nothing; the same type below a parent still writes its
    // number.
    if (GetType() == FilterNone && !GetParent()) return;
    out = filtertext::Number(static_cast<int>(GetType()));
    out += ';';
}

CTreeNode* CFilterNode::CreateChildFromText(std::string_view& text) {
    // The type number belongs to this child's own text: a ";" found only after the next
    // brace would take a later sibling's number and swallow its text.
    std::size_t semi = text.find(';');
    std::size_t brace = text.find_first_of("{}");
    if (semi == std::string_view::npos || (brace != std::string_view::npos && brace < semi)) return nullptr;
    std::string_view number = text.substr(0, semi);
    text.remove_prefix(semi + 1);
    int type = 0;
    std::size_t i = 0;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        type = type * 10 + (number[i] - '0');
        // Checking after each digit keeps a long number from overflowing the int.
        if (type >= kFilterTypeCount) return nullptr;
    }
    CFilterNode* child = CreateFilter(type);
    if (child) {
        // The own text as the tree parser will hand it over: up to the next brace, empty
        // when there is none.
        std::size_t end = text.find_first_of("{}");
        std::string own = end == std::string_view::npos ? std::string() : std::string(text.substr(0, end));
        // For "3;a}" the type is 3 and the own text is "a". That text stays in the view for the
        // tree parser, so the result is kept for ParseOwnText to return.
        child->m_parsedAhead = child->ParseParams(own) ? 1 : 0;
    }
    return child;
}

bool CFilterNode::ParseOwnText(const std::string& ownText) {
    if (m_parsedAhead >= 0) {
        bool result = m_parsedAhead == 1;
        // The stored result serves one call; resetting to -1 makes later calls parse their
        // argument.
        m_parsedAhead = -1;
        return result;
    }
    return ParseParams(ownText);
}

void CFilterNode::ResetCaches() {
    for (CTreeNode* child : GetChildren()) {
        if (CFilterNode* filter = child->AsFilterNode()) filter->ResetCaches();
    }
}

// A null object passes. Read reason only on false: if the first child fails and the second passes,
// the result is true but reason still holds the first child's text.
bool CFilterNode::Evaluate(CFilterSubject* object, std::string& reason) {
    std::shared_lock lock(m_lock);
    if (!object) return true;
    if (!Test(object)) {
        std::string why;
        GetFailureReason(why);
        reason = "Filtered: " + why;
        return false;
    }
    if (GetChildCount() == 0) return true;
    for (CTreeNode* child : GetChildren()) {
        CFilterNode* filter = child->AsFilterNode();
        if (filter && filter->Evaluate(object, reason)) return true;
    }
    return false;
}

bool CFilterNode::ConfigureLocked(QObject* parent) {
    // Configure must not evaluate this node on the same thread, since the exclusive lock would
    // block it.
    std::lock_guard lock(m_lock);
    return Configure(parent);
}

CFilterNode* CFilterNode::AddChildOfType(int type, QObject* parent) {
    std::unique_ptr<CFilterNode> node(CreateFilter(type));
    if (!node) return nullptr;
    // No lock is needed because the node is not in the tree yet. A null parent skips configuration
    // and keeps the initial settings.
    if (parent && !node->Configure(parent)) return nullptr;
    if (!AddChild(node.get())) return nullptr;
    // Ownership passes on only after AddChild accepts the node; earlier returns delete it.
    return node.release();
}

std::string CFilterNode::GetTipText() const {
    std::string own = GetDescription();
    auto* parent = dynamic_cast<const CFilterNode*>(GetParent());
    if (!parent) return own;
    std::string tip = parent->GetTipText();
    if (tip.empty()) return own;
    return tip + " and " + own;
}

// Braces delimit nodes in the stored text and commas separate list entries, so neither may occur
// inside a value.
bool CFilterNode::IsStorableText(std::string_view text, bool listEntry) {
    return text.find_first_of(listEntry ? "{}," : "{}") == std::string_view::npos;
}

void CFilterNode::SetDialogRunner(FilterDialogRunner runner) { Runner() = std::move(runner); }

bool CFilterNode::RunDialog(QObject* parent, CFilterDlgData& data) {
    const FilterDialogRunner& runner = Runner();
    // Without a runner the result is false, the same as a refused dialog.
    return runner && runner(parent, data);
}

CFilterNode* CreateFilter(int type) {
    switch (type) {
    case FilterNone: return new CNoFilter;
    case FilterSize: return new CSizeFilter;
    case FilterDate: return new CDateFilter;
    case FilterObjectType: return new CObjectTypeFilter;
    case FilterMimeType: return new CMimeTypeFilter;
    case FilterUrl: return new CUrlFilter;
    case FilterDepth: return new CDepthFilter;
    case FilterDownloadTime: return new CDownloadTimeFilter;
    case FilterExtension: return new CExtensionFilter;
    case FilterServerDepth: return new CServerDepthFilter;
    case FilterAge: return new CAgeFilter;
    case FilterKeyword: return new CKeywordFilter;
    default: return nullptr;
    }
}

// Names are indexed by type value, so their order must follow the type numbers.
std::string GetFilterTypeName(int type) {
    static const char* const kNames[kFilterTypeCount] = {"No filter",
                                                         "Object size",
                                                         "Date last modified",
                                                         "HTML / Binary file",
                                                         "Mime Type",
                                                         "URLs or parts of URLS",
                                                         "Crawl Depth",
                                                         "Download time",
                                                         "File Extensions",
                                                         "Servers from Root",
                                                         "Days since last modified",
                                                         "Keywords"};
    if (type < 0 || type >= kFilterTypeCount) return {};
    return kNames[type];
}

bool LoadFilterTree(CFilterNode& root, std::string text) {
    // The old children go before the text is read, so a failed load does not bring them back.
    root.GetChildren().DeleteAll();
    if (text.empty()) text = kDefaultFilterText;
    bool tooDeep = false;
    root.FromText(text, &tooDeep);
    return !tooDeep;
}
