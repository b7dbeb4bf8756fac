#include "oskavel/engine/crawl/SwfLinkRewriter.h"

#include "oskavel/engine/crawl/SwfBits.h"

#include <algorithm>
#include <cstring>

namespace {

enum TagType : std::uint16_t {
    kEnd = 0,
    kDefineButton = 7,
    kDoAction = 12,
    kDefineButton2 = 34,
    kDefineSprite = 39,
};

constexpr std::uint8_t kActionGetUrl = 0x83;
constexpr std::uint32_t kLongLength = 0x3F;
// Button records of newer movies may carry a filter list (0x10) or a blend mode (0x20), which
// these records do not describe; such a button is copied rather than misread.
constexpr std::uint8_t kButtonRecordExtras = 0x30;

// The short form for bodies below 63 bytes, else the long form.
void PutTagHeader(CSwfBitWriter& out, std::uint16_t type, std::uint32_t length) {
    if (length < kLongLength) {
        out.UI16(static_cast<std::uint16_t>(type << 6 | length));
    } else {
        out.UI16(static_cast<std::uint16_t>(type << 6 | kLongLength));
        out.UI32(length);
    }
}

// A rewritten tag: the long form with its length filled in once the body is written.
size_t BeginRewrittenTag(CSwfBitWriter& out, std::uint16_t type) {
    const size_t mark = out.Size();
    out.UI16(static_cast<std::uint16_t>(type << 6 | kLongLength));
    out.UI32(0);
    return mark;
}

void EndRewrittenTag(CSwfBitWriter& out, size_t mark) {
    out.Flush();
    out.PatchUI32(mark + 2, static_cast<std::uint32_t>(out.Size() - mark - 6));
}

}  // namespace

CSwfLinkRewriter::CSwfLinkRewriter(CSwfLinkOwner* owner, CSwfInput* input, COutputFile* output)
    : owner_(owner), input_(input), output_(output) {}

size_t CSwfLinkRewriter::ReadInput(void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        const size_t n = input_->Read(static_cast<char*>(buffer) + done, count - done);
        if (n == 0) break;
        done += std::min(n, count - done);
    }
    totalRead_ += done;
    return done;
}

bool CSwfLinkRewriter::Write(const void* data, size_t count) {
    if (!output_ || count == 0) return true;
    if (!output_->Write(data, count)) return false;
    written_ += count;
    return true;
}

bool CSwfLinkRewriter::WriteHeader(std::uint16_t type, std::uint32_t length) {
    CSwfBitWriter out;
    PutTagHeader(out, type, length);
    return Write(out.Data().data(), out.Size());
}

int CSwfLinkRewriter::Finish(bool complete) {
    finished_ = true;
    complete_ = complete;
    return 0;
}

bool CSwfLinkRewriter::ReadHeader() {
    if (!input_ || headerDone_ || finished_) return false;
    // Signature, version and file length; then the frame-size RECT, whose first five bits
    // give its size (at most 17 bytes); then frame rate and frame count.
    std::uint8_t head[8 + 17 + 4];
    size_t got = ReadInput(head, 8);
    consumed_.assign(reinterpret_cast<const char*>(head), got);
    if (got < 8 || std::memcmp(head, "FWS", 3) != 0) return false;
    got = ReadInput(head + 8, 1);
    consumed_.append(reinterpret_cast<const char*>(head + 8), got);
    if (got < 1) return false;
    const size_t rectBytes = (5 + 4 * (head[8] >> 3) + 7) / 8;
    got = ReadInput(head + 9, rectBytes - 1 + 4);
    consumed_.append(reinterpret_cast<const char*>(head + 9), got);
    if (got < rectBytes - 1 + 4) return false;

    CSwfBitReader in(head + 8, rectBytes);
    CSwfBitWriter out;
    out.Bytes(head, 8);
    WriteSwfRect(out, ReadSwfRect(in));
    out.Bytes(head + 8 + rectBytes, 4);
    if (!Write(out.Data().data(), out.Size())) {
        Finish(false);
        return false;
    }
    consumed_.clear();
    headerDone_ = true;
    return true;
}

