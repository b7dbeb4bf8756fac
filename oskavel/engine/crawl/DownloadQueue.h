#pragma once
// The work queue and its download workers.
//
// CDownloadQueue lists the objects waiting to be fetched, embedded objects first. Adding an
// object starts a worker thread while fewer run than the maximum ("Threads"); each worker
// takes objects one at a time on its own internet session, keeping one connection open while
// server, port and scheme stay the same, and ends when the queue is empty or stopped. The
// last worker to end reports the end of the crawl.
//
// An object carries a queue claim from the moment it is queued until its download ends (the
// engine's Enqueue refuses a claimed object); whatever takes an object out of the queue
// without downloading it gives the claim back.
//
// Threads: every queue operation takes the queue lock for its whole run; no other lock is
// taken under it except the resume list's inside DrainTo. A worker that ends, however it
// ends, frees its slot and, as the last one, sends the crawl-finished hint.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CCrawlEngine;
class CLinkNode;

namespace plat::inet {
class CInternetSession;
class CHttpConnection;
}  // namespace plat::inet

class CDownloadQueue {
  public:
    explicit CDownloadQueue(CCrawlEngine* engine);
    ~CDownloadQueue();
    CDownloadQueue(const CDownloadQueue&) = delete;
    CDownloadQueue& operator=(const CDownloadQueue&) = delete;

    // Queues node (embedded objects at the head) and starts a worker when one is allowed.
    // A stopped queue hands the object to the resume list instead (false).
    bool Add(CLinkNode* node);
    // The head object, or null.
    CLinkNode* Take();

    int GetCount() const;
    int GetRunningCount() const;
    bool IsStopped() const;
    // Opens the queue for a crawl with n worker slots (1 to 30).
    void SetMaxThreads(int n);
    int GetMaxThreads() const;
    // A worker ended: its slot becomes free; the workers still running.
    int ThreadEnded(int index);
    // A worker ends unless it is the last one running (true: ended as ThreadEnded). The last
    // stays counted, so no new crawl starts while it finishes the crawl's files; it then calls
    // ThreadEnded.
    bool EndUnlessLast(int index);
    void NotifyFinished();
    // Empties the list (the objects are not deleted).
    void Clear();
    // Moves every queued object, in order, to the engine's resume list and stops the queue.
    void DrainTo();
    // The queued objects in taking order.
    std::vector<CLinkNode*> GetObjects() const;
    // Whether the worker slot is taken.
    bool IsSlotUsed(int index) const;

    // Waits until every worker thread has returned (false on time-out).
    bool WaitForThreads(int timeoutMs);

    CCrawlEngine* GetEngine() const { return m_engine; }

    // The pause every worker makes after each object, in ms (50; the benchmark sets 0 to
    // show the engine's own speed).
    void SetObjectPauseMs(int ms) { m_pauseMs.store(ms < 0 ? 0 : ms); }
    int GetObjectPauseMs() const { return m_pauseMs.load(); }

  private:
    friend class CDownloadThread;
    void threadGone();

    CCrawlEngine* m_engine;
    std::deque<CLinkNode*> m_objects;
    mutable std::recursive_mutex m_lock;
    bool m_stopped = false;
    std::vector<int> m_slots;
    int m_running = 0;
    int m_maximum = 10;
    std::atomic<int> m_pauseMs{50};

    std::mutex m_aliveLock;
    std::condition_variable m_aliveChanged;
    int m_alive = 0;  // threads whose procedure has not yet returned
};

// The state of one worker.
class CDownloadWorker {
  public:
    CDownloadWorker(int index, CDownloadQueue* queue, bool offline, int delay);
    ~CDownloadWorker();
    CDownloadWorker(const CDownloadWorker&) = delete;
    CDownloadWorker& operator=(const CDownloadWorker&) = delete;

    bool OpenSession();
    // An open connection to server and port over the scheme; the one in hand is kept while
    // they stay the same.
    bool Connect(const std::string& server, int port, bool secure = false);
    // The worker loop.
    void Run();
    void Close();

    int GetIndex() const { return m_index; }
    int GetDelay() const { return m_delay; }
    plat::inet::CHttpConnection* GetConnection() const { return m_connection.get(); }
    plat::inet::CInternetSession* GetSession() const { return m_session.get(); }
    CDownloadQueue* GetQueue() const { return m_queue; }

  private:
    bool m_offline;
    int m_index;
    int m_delay;
    CDownloadQueue* m_queue;
    std::unique_ptr<plat::inet::CInternetSession> m_session;
    std::unique_ptr<plat::inet::CHttpConnection> m_connection;
};

// A worker thread: runs DownloadThreadProc on its worker and deletes itself at the end.
class CDownloadThread {
  public:
    CDownloadThread(int index, CDownloadQueue* queue, bool offline, int delay);
    ~CDownloadThread();
    // Starts the thread; false (nothing started) when the system refuses.
    bool CreateThread();

    CDownloadWorker m_worker;

  private:
    CDownloadQueue* m_queue;
};

int DownloadThreadProc(CDownloadWorker& worker);

// The agent text of the workers' sessions: "Oskavel v<version> - <web address>".
std::string GetSessionAgentText();
