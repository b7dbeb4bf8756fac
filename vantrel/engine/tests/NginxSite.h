#pragma once
// The shared nginx helper with the few fixed locations the HTTP tests use:
// /moved (301), /found (302), /secret/ (Basic auth "ann"/"pw"). Files go below www/.
#include "tests/support/NginxServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace testsrv {

class NginxSite {
  public:
    explicit NginxSite(const std::string& extraServerConf = "") {
        if (!dir.isValid()) return;
        QDir(dir.path()).mkpath("www/secret");
        Write("htpasswd", "ann:{PLAIN}pw\n");
        Write("www/secret/index.html", "secret page");
        const std::string d = dir.path().toStdString();
        // The 302 names its full address, so the port is only known once started:
        // nginx's $server_port gives it.
        server = std::make_unique<testsupport::NginxServer>(
            d + "/www",
            "    location = /moved { return 301 /target.html; }\n"
            "    location = /found { return 302 http://127.0.0.1:$server_port/target.html; }\n"
            "    location /secret/ { auth_basic \"Members\"; auth_basic_user_file " +
                d + "/htpasswd; }\n" + extraServerConf);
    }
    bool Available() const { return server && server->Running(); }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server ? server->Port() : 0); }
    std::string Www(const std::string& rel) const {
        return dir.filePath(QString::fromStdString("www/" + rel)).toStdString();
    }
    void Write(const std::string& rel, const std::string& data) {
        QFile f(dir.filePath(QString::fromStdString(rel)));
        if (f.open(QIODevice::WriteOnly)) f.write(data.data(), qint64(data.size()));
    }
    std::string ErrorLog() const { return server ? server->Error() + server->ErrorLog() : std::string(); }

    QTemporaryDir dir;
    std::unique_ptr<testsupport::NginxServer> server;
};

}  // namespace testsrv