int CSwfLinkRewriter::ProcessTag() {
    if (!headerDone_ || finished_) return 0;
    tagStart_ = totalRead_;
    std::uint8_t head[6];
    size_t got = ReadInput(head, 2);
    if (got < 2) {
        // A cut-off header is kept as it came.
        Write(head, got);
        return Finish(false);
    }
    const std::uint16_t code = static_cast<std::uint16_t>(head[0] | head[1] << 8);
    tagType_ = code >> 6;
    tagLength_ = code & kLongLength;
    size_t headSize = 2;
    if (tagLength_ == kLongLength) {
        got = ReadInput(head + 2, 4);
        if (got < 4) {
            Write(head, 2 + got);
            return Finish(false);
        }
        tagLength_ = static_cast<std::uint32_t>(head[2]) | static_cast<std::uint32_t>(head[3]) << 8 |
                     static_cast<std::uint32_t>(head[4]) << 16 | static_cast<std::uint32_t>(head[5]) << 24;
        headSize = 6;
    }
    tagEnd_ = tagStart_ + headSize + tagLength_;

    switch (tagType_) {
    case kEnd: {
        if (!WriteHeader(tagType_, tagLength_) || !CopyBody(tagLength_)) return Finish(false);
        if (output_) {
            // The length field counts the whole copy; the output goes back to its end so that
            // nothing written later lands inside the header.
            CSwfBitWriter size;
            size.UI32(static_cast<std::uint32_t>(written_));
            if (!output_->Seek(4) || !output_->Write(size.Data().data(), 4) || !output_->SeekToEnd())
                return Finish(false);
        }
        return Finish(true);
    }
    case kDefineButton:
    case kDoAction:
    case kDefineButton2:
    case kDefineSprite:
        if (tagLength_ <= kMaxDecodedTag) {
            std::vector<std::uint8_t> body;
            const bool whole = ReadBody(body);
            CSwfBitWriter out;
            bool ok;
            if (whole && DecodeTag(body, out)) {
                ok = Write(out.Data().data(), out.Size());
            } else {
                ok = WriteHeader(tagType_, tagLength_) && Write(body.data(), body.size());
            }
            return ok && whole ? 1 : Finish(false);
        }
        [[fallthrough]];
    default:
        if (!WriteHeader(tagType_, tagLength_) || !CopyBody(tagLength_)) return Finish(false);
        return 1;
    }
}

bool CSwfLinkRewriter::CopyBody(std::uint64_t length) {
    char block[kCopyBlock];
    while (length > 0) {
        const size_t want = static_cast<size_t>(std::min<std::uint64_t>(length, sizeof block));
        const size_t got = ReadInput(block, want);
        if (!Write(block, got) || got < want) return false;
        length -= got;
    }
    return true;
}

bool CSwfLinkRewriter::ReadBody(std::vector<std::uint8_t>& body) {
    // Grown as the bytes arrive, so a declared length far beyond the data costs nothing.
    while (body.size() < tagLength_) {
        const size_t old = body.size();
        const size_t want = std::min<size_t>(tagLength_ - old, 64 * 1024);
        body.resize(old + want);
        const size_t got = ReadInput(body.data() + old, want);
        body.resize(old + got);
        if (got < want) return false;
    }
    return true;
}

bool CSwfLinkRewriter::DecodeTag(const std::vector<std::uint8_t>& body, CSwfBitWriter& out) {
    // A first pass without the owner: a tag that cannot be read whole reports no links.
    resolve_ = false;
    CSwfBitWriter check;
    const bool readable = DecodeTagPass(body, check);
    resolve_ = true;
    return readable && DecodeTagPass(body, out);
}

bool CSwfLinkRewriter::DecodeTagPass(const std::vector<std::uint8_t>& body, CSwfBitWriter& out) {
    CSwfBitReader in(body.data(), body.size());
    const size_t mark = BeginRewrittenTag(out, tagType_);
    bool ok = false;
    switch (tagType_) {
    case kDoAction: ok = DecodeActions(in, out); break;
    case kDefineButton: ok = DecodeDefineButton(in, out); break;
    case kDefineButton2: ok = DecodeDefineButton2(in, out); break;
    case kDefineSprite: ok = DecodeDefineSprite(in, out); break;
    default: break;
    }
    if (!ok || in.Overrun()) return false;
    // Bytes after the decoded records belong to the tag and stay with it.
    out.Bytes(body.data() + in.Offset(), in.Remaining());
    if (out.Size() - mark - 6 > kMaxRewrittenTag) return false;
    EndRewrittenTag(out, mark);
    return true;
}

bool CSwfLinkRewriter::DecodeActions(CSwfBitReader& in, CSwfBitWriter& out) {
    for (;;) {
        if (in.Remaining() == 0) return false;  // the list has no end code inside its tag
        const std::uint8_t code = in.UI8();
        out.UI8(code);
        if (code == 0) return true;
        if (code < 0x80) continue;
        const std::uint16_t length = in.UI16();
        const std::uint8_t* data = in.Take(length);
        if (in.Overrun()) return false;
        if (code == kActionGetUrl) {
            if (!RewriteGetUrl(data, length, out)) return false;
        } else {
            out.UI16(length);
            out.Bytes(data, length);
        }
    }
}

