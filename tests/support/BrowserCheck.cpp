/*
 * Talks to a Node child process over its standard streams, one line of JSON each way. The
 * constructor starts the process and reads its first line, which settles the object as ready,
 * skipped or failed. A check then writes one query, blocks until a line comes back and unpacks it
 * into a report. Queries carry no id, so an answer belongs to its query only by order.
 */
#include "tests/support/BrowserCheck.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

namespace testsupport {

namespace {

// Without the variable, paths are relative to the working directory.
std::string sourceDir() {
    const char* d = std::getenv("SUITE_SOURCE_DIR");
    return d ? d : ".";
}

// A missing key or a value that is not a string gives an empty string.
std::string text(const QJsonObject& o, const char* key) { return o.value(key).toString().toStdString(); }

}  // namespace

BrowserCheck::BrowserCheck() {
    node_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const std::string script = sourceDir() + "/tests/support/browser/check-copy.js";
    node_.start("node", {QString::fromStdString(script), "--serve"});
    if (!node_.waitForStarted(10000)) {
        error_ = "node does not start (run tools/install-deps): " + node_.errorString().toStdString();
        return;
    }
    // Chromium's first start on a busy machine takes seconds.
    std::string line;
    if (!readLine(line, 90000)) {
        // readLine fails alike for an ended process and a timeout; the state tells them apart.
        error_ = node_.state() == QProcess::NotRunning
                     ? "check-copy.js ended with " + std::to_string(node_.exitCode()) + " before it was ready"
                     : "the browser did not start in time";
        return;
    }
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    // "skip" wins over "ready". A line that is not a JSON object parses to an empty one and ends
    // up in the error with its raw text.
    if (o.contains("skip"))
        skip_ = text(o, "skip");
    else if (o.value("ready").toBool())
        ready_ = true;
    else
        error_ = "check-copy.js: " + line;
}

BrowserCheck::~BrowserCheck() {
    if (node_.state() == QProcess::NotRunning) return;
    node_.closeWriteChannel();  // the script closes the browser and ends
    if (!node_.waitForFinished(15000)) {
        node_.kill();
        // Reaps the killed process before QProcess is destroyed.
        node_.waitForFinished(5000);
    }
}

bool BrowserCheck::readLine(std::string& line, int timeoutMs) {
    // Data can arrive in part of a line, so this waits again until a newline is there; timeoutMs
    // applies to each wait, not to the sum.
    while (!node_.canReadLine()) {
        if (node_.state() == QProcess::NotRunning || !node_.waitForReadyRead(timeoutMs)) return false;
    }
    line = node_.readLine().trimmed().toStdString();
    return true;
}

BrowserReport BrowserCheck::Check(const std::string& start, const std::string& copyFolder, int maxPages,
                                  const StyleQuery& style) {
    BrowserReport r;
    if (!ready_) {
        r.error = skip_.empty() ? error_ : skip_;
        return r;
    }
    QJsonObject q{{"start", QString::fromStdString(start)},
                  {"root", QString::fromStdString(copyFolder)},
                  {"maxPages", maxPages}};
    if (!style.selector.empty())
        q.insert("style", QJsonObject{{"selector", QString::fromStdString(style.selector)},
                                      {"property", QString::fromStdString(style.property)}});
    // Compact JSON has no line breaks, so the newline marks the end of the query.
    node_.write(QJsonDocument(q).toJson(QJsonDocument::Compact) + "\n");
    std::string line;
    if (!readLine(line, 120000)) {
        r.error = "no answer from check-copy.js";
        return r;
    }
    const QJsonObject a = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (a.isEmpty() || a.contains("error")) {
        r.error = a.isEmpty() ? "check-copy.js: " + line : text(a, "error");
        return r;
    }
    for (const auto& p : a.value("pages").toArray()) r.pages.push_back(p.toString().toStdString());
    for (const auto& v : a.value("problems").toArray()) {
        const QJsonObject p = v.toObject();
        r.problems.push_back({text(p, "kind"), text(p, "file"), text(p, "page"), text(p, "error")});
    }
    for (const auto& v : a.value("unstyled").toArray()) {
        const QJsonObject p = v.toObject();
        // Only file and page come from the answer; kind and error are fixed here.
        r.unstyled.push_back({"unstyled", text(p, "file"), text(p, "page"), "not applied"});
    }
    r.style = text(a, "style");
    return r;
}

// One missing file on a single visited page gives "missing a.css (from index.html: reason)", then
// "1 page(s) visited" without a final newline.
std::string PrintProblems(const BrowserReport& report) {
    std::string s = report.error.empty() ? "" : "error: " + report.error + "\n";
    for (const auto& p : report.problems)
        s += p.kind + " " + p.file + " (from " + p.page + ": " + p.error + ")\n";
    for (const auto& p : report.unstyled) s += p.kind + " " + p.file + " (from " + p.page + ")\n";
    return s + std::to_string(report.pages.size()) + " page(s) visited";
}

}  // namespace testsupport
