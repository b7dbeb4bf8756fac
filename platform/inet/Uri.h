#pragma once
// The parts of a URL reference (RFC 3986, section 3) and the reference resolution steps both
// programs' URL helpers build on. The "has" flags tell an empty part from a missing one; a
// scheme is never empty when present.
#include <string>

namespace plat::inet {

struct UriParts {
    std::string scheme;
    bool hasAuthority = false;
    std::string authority;
    std::string path;
    bool hasQuery = false;
    std::string query;
    bool hasFragment = false;
    std::string fragment;

    bool HasScheme() const { return !scheme.empty(); }
};

// The scheme of an absolute URL text ("http" of "http:..."), or "" when it has none.
std::string SchemeOf(const std::string& url);
UriParts SplitUri(const std::string& text);
// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string in);
std::string JoinUri(const UriParts& u);

}  // namespace plat::inet
