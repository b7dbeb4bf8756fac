/*
 * Holds the objects waiting to be fetched and runs the worker threads that fetch them. Add queues
 * an object and may start a CDownloadThread, whose worker loops in Run: Take, Connect, Download,
 * then a pause. Guards on the stack free the worker's slot and return the object's claim even when
 * an error escapes, and the last worker mends moved links and sends the finish hint. m_running
 * counts workers for the crawl's logic, while m_alive counts threads until they have deleted
 * themselves. DrainTo leaves the queue stopped, and SetMaxThreads has to open it again before a
 * new crawl.
 */
#include "oskavel/engine/crawl/DownloadQueue.h"

#include "oskavel/engine/base/LogFile.h"
#include "oskavel/engine/base/ProductInfo.h"
#include "oskavel/engine/base/StringTable.h"
#include "oskavel/engine/crawl/CrawlEngine.h"
#include "oskavel/engine/crawl/LinkNode.h"
#include "oskavel/engine/crawl/ThreadStatus.h"
#include "platform/inet/HttpConnection.h"
#include "platform/inet/InetUrl.h"
#include "platform/inet/InternetSession.h"

#include <strings.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace inet = plat::inet;

namespace {

bool IsWorkingOffline() {
    return (inet::InternetQueryConnectedState() & inet::INTERNET_STATE_DISCONNECTED_BY_USER) != 0;
}

bool IsHttpsUrl(const std::string& url) {
    return url.size() >= 8 && strncasecmp(url.c_str(), "https://", 8) == 0;
}

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// ---- CDownloadQueue ----

CDownloadQueue::CDownloadQueue(CCrawlEngine* engine) : m_engine(engine), m_slots(10, 0) {}

CDownloadQueue::~CDownloadQueue() = default;

bool CDownloadQueue::Add(CLinkNode* node) {
    if (!node) return false;
    std::lock_guard<std::recursive_mutex> g(m_lock);
    // Once stopped, nothing takes from the queue any more: an object that a worker of the
    // stopped crawl hands back now (a retry, a redirect, a link found by a page still being
    // read) waits on the resume list.
    if (m_stopped && m_engine && GetStatusTlsIndex() >= 0) {
        // Run gives its thread a status index, which is how a worker is told from other callers
        // here; a caller with a negative index still queues on a stopped queue. The claim goes
        // back before the resume list gets the object.
        node->ReleaseQueueClaim();
        m_engine->AddToResumeList(node);
        return false;
    }
    // Embedded objects added in turn come out in reverse: with page P queued, adding A then B
    // gives B, A, P.
    if (node->GetFlags() & kLinkEmbedded)
        m_objects.push_front(node);
    else
        m_objects.push_back(node);
    if (m_running >= m_maximum) return true;
    auto free = std::find(m_slots.begin(), m_slots.end(), 0);
    if (free == m_slots.end()) return true;
    const int slot = static_cast<int>(free - m_slots.begin());
    ++m_running;
    // The delay between objects applies just with a maximum of one worker; with two or more it is
    // 0.
    const int delay = m_maximum < 2 && m_engine ? m_engine->GetObjectDelay() : 0;
    auto* thread = new CDownloadThread(slot, this, IsWorkingOffline(), delay);
    // The thread's first Take waits for this lock, so the slot is marked before it can end.
    if (thread->CreateThread()) {
        *free = 1;
    } else {
        // A thread that did not start does not delete itself, so it is deleted here and the count
        // taken back. The object stays in the list and Add still returns true.
        delete thread;
        --m_running;
    }
    return true;
}

CLinkNode* CDownloadQueue::Take() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_objects.empty()) return nullptr;
    CLinkNode* node = m_objects.front();
    m_objects.pop_front();
    return node;
}

int CDownloadQueue::GetCount() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return static_cast<int>(m_objects.size());
}

int CDownloadQueue::GetRunningCount() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_running;
}

