#pragma once
// One status text per download worker, for the thread bar, and the calling thread's
// worker index.
//
// Threads: workers write their own entry; the window thread's timer collects them. The table
// has its own lock, which nests with nothing.
#include <map>
#include <mutex>
#include <string>
#include <vector>

class CThreadStatusTable {
  public:
    // A non-empty text sets index's entry to "<index + 1>: <text>"; an empty one removes it.
    void Set(int index, const std::string& text);
    // When a text changed since the last call: out gets one entry per position from 0 to the
    // highest index held (positions without a worker stay empty); true. Otherwise false and
    // out is untouched.
    bool Collect(std::vector<std::string>& out);
    void RemoveAll();

  private:
    std::mutex m_lock;
    std::map<int, std::string> m_texts;
    bool m_changed = false;
};

CThreadStatusTable& ThreadStatusTable();

// The calling thread's worker index; -1 on a thread that is no worker.
int GetStatusTlsIndex();
void SetStatusTlsIndex(int index);
// The application's start-up and exit steps for the index slot (a thread-local here, so
// nothing is allocated; kept for the order of start-up and exit).
void AllocStatusTlsSlot();
void FreeStatusTlsSlot();

// Sets the calling worker's status text; nothing on a thread that is no worker.
void SetThreadStatus(const std::string& text);
// The same with a text of the string table.
void SetThreadStatusRes(unsigned id);
