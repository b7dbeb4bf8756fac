/*
 * Reads robots files into rule trees and shares one result per server among the workers. A path
 * test goes through the fetch, which asks the cache first: the worker that claims a server streams
 * the body through a fresh parser and stores the outcome, while others asking for that server wait
 * for it. A claim must end in a store, so the fetch swallows exceptions from the source and the
 * parser on its way there.
 */
#include "oskavel/engine/filter/RobotsCache.h"

#include "platform/core/Text.h"
#include "platform/inet/InetError.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace {

constexpr std::string_view kUserAgent = "user-agent:";
constexpr std::string_view kDisallow = "disallow:";

// substr clamps its count to what is left, so a text shorter than the prefix compares unequal
// instead of reading past its end.
bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

void CRobotsParser::Feed(std::string_view bytes) {
    for (char c : bytes) {
        // The flag outlives the call, so a CR that ends one chunk and the LF that opens the next
        // still end one line.
        if (c == '\n' && m_afterCR) {
            m_afterCR = false;  // the LF of CR LF: the line already ended
            continue;
        }
        m_afterCR = c == '\r';
        if (c == '\r' || c == '\n') {
            if (!m_lineTooLong) Line(m_line);
            m_line.clear();
            m_lineTooLong = false;
            continue;
        }
        if (m_lineTooLong) continue;
        // A line of exactly 8192 bytes is kept. One byte more drops it, and the flag discards the
        // rest up to the line end, so the tail is not parsed as a line of its own.
        if (m_line.size() >= kRobotsMaxLine) {
            m_lineTooLong = true;
            m_line.clear();
            continue;
        }
        m_line += c;
    }
}

std::unique_ptr<CRobotsRules> CRobotsParser::Finish(bool complete) {
    if (complete && !m_lineTooLong && !m_line.empty()) Line(m_line);
    m_line.clear();
    return std::move(m_root);
}

void CRobotsParser::Line(std::string_view raw) {
    std::string line = plat::LowerCase(std::string(raw));
    if (std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::string_view text = line;
    if (StartsWith(text, kUserAgent)) {
        // From "User-Agent: Oskavel/2 # x" the value left here is "oskavel/2"; the name or "*" may
        // stand anywhere in it.
        std::string_view agent = Trim(text.substr(kUserAgent.size()));
        m_applies =
            agent.find("oskavel") != std::string_view::npos || agent.find('*') != std::string_view::npos;
    } else if (StartsWith(text, kDisallow) && m_applies) {
        std::string_view value = Trim(text.substr(kDisallow.size()));
        if (!m_root) m_root = std::make_unique<CRobotsRules>();
        // "Disallow:" with nothing after it allows everything; it must not read as "/".
        if (value.empty())
            m_root->ClearAllBelow();
        else
            m_root->AddPath(value);
    }
}

bool CRobotsCache::Find(std::string_view server, RobotsRulesPtr& rules) const {
    std::string key = plat::LowerCase(std::string(server));
    std::lock_guard lock(m_lock);
    auto it = m_entries.find(key);
    if (it == m_entries.end()) return false;
    rules = it->second;
    return true;
}

void CRobotsCache::Store(std::string_view server, RobotsRulesPtr rules) {
    std::string key = plat::LowerCase(std::string(server));
    {
        std::lock_guard lock(m_lock);
        // Entry and claim change under one lock; a waiter that saw neither would start a second
        // fetch.
        m_entries[key] = std::move(rules);
        m_fetching.erase(key);
    }
    // One condition serves all servers, so every waiter must wake and look for its own key again.
    m_stored.notify_all();
}

// Claims stay: a fetch running across the clear still stores its result afterwards.
void CRobotsCache::Clear() {
    std::unordered_map<std::string, RobotsRulesPtr> old;
    {
        std::lock_guard lock(m_lock);
        old.swap(m_entries);
    }
    // The trees are released outside the lock: a large tree takes a while to free.
}

bool CRobotsCache::FindOrClaim(std::string_view server, RobotsRulesPtr& rules,
                               const std::function<bool()>& stopped, bool* gaveUp) {
    std::string key = plat::LowerCase(std::string(server));
    std::unique_lock lock(m_lock);
    for (;;) {
        auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            rules = it->second;
            return true;
        }
        // insert succeeds for the first worker to ask, which leaves with the claim; later ones
        // wait. After a wake-up the loop starts over, since the store may have been for another
        // server, or the entry may already be cleared, and then this caller claims it.
        if (m_fetching.insert(key).second) return false;
        if (!stopped) {
            m_stored.wait(lock);
            continue;
        }
        // A stop does not signal the condition, hence the timed wait. stopped() runs with the
        // cache's lock held, so it must not call back into the cache.
        m_stored.wait_for(lock, std::chrono::milliseconds(100));
        if (stopped()) {
            rules.reset();
            if (gaveUp) *gaveUp = true;
            return true;
        }
    }
}

RobotsRulesPtr FetchRobotsRules(CRobotsCache& cache, CRobotsSource& source, std::string_view server) {
    RobotsRulesPtr rules;
    bool gaveUp = false;
    const bool found = cache.FindOrClaim(
        server, rules, [&source] { return source.StopRequested(); }, &gaveUp);
    source.waitStopped = gaveUp;
    // After a given-up wait the rules are null, which the path test reads as allowed; waitStopped
    // tells the two apart.
    if (found) return rules;

    CRobotsParser parser;
    bool complete = false;
    try {
        if (source.OpenRobotsRequest() == 200) {
            std::array<char, 4096> buf;
            std::size_t total = 0;
            for (;;) {
                std::size_t n = source.ReadRobotsBody(buf.data(), buf.size());
                if (n == 0) {
                    complete = true;
                    break;
                }
                n = std::min(n, buf.size());
                // With full 4096-byte reads, 128 of them reach the 524288-byte limit exactly. If
                // the next read returns 0 the file is complete; if it returns data, none of it is
                // fed and complete stays false, so an unfinished last line is dropped.
                if (total + n > kRobotsMaxBody) {
                    parser.Feed(std::string_view(buf.data(), kRobotsMaxBody - total));
                    break;
                }
                total += n;
                parser.Feed(std::string_view(buf.data(), n));
            }
        }
    } catch (plat::inet::CInternetException* e) {
        // A network error ends the file: what was read so far counts.
        e->Delete();
    } catch (...) {
    }
    // Finish may still parse a last line and allocate. An exception leaving here would skip the
    // Store and leave the claim behind, with other workers waiting on it.
    try {
        rules = parser.Finish(complete);
    } catch (...) {
        rules.reset();
    }
    // Always stored, failures included, so that waiting workers wake and the server is not
    // asked again.
    cache.Store(server, rules);
    return rules;
}

bool IsAllowedByRobots(CRobotsCache& cache, std::string_view server, std::string_view path,
                       CRobotsSource& source) {
    RobotsRulesPtr rules = FetchRobotsRules(cache, source, server);
    return !rules || !rules->IsDisallowed(plat::LowerCase(std::string(path)));
}