bool CDownloadQueue::IsStopped() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_stopped;
}

// Clamps n, so 0 becomes 1 and 50 becomes 30. Call it with no worker running: the slots all become
// free while m_running stays as it is.
void CDownloadQueue::SetMaxThreads(int n) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    n = std::clamp(n, 1, 30);
    m_stopped = false;
    m_slots.assign(static_cast<size_t>(n), 0);
    m_maximum = n;
}

int CDownloadQueue::GetMaxThreads() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_maximum;
}

int CDownloadQueue::ThreadEnded(int index) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_running > 0) --m_running;
    if (index >= 0 && index < static_cast<int>(m_slots.size())) m_slots[static_cast<size_t>(index)] = 0;
    return m_running;
}

// The test and the count-down happen under one hold of the lock; ThreadEnded locks again, which
// the recursive mutex allows. If two workers finish together, the first sees 2 and ends, the
// second sees 1 and gets false, so one is left to finish the crawl.
bool CDownloadQueue::EndUnlessLast(int index) {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_running <= 1) return false;
    ThreadEnded(index);
    return true;
}

void CDownloadQueue::NotifyFinished() {
    // Without the queue lock: the engine lock is never taken under it.
    if (m_engine) m_engine->NotifyViews(HintCrawlFinished, nullptr);
}

void CDownloadQueue::Clear() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    for (CLinkNode* node : m_objects) node->ReleaseQueueClaim();
    m_objects.clear();
}

void CDownloadQueue::DrainTo() {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    while (!m_objects.empty()) {
        CLinkNode* node = m_objects.front();
        m_objects.pop_front();
        node->ReleaseQueueClaim();
        if (m_engine) m_engine->AddToResumeList(node);
    }
    // Set under the same lock hold that emptied the list, so no Add can slip an object in between
    // and leave it stranded.
    m_stopped = true;
}

std::vector<CLinkNode*> CDownloadQueue::GetObjects() const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return {m_objects.begin(), m_objects.end()};
}

bool CDownloadQueue::IsSlotUsed(int index) const {
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return index >= 0 && index < static_cast<int>(m_slots.size()) && m_slots[static_cast<size_t>(index)] != 0;
}

// Waits on m_alive rather than m_running, which drops while the worker's thread is still
// unwinding. At zero, the started threads have deleted their objects too.
bool CDownloadQueue::WaitForThreads(int timeoutMs) {
    std::unique_lock<std::mutex> g(m_aliveLock);
    return m_aliveChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return m_alive == 0; });
}

void CDownloadQueue::threadGone() {
    std::lock_guard<std::mutex> g(m_aliveLock);
    --m_alive;
    m_aliveChanged.notify_all();
}

// ---- CDownloadWorker ----

namespace {
std::atomic<unsigned> g_sessionContext{0};
}

std::string GetSessionAgentText() {
    static const std::string agent =
        OskavelVersionText(OskavelProductVersion()) + " - " + LoadResString(kStrHomePage);
    return agent;
}

CDownloadWorker::CDownloadWorker(int index, CDownloadQueue* queue, bool offline, int delay)
    : m_offline(offline), m_index(index), m_delay(delay), m_queue(queue) {}

CDownloadWorker::~CDownloadWorker() { Close(); }

// The connection came from the session, so it goes first. Resetting both pointers makes repeated
// calls harmless, which matters as the end guard and the destructors call this in turn.
void CDownloadWorker::Close() {
    if (m_connection) m_connection->Close();
    m_connection.reset();
    if (m_session) m_session->Close();
    m_session.reset();
}

