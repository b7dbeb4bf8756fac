#include "platform/inet/Uri.h"

#include <cctype>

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
    if (i >= url.size() || url[i] != ':') {
        return {};
    }
    return url.substr(0, i);
}

UriParts SplitUri(const std::string& text) {
    UriParts u;
    size_t i = 0;
    u.scheme = SchemeOf(text);
    if (!u.scheme.empty()) {
        i = u.scheme.size() + 1;
    }
    if (text.compare(i, 2, "//") == 0) {
        u.hasAuthority = true;
        const size_t end = text.find_first_of("/?#", i + 2);
        u.authority = text.substr(i + 2, end == std::string::npos ? std::string::npos : end - i - 2);
        i = end == std::string::npos ? text.size() : end;
    }
    size_t end = text.find_first_of("?#", i);
    u.path = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
    i = end == std::string::npos ? text.size() : end;
    if (i < text.size() && text[i] == '?') {
        u.hasQuery = true;
        end = text.find('#', i);
        u.query = text.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
        i = end == std::string::npos ? text.size() : end;
    }
    if (i < text.size() && text[i] == '#') {
        u.hasFragment = true;
        u.fragment = text.substr(i + 1);
    }
    return u;
}

std::string RemoveDotSegments(std::string in) {
    std::string out;
    while (!in.empty()) {
        if (in.compare(0, 3, "../") == 0) {
            in.erase(0, 3);
        } else if (in.compare(0, 2, "./") == 0) {
            in.erase(0, 2);
        } else if (in.compare(0, 3, "/./") == 0) {
            in.erase(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.compare(0, 4, "/../") == 0 || in == "/..") {
            in = in.size() == 3 ? std::string("/") : in.substr(3);
            const size_t slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            const size_t next = in.find('/', 1);
            out += in.substr(0, next);
            in.erase(0, next == std::string::npos ? in.size() : next);
        }
    }
    return out;
}

std::string JoinUri(const UriParts& u) {
    std::string s;
    if (!u.scheme.empty()) {
        s += u.scheme + ":";
    }
    if (u.hasAuthority) {
        s += "//" + u.authority;
    }
    s += u.path;
    if (u.hasQuery) {
        s += "?" + u.query;
    }
    if (u.hasFragment) {
        s += "#" + u.fragment;
    }
    return s;
}

}  // namespace plat::inet
