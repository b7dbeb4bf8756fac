/*
 * Supplies a crawled object whose properties are plain fields, so a test sets just the values its
 * filter looks at and leaves the rest at defaults that describe a page one link below its root.
 * The getters hand the fields out unchanged; state moves only through Read, which plays the
 * download, and SetIfModifiedSince, which collects what a date filter asks for.
 */
#pragma once
// A crawled object as the filters see it, for the filter tests of the engine and the
// user interface.
#include "oskavel/engine/filter/FilterSubject.h"

#include <string>

struct FakeObject : CFilterSubject {
    std::uint64_t length = 0;
    bool hasDate = false;
    plat::TDateTime lastModified = 0;
    plat::TDateTime ifModifiedSince = 0;
    ObjectKind kind = KindUnknown;
    std::string mime;
    std::string url = "http://www.example.org/a/page.html";
    std::string server = "www.example.org";
    std::string plainPath = "/a/page.html";
    int depth = 1;
    int hops = 0;
    std::uint32_t elapsedMs = 0;
    std::string rootUrl = "http://www.example.org/";
    std::string rootServer = "www.example.org";
    std::string chunk;
    std::uint64_t bytesRead = 0;

    std::uint64_t GetLength() const override { return length; }
    bool GetLastModified(plat::TDateTime& d) const override {
        // Written even when there is no date, so the caller must go by the returned bool.
        d = lastModified;
        return hasDate;
    }
    void SetIfModifiedSince(plat::TDateTime d) override {
        // Keeps the latest date offered; 0 stands for none yet.
        if (ifModifiedSince == 0 || d > ifModifiedSince) ifModifiedSince = d;
    }
    ObjectKind GetKind() const override { return kind; }
    std::string GetMimeType() const override { return mime; }
    std::string GetUrl() const override { return url; }
    std::string GetServer() const override { return server; }
    std::string GetPlainPath() const override { return plainPath; }
    int GetDepth() const override { return depth; }
    int GetServerHops() override { return hops; }
    std::uint32_t GetElapsedMs() const override { return elapsedMs; }
    std::string GetRootUrl() const override { return rootUrl; }
    std::string GetRootServer() const override { return rootServer; }
    std::string_view GetReadChunk() const override { return chunk; }
    std::uint64_t GetBytesRead() const override { return bytesRead; }

    // The next chunk of the body.
    void Read(std::string text) {
        chunk = std::move(text);
        // The total grows while chunk holds the last read alone, so bytesRead minus the chunk's
        // size is where the chunk starts: after "down" and "load" that is 8 - 4 = 4.
        bytesRead += chunk.size();
    }
};
