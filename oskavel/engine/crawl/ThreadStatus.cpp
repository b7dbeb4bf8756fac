#include "oskavel/engine/crawl/ThreadStatus.h"

#include "oskavel/engine/base/StringTable.h"

void CThreadStatusTable::Set(int index, const std::string& text) {
    // Made outside the lock that every worker takes for each step of each object.
    std::string line = text.empty() ? std::string() : std::to_string(index + 1) + ": " + text;
    std::lock_guard<std::mutex> g(m_lock);
    if (line.empty())
        m_texts.erase(index);
    else
        m_texts[index].swap(line);
    m_changed = true;
}

bool CThreadStatusTable::Collect(std::vector<std::string>& out) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_changed) return false;
    if (!m_texts.empty()) {
        // Sized by the highest index, not the count: a slot table with gaps must not put a
        // text past the end.
        out.assign(static_cast<size_t>(m_texts.rbegin()->first) + 1, std::string());
        for (const auto& [index, text] : m_texts) out[static_cast<size_t>(index)] = text;
    }
    m_changed = false;
    return true;
}

void CThreadStatusTable::RemoveAll() {
    std::lock_guard<std::mutex> g(m_lock);
    m_texts.clear();
    m_changed = true;
}

CThreadStatusTable& ThreadStatusTable() {
    static CThreadStatusTable table;
    return table;
}

namespace {
thread_local int t_workerIndex = -1;
}

int GetStatusTlsIndex() { return t_workerIndex; }
void SetStatusTlsIndex(int index) { t_workerIndex = index; }
void AllocStatusTlsSlot() {}
void FreeStatusTlsSlot() {}

void SetThreadStatus(const std::string& text) {
    const int index = t_workerIndex;
    if (index >= 0) ThreadStatusTable().Set(index, text);
}

void SetThreadStatusRes(unsigned id) { SetThreadStatus(LoadResString(id)); }
