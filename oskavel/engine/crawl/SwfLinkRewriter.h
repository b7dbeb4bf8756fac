#pragma once
// Reads an uncompressed Flash movie ("FWS") from a download stream, writes a copy of it and
// lets the owner rewrite the target of every GetURL action on the way.
//
// Use (the body reader of one object):
//     CSwfLinkRewriter swf(owner, &input, output);
//     if (!swf.ReadHeader()) ...           // not an uncompressed movie: ConsumedBytes()
//     while (swf.ProcessTag()) { ... }     // one tag per call; TotalRead() for progress
//     swf.IsComplete()                     // false: the input ended before the End tag
//
// Links: for each GetURL action the rewriter calls owner->ResolveMovieLink(url) with the
// target as stored (its bytes up to the terminating zero) and stores the text returned in its
// place; returning url unchanged leaves the link as it was. A null owner keeps every link.
//
// Only tags that can hold actions are decoded: End, DefineButton, DoAction, DefineButton2 and
// DefineSprite (whose nested DoAction tags are rewritten too); every other tag is copied.
// Rewritten tags always get the long header form, and after the End tag the movie's length
// field is set to the size of the copy.
//
// The movie is outside input. The input is read strictly in order, never repositioned, so it
// can be the network stream itself. A decoded tag is first read whole into memory (at most
// kMaxDecodedTag bytes, grown as bytes arrive rather than from the declared length) and
// decoded inside its own declared length; when a record runs past that length, a string has
// no terminator or the tag's own offsets disagree with its records, the original body is
// copied unchanged and none of its links is reported. Larger tags are copied unchanged in
// blocks. Nothing recurses on input nesting, and an input that ends early ends the movie at
// the next call.
//
// Output: written in order from offset 0 (it must start empty); it is repositioned only to
// patch the length field and put back at its end. A null output reads the movie for its links
// and writes nothing. Write failures stop the movie; COutputFile::Failed() tells them. Errors
// thrown by the input pass through to the caller.
// Thread rules: one object belongs to the worker that reads the movie.
#include "oskavel/engine/base/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CSwfBitWriter;
class CSwfBitReader;

// The download stream of a movie.
class CSwfInput {
  public:
    virtual ~CSwfInput() = default;
    // Up to count bytes into buffer; 0 only at the end of the body.
    virtual size_t Read(void* buffer, size_t count) = 0;
};

// The object whose movie is read (the link object implements it through its link resolution).
class CSwfLinkOwner {
  public:
    virtual ~CSwfLinkOwner() = default;
    virtual std::string ResolveMovieLink(const std::string& url) = 0;
};

class CSwfLinkRewriter {
  public:
    static constexpr size_t kMaxDecodedTag = 16u << 20;    // larger action tags are copied as they are
    static constexpr size_t kMaxRewrittenTag = 64u << 20;  // a tag that would grow past this is kept
    static constexpr size_t kCopyBlock = 4096;

    CSwfLinkRewriter(CSwfLinkOwner* owner, CSwfInput* input, COutputFile* output);

    // Reads the movie header and writes it (its frame-size rectangle re-encoded). false when
    // there is no input, the header is cut short or the signature is not "FWS"; nothing is
    // written then, and the bytes already taken from the input are kept in ConsumedBytes(),
    // so the caller can still store the body as it came.
    bool ReadHeader();
    // Copies or rewrites the next tag. 1 while more tags may follow; 0 after the End tag, at
    // the end of the input, after a write failure, and on every later call.
    int ProcessTag();

    std::uint64_t TotalRead() const { return totalRead_; }  // bytes taken from the input
    bool IsComplete() const { return complete_; }           // the End tag was reached
    const std::string& ConsumedBytes() const { return consumed_; }

  private:
    size_t ReadInput(void* buffer, size_t count);  // loops over short reads
    bool Write(const void* data, size_t count);
    bool WriteHeader(std::uint16_t type, std::uint32_t length);
    int Finish(bool complete);
    bool CopyBody(std::uint64_t length);
    bool ReadBody(std::vector<std::uint8_t>& body);
    bool DecodeTag(const std::vector<std::uint8_t>& body, CSwfBitWriter& out);
    bool DecodeTagPass(const std::vector<std::uint8_t>& body, CSwfBitWriter& out);
    bool IsReadableActionTag(const std::uint8_t* data, size_t size);
    bool DecodeDefineButton(CSwfBitReader& in, CSwfBitWriter& out);
    bool DecodeDefineButton2(CSwfBitReader& in, CSwfBitWriter& out);
    bool DecodeDefineSprite(CSwfBitReader& in, CSwfBitWriter& out);
    bool DecodeActions(CSwfBitReader& in, CSwfBitWriter& out);
    bool RewriteGetUrl(const std::uint8_t* data, size_t size, CSwfBitWriter& out);

    CSwfLinkOwner* owner_;
    std::uint64_t totalRead_ = 0;
    CSwfInput* input_;
    COutputFile* output_;
    std::uint64_t written_ = 0;   // size of the copy so far
    std::uint64_t tagStart_ = 0;  // input offset of the current tag's header
    std::uint64_t tagEnd_ = 0;    // input offset just after the current tag's body
    std::uint32_t tagLength_ = 0;
    std::uint16_t tagType_ = 0;
    bool resolve_ = true;  // GetURL targets go to the owner (off while a tag is only checked)
    bool headerDone_ = false;
    bool finished_ = false;
    bool complete_ = false;
    std::string consumed_;
};