bool CSwfLinkRewriter::RewriteGetUrl(const std::uint8_t* data, size_t size, CSwfBitWriter& out) {
    // Both strings must end inside the action; they may be of any length.
    const auto* urlEnd = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    if (!urlEnd) return false;
    const size_t urlSize = static_cast<size_t>(urlEnd - data);
    const auto* targetEnd = static_cast<const std::uint8_t*>(std::memchr(urlEnd + 1, 0, size - urlSize - 1));
    if (!targetEnd) return false;
    const std::string url(reinterpret_cast<const char*>(data), urlSize);
    const std::string target(reinterpret_cast<const char*>(urlEnd + 1),
                             static_cast<size_t>(targetEnd - urlEnd - 1));

    std::string link = owner_ && resolve_ ? owner_->ResolveMovieLink(url) : url;
    // A text that the action cannot hold leaves the link as it was.
    if (link.find('\0') != std::string::npos || link.size() + target.size() + 2 > 0xFFFF) link = url;
    const size_t length = link.size() + target.size() + 2;
    if (out.Size() + 2 + length > kMaxRewrittenTag + 6) return false;
    out.UI16(static_cast<std::uint16_t>(length));
    out.Bytes(link.data(), link.size());
    out.UI8(0);
    out.Bytes(target.data(), target.size());
    out.UI8(0);
    return true;
}

bool CSwfLinkRewriter::DecodeDefineButton(CSwfBitReader& in, CSwfBitWriter& out) {
    out.UI16(in.UI16());  // ButtonId
    for (;;) {
        const std::uint8_t flags = in.UI8();
        if (in.Overrun()) return false;
        out.UI8(flags);
        if (flags == 0) break;
        out.UI16(in.UI16());  // CharacterID
        out.UI16(in.UI16());  // PlaceDepth
        WriteSwfMatrix(out, ReadSwfMatrix(in));
    }
    return DecodeActions(in, out);
}

bool CSwfLinkRewriter::DecodeDefineButton2(CSwfBitReader& in, CSwfBitWriter& out) {
    out.UI16(in.UI16());  // ButtonId
    out.UI8(in.UI8());    // flags
    // Each offset counts from its own field to the next record; the input's offsets only
    // check that the records were read as they were written, the copy's are set anew.
    size_t inField = in.Offset();
    std::uint32_t inDistance = in.UI16();
    size_t outField = out.Size();
    out.UI16(0);
    for (;;) {
        const std::uint8_t flags = in.UI8();
        if (in.Overrun() || (flags & kButtonRecordExtras)) return false;
        out.UI8(flags);
        if (flags == 0) break;
        out.UI16(in.UI16());  // CharacterID
        out.UI16(in.UI16());  // PlaceDepth
        WriteSwfMatrix(out, ReadSwfMatrix(in));
        WriteSwfCxformWithAlpha(out, ReadSwfCxformWithAlpha(in));
    }
    // Each pass takes at least three bytes, so the chain ends with its tag.
    while (inDistance != 0) {
        if (in.Overrun() || in.Offset() != inField + inDistance) return false;
        inField = in.Offset();
        inDistance = in.UI16();  // CondActionSize; 0 marks the last record
        const size_t here = out.Size();
        if (here - outField > 0xFFFF) return false;
        out.PatchUI16(outField, static_cast<std::uint16_t>(here - outField));
        outField = here;
        out.UI16(0);
        out.UI16(in.UI16());  // conditions
        if (!DecodeActions(in, out)) return false;
    }
    return !in.Overrun();
}

bool CSwfLinkRewriter::IsReadableActionTag(const std::uint8_t* data, size_t size) {
    const bool resolve = resolve_;
    resolve_ = false;
    CSwfBitReader in(data, size);
    CSwfBitWriter scratch;
    const bool ok = DecodeActions(in, scratch);
    resolve_ = resolve;
    return ok;
}

bool CSwfLinkRewriter::DecodeDefineSprite(CSwfBitReader& in, CSwfBitWriter& out) {
    out.UI16(in.UI16());  // SpriteID
    out.UI16(in.UI16());  // FrameCount
    // Nested tags one header at a time; only DoAction is rewritten, so nothing nests deeper.
    while (in.Remaining() > 0) {
        const std::uint16_t code = in.UI16();
        const std::uint16_t type = code >> 6;
        std::uint32_t length = code & kLongLength;
        if (length == kLongLength) length = in.UI32();
        const std::uint8_t* data = in.Take(length);
        if (in.Overrun()) return false;
        if (type == kDoAction && IsReadableActionTag(data, length)) {
            const size_t mark = BeginRewrittenTag(out, type);
            CSwfBitReader actions(data, length);
            if (DecodeActions(actions, out)) {
                out.Bytes(data + actions.Offset(), actions.Remaining());
                EndRewrittenTag(out, mark);
                continue;
            }
            out.Truncate(mark);  // this one is copied as it came
        }
        PutTagHeader(out, type, length);
        out.Bytes(data, length);
        if (type == kEnd) break;
    }
    return true;
}
