#pragma once
// Robots rules per server for one crawl root: the parser of a robots file, the process-wide
// cache and the fetch that fills it.
//
// Rules are held by shared ownership: a worker keeps testing the tree it was given even
// when another fetch replaces the server's entry or the cache is cleared.
//
// Threads: every operation may be called from any worker; the cache's lock is never held
// during a fetch. Workers that meet a server whose robots file is being fetched wait for
// that fetch instead of asking the server again.
#include "oskavel/engine/filter/RobotsRules.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

using RobotsRulesPtr = std::shared_ptr<const CRobotsRules>;

// Bounds of one robots file: the bytes read, and one line (a longer line is skipped whole).
inline constexpr std::size_t kRobotsMaxBody = 512 * 1024;
inline constexpr std::size_t kRobotsMaxLine = 8 * 1024;

// Reads a robots file as its bytes come. Lines are lower-cased; "user-agent:" lines decide
// whether the following "disallow:" lines apply (they do at first, and again when the
// agent names "oskavel" or "*"); "#" starts a comment; lines end at CR, LF or CR LF.
class CRobotsParser {
  public:
    // Waits for the end of the current line; keeps a partial line between calls.
    void Feed(std::string_view bytes);
    // The rules, or null when no applicable "disallow:" line was seen. A body cut short
    // (complete false) drops its unfinished last line rather than read half a path.
    std::unique_ptr<CRobotsRules> Finish(bool complete = true);

  private:
    void Line(std::string_view line);

    std::unique_ptr<CRobotsRules> m_root;
    std::string m_line;
    bool m_applies = true;
    bool m_lineTooLong = false;
    bool m_afterCR = false;
};

// The worker's connection to the server, as the robots fetch needs it.
class CRobotsSource {
  public:
    virtual ~CRobotsSource() = default;
    // Shows the worker status "Reading robots file.", sends GET "/robots.txt" (no Referer)
    // and returns the HTTP status code. May throw; the fetch then counts as failed.
    virtual int OpenRobotsRequest() = 0;
    // The next body bytes into buf (at most size), 0 at the end. May throw; what was read
    // before counts.
    virtual std::size_t ReadRobotsBody(char* buf, std::size_t size) = 0;
    // Whether the crawl is being stopped: a worker waiting for another's fetch of the
    // server then gives up the wait.
    virtual bool StopRequested() const { return false; }
    // Set by the fetch when a stop ended its wait: nothing was fetched or decided.
    std::atomic<bool> waitStopped{false};
};

class CRobotsCache {
  public:
    // Whether the server (any case) has an entry; rules is null for a server without rules.
    bool Find(std::string_view server, RobotsRulesPtr& rules) const;
    // Replaces the server's entry; wakes workers waiting for this server's fetch.
    void Store(std::string_view server, RobotsRulesPtr rules);
    // Forgets every entry (a new crawl root). Trees still in use stay alive with their users.
    void Clear();

    // Find, or else make the caller the one that fetches the server (true with rules when
    // found). A caller that gets false must Store the server's result. While another
    // worker fetches the server, waits for its Store, or until stopped() holds (looked at
    // every 100 ms): then *gaveUp is set and the result is true with no rules.
    bool FindOrClaim(std::string_view server, RobotsRulesPtr& rules,
                     const std::function<bool()>& stopped = {}, bool* gaveUp = nullptr);

  private:
    mutable std::mutex m_lock;
    std::condition_variable m_stored;
    std::unordered_map<std::string, RobotsRulesPtr> m_entries;
    std::set<std::string> m_fetching;
};

// The server's cached rules, fetched through source on first use. A missing file, any status
// but 200 or a network error gives no rules (everything allowed), and that answer is cached
// as well, so the server is asked once per crawl root.
RobotsRulesPtr FetchRobotsRules(CRobotsCache& cache, CRobotsSource& source, std::string_view server);

// The robots test of one object: server and path are compared in lower case.
bool IsAllowedByRobots(CRobotsCache& cache, std::string_view server, std::string_view path,
                       CRobotsSource& source);
