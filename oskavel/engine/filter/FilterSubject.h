#pragma once
// What the filter tree reads of a crawled object. The link object (CLinkNode) provides it;
// tests provide plain fakes.
//
// Thread rules: the filters call these on a worker thread while the object may be shown on
// the window thread, so texts are returned by value.
#include "platform/core/DateTime.h"
#include "platform/core/Text.h"

#include <cstdint>
#include <string>
#include <string_view>

// The kind of an object, as the link object learns it.
enum ObjectKind : int { KindUnknown = 0, KindHtml = 1, KindBinary = 2, KindFlash = 3 };

class CFilterSubject {
  public:
    virtual ~CFilterSubject() = default;

    // Expected body length in bytes; 0 while unknown (when the object is queued).
    virtual std::uint64_t GetLength() const = 0;
    // false while the server has not sent a Last-Modified date.
    virtual bool GetLastModified(plat::TDateTime& date) const = 0;
    // The If-Modified-Since date becomes the later of itself and date (a null or invalid one
    // is replaced).
    virtual void SetIfModifiedSince(plat::TDateTime date) = 0;
    virtual ObjectKind GetKind() const = 0;
    // Content-Type of the response as received (parameters included), or empty.
    virtual std::string GetMimeType() const = 0;
    // The current address, as stored.
    virtual std::string GetUrl() const = 0;
    virtual std::string GetServer() const = 0;
    // The object path cut before its first "?", "#" or "@".
    virtual std::string GetPlainPath() const = 0;
    // Links from the root object (the root has depth 0).
    virtual int GetDepth() const = 0;
    // Steps from the root down to this object at which the server name changes.
    virtual int GetServerHops() = 0;
    // Read time of the body so far, in milliseconds.
    virtual std::uint32_t GetElapsedMs() const = 0;
    // The address and server of the root object of the object's tree.
    virtual std::string GetRootUrl() const = 0;
    virtual std::string GetRootServer() const = 0;
    // Whether the server is the root's (letter case aside).
    virtual bool IsOnRootServerName() const { return plat::SameTextAscii(GetServer(), GetRootServer()); }
    // The chunk of the body just read; empty when there is no read buffer or nothing in it.
    // Valid during the evaluation that reads it.
    virtual std::string_view GetReadChunk() const = 0;
    // Body bytes read so far, the chunk just read included.
    virtual std::uint64_t GetBytesRead() const = 0;
};
