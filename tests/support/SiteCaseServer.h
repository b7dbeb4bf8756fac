#pragma once
// The server a site case names: its scripted replies, or its site/ folder served by nginx.
// Shared by the programs' case runners.
#include "tests/support/SiteCase.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/nginx/NginxServer.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// Shared by whichever server the case has.
struct CaseServer {
    virtual ~CaseServer() = default;
    virtual std::string Base() const = 0;
    virtual std::vector<std::string> Requests() const = 0;  // paths with query, in order
};

struct Scripted : CaseServer {
    // "{server}" in a reply's body is the server's own address, "{host}" its host and port.
    explicit Scripted(const SiteCase& c) {
        const std::string base = server.Base();
        const std::string host = base.substr(base.find("//") + 2);
        for (auto [path, reply] : c.replies) {
            for (const auto& [name, text] :
                 {std::pair<std::string, std::string>{"{server}", base}, {"{host}", host}})
                for (size_t at = 0; (at = reply.body.find(name, at)) != std::string::npos; at += text.size())
                    reply.body.replace(at, name.size(), text);
            server.On(path, reply);
        }
    }
    std::string Base() const override { return server.Base(); }
    std::vector<std::string> Requests() const override {
        std::vector<std::string> paths;
        for (const auto& r : server.Requests()) paths.push_back(r.Path());
        return paths;
    }
    TestHttpServer server;
};

struct Nginx : CaseServer {
    explicit Nginx(const SiteCase& c) : server(c.siteFolder, c.nginxConf) {}
    std::string Base() const override { return "http://127.0.0.1:" + std::to_string(server.Port()); }
    std::vector<std::string> Requests() const override {
        std::vector<std::string> paths;
        std::istringstream log(server.AccessLog());
        for (std::string line; std::getline(log, line);) {
            const size_t q = line.find('"');
            const size_t sp = line.find(' ', q);
            if (q == std::string::npos || sp == std::string::npos) continue;
            paths.push_back(line.substr(sp + 1, line.find(' ', sp + 1) - sp - 1));
        }
        return paths;
    }
    NginxServer server;
};

}  // namespace testsupport
