/*
 * Cuts a URL reference into its parts, puts parts back into a text and clears "." and ".."
 * segments out of a path. SplitUri goes once from left to right with a single index that each part
 * found moves on, starting behind the scheme that SchemeOf finds. JoinUri writes the parts in that
 * same order, so a text that is split and joined unchanged comes back as it was. Nothing is
 * decoded, checked or lower-cased on the way, and the functions share no state.
 */
#include "platform/inet/Uri.h"

#include <cctype>
#include <string_view>

namespace plat::inet {

namespace {

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string SchemeOf(const std::string& url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) {
        return {};
    }
    size_t i = 1;
    while (i < url.size() && IsSchemeChar(url[i])) {
        ++i;
    }
    // The colon must end the run of scheme characters: "a/b:c" stops at the slash and has no
    // scheme, while "host:80" gives "host".
    if (i >= url.size() || url[i] != ':') {
        return {};
    }
    return url.substr(0, i);
}

namespace {

// The first position from i on that holds one of the characters, or npos (a plain loop:
// find_first_of searches the set once per character).
size_t FindAny(const std::string& text, size_t i, char a, char b, char c = '\0') {
    for (const size_t n = text.size(); i < n; ++i) {
        const char ch = text[i];
        if (ch == a || ch == b || (c != '\0' && ch == c)) return i;
    }
    return std::string::npos;
}

}  // namespace

UriParts SplitUri(const std::string& text) {
    UriParts u;
    size_t i = 0;
    u.scheme = SchemeOf(text);
    if (!u.scheme.empty()) {
        i = u.scheme.size() + 1;
    }
    // The index may equal the text's length here, as for "x:"; compare then sees an empty piece
    // and does not match.
    if (text.compare(i, 2, "//") == 0) {
        u.hasAuthority = true;
        const size_t end = FindAny(text, i + 2, '/', '?', '#');
        u.authority.assign(text, i + 2, end == std::string::npos ? std::string::npos : end - i - 2);
        i = end == std::string::npos ? text.size() : end;
    }
    size_t end = FindAny(text, i, '?', '#');
    u.path.assign(text, i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? text.size() : end;
    if (i < text.size() && text[i] == '?') {
        u.hasQuery = true;
        // Only '#' ends the query, so a further '?' stays part of it.
        end = text.find('#', i);
        u.query.assign(text, i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        i = end == std::string::npos ? text.size() : end;
    }
    if (i < text.size() && text[i] == '#') {
        u.hasFragment = true;
        u.fragment.assign(text, i + 1);
    }
    return u;
}

std::string RemoveDotSegments(std::string in) {
    // The input buffer is walked with a cursor instead of being cut from the front; what is
    // left of it is rest.
    std::string out;
    out.reserve(in.size());
    std::string_view rest(in);
    auto startsWith = [&rest](std::string_view p) { return rest.substr(0, p.size()) == p; };
    while (!rest.empty()) {
        if (startsWith("../")) {
            rest.remove_prefix(3);
        } else if (startsWith("./")) {
            rest.remove_prefix(2);
        } else if (startsWith("/./")) {
            rest.remove_prefix(2);
        } else if (rest == "/.") {
            out += '/';
            break;
        } else if (startsWith("/../") || rest == "/..") {
            const bool last = rest.size() == 3;
            // Only three characters go, so the second slash of "/../" stays to open the next
            // segment. With out at "/a/b", the erase below leaves "/a"; with out empty there is
            // nothing to drop.
            rest.remove_prefix(3);
            const size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
            if (last) {
                out += '/';
                break;
            }
        } else if (rest == "." || rest == "..") {
            break;
        } else {
            // Searching from 1 keeps a leading slash with its segment and makes each step take at
            // least one character, so the loop ends.
            const size_t next = rest.find('/', 1);
            const size_t take = next == std::string_view::npos ? rest.size() : next;
            out.append(rest.substr(0, take));
            rest.remove_prefix(take);
        }
    }
    return out;
}

std::string JoinUri(const UriParts& u) {
    std::string s;
    // The 5 covers ':', "//", '?' and '#'.
    s.reserve(u.scheme.size() + u.authority.size() + u.path.size() + u.query.size() + u.fragment.size() + 5);
    if (!u.scheme.empty()) {
        s += u.scheme;
        s += ':';
    }
    if (u.hasAuthority) {
        s += "//";
        s += u.authority;
    }
    s += u.path;
    if (u.hasQuery) {
        s += '?';
        s += u.query;
    }
    if (u.hasFragment) {
        s += '#';
        s += u.fragment;
    }
    return s;
}

}  // namespace plat::inet