bool CDownloadWorker::OpenSession() {
    if (!m_session) {
        try {
            m_session = std::make_unique<inet::CInternetSession>(
                GetSessionAgentText(), ++g_sessionContext, inet::PRE_CONFIG_INTERNET_ACCESS, std::string(),
                std::string(), m_offline ? inet::INTERNET_FLAG_OFFLINE : 0);
            m_session->SetOption(inet::INTERNET_OPTION_CONNECT_RETRIES, 1);
            if (m_queue && m_queue->GetEngine())
                m_session->SetCredentialPrompt(m_queue->GetEngine()->GetCredentialPrompt());
        } catch (inet::CInternetException* e) {
            e->Delete();
            m_session.reset();
        }
    }
    return m_session != nullptr;
}

bool CDownloadWorker::Connect(const std::string& server, int port, bool secure) {
    SetThreadStatusRes(kStrInitialisingConnection);
    if (!OpenSession()) return false;
    try {
        // Host names are compared without regard to case: going from port 80 plain on Example.com
        // to the same on example.com keeps the connection, while 443 secure opens a new one.
        if (m_connection && (strcasecmp(m_connection->GetServerName().c_str(), server.c_str()) != 0 ||
                             m_connection->GetPort() != port || m_connection->IsSecure() != secure)) {
            m_connection->Close();
            m_connection.reset();
        }
        if (m_connection) return true;
        m_connection = m_session->GetHttpConnection(server, secure ? inet::INTERNET_FLAG_SECURE : 0,
                                                    static_cast<inet::INTERNET_PORT>(port));
        return m_connection != nullptr;
    } catch (inet::CInternetException* e) {
        if (e->m_dwError == inet::ERROR_INTERNET_TIMEOUT)
            LogLine(FormatResString(kStrTimedOutConnecting, {server}));
        else
            LogLine(FormatResString(kStrErrorConnecting, {server, e->GetErrorMessage().substr(0, 1024)}));
        e->Delete();
        m_connection.reset();
        return false;
    }
}

namespace {

// Ends a worker however its loop ends: the slot is freed and the last worker reports the end
// of the crawl, so an escaping error can neither lose the finish nor keep a slot taken.
class WorkerEndGuard {
  public:
    WorkerEndGuard(CDownloadWorker& worker, CDownloadQueue& queue) : worker_(worker), queue_(queue) {}
    ~WorkerEndGuard() {
        try {
            worker_.Close();
        } catch (...) {
        }
        SetThreadStatusRes(kStrThreadEnded);
        if (queue_.EndUnlessLast(worker_.GetIndex())) return;
        // The last worker mends the links that redirects left behind in the saved pages, for
        // what was saved, before the crawl is reported finished (or stopped).
        try {
            if (CCrawlEngine* engine = queue_.GetEngine()) engine->UpdateMovedLinks();
        } catch (...) {
        }
        // Add may have started another worker while the links were being mended, since the queue
        // lock was free. The count then goes from 2 to 1, and that worker reports the finish
        // instead.
        if (queue_.ThreadEnded(worker_.GetIndex()) == 0) queue_.NotifyFinished();
    }

  private:
    CDownloadWorker& worker_;
    CDownloadQueue& queue_;
};

// An object whose download escapes with an error gives its claim back and is kept for
// resuming, so a later crawl can still queue it.
class DownloadGuard {
  public:
    DownloadGuard(CCrawlEngine& engine, CLinkNode* node) : engine_(engine), node_(node) {}
    ~DownloadGuard() {
        if (!node_) return;
        node_->ReleaseQueueClaim();
        engine_.AddToResumeList(node_);
    }
    // Call once Download has returned; otherwise the destructor would put a finished object on the
    // resume list.
    void Done() { node_ = nullptr; }

  private:
    CCrawlEngine& engine_;
    CLinkNode* node_;
};

}  // namespace

void CDownloadWorker::Run() {
    SetStatusTlsIndex(m_index);
    if (!m_queue) return;
    CCrawlEngine& engine = *m_queue->GetEngine();
    // Set up before the first stop test, so that a worker which returns without taking anything
    // still frees its slot.
    WorkerEndGuard ending(*this, *m_queue);
    if (m_queue->IsStopped()) return;
    SetThreadStatus("Initialising thread");
    while (!m_queue->IsStopped()) {
        CLinkNode* node = m_queue->Take();
        if (!node) break;
        if (engine.TestOption(OptTimeLimit) && GetTickCount64() >= engine.GetDeadline()) {
            LogLine(LoadResString(kStrTimeLimit));
            // The object is already in hand here; if the stop state is no longer StopRunning after
            // this call, the else branch below moves it to the resume list.
            engine.StopCrawl(false);
        }
        if (engine.GetStopState() == StopRunning) {
            const std::string url = node->GetUrl();
            if (!Connect(node->GetServer(), node->GetPort(), IsHttpsUrl(url))) {
                node->ReleaseQueueClaim();
                engine.AddToResumeList(node);
                // Only the root's server out of reach ends the crawl; another one fails its object.
                if (node->IsOnRootServer()) {
                    engine.StopCrawl(true);
                    break;
                }
                node->FailUnconnected();
                if (const int pause = m_queue->GetObjectPauseMs(); pause > 0) Sleep(pause);
                continue;
            }
            engine.CheckForNewVersion(m_session.get(), url);
            DownloadGuard guard(engine, node);
            const bool ok = node->Download(*m_connection);
            guard.Done();
            if (!ok) engine.AddToResumeList(node);
            if (m_delay > 0) {
                // The delay is in seconds and is widened before multiplying. Sleeping in 100 ms
                // steps lets a stop be noticed quickly: with m_delay 3, the first status after 100
                // ms shows 2900 / 1000 = 2 seconds left.
                const std::int64_t end = GetTickCount64() + static_cast<std::int64_t>(m_delay) * 1000;
                Sleep(100);
                for (std::int64_t now = GetTickCount64(); !m_queue->IsStopped() && now < end;
                     now = GetTickCount64()) {
                    SetThreadStatus(
                        FormatResString(kStrWaitingBetweenObjects, {std::to_string((end - now) / 1000)}));
                    Sleep(100);
                }
            }
        } else {
            node->ReleaseQueueClaim();
            engine.AddToResumeList(node);
        }
        if (const int pause = m_queue->GetObjectPauseMs(); pause > 0) Sleep(pause);
    }
}

// No exception may leave the thread procedure, as that would end the process. By the time a
// handler runs, WorkerEndGuard has already freed the slot, so the error may be reported after the
// crawl's finish.
int DownloadThreadProc(CDownloadWorker& worker) {
    bool failed = false;
    try {
        worker.Run();
    } catch (inet::CInternetException* e) {
        e->Delete();
        failed = true;
    } catch (...) {
        failed = true;
    }
    if (failed) {
        CDownloadQueue* queue = worker.GetQueue();
        CCrawlEngine& engine = queue && queue->GetEngine() ? *queue->GetEngine() : GetCrawlEngine();
        engine.ReportWorkerError("Unhandled error in Download thread.");
    }
    return 0;
}

// ---- CDownloadThread ----

CDownloadThread::CDownloadThread(int index, CDownloadQueue* queue, bool offline, int delay)
    : m_worker(index, queue, offline, delay), m_queue(queue) {}

CDownloadThread::~CDownloadThread() { m_worker.Close(); }

bool CDownloadThread::CreateThread() {
    {
        std::lock_guard<std::mutex> g(m_queue->m_aliveLock);
        // Counted before the thread exists, so its threadGone cannot come first and WaitForThreads
        // cannot miss it.
        ++m_queue->m_alive;
    }
    try {
        std::thread([this] {
            CDownloadQueue* queue = m_queue;
            DownloadThreadProc(m_worker);
            // Destroys this object and its worker, so queue was copied to a local first.
            // threadGone comes last because a waiter may destroy the queue once m_alive is 0.
            delete this;
            queue->threadGone();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        m_queue->threadGone();
        return false;
    }
}
