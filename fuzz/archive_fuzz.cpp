// Loads arbitrary bytes as an archive. Byte 0 picks the order of reads (two bits per read:
// byte, dword, double, string); the rest is the archive. A read either returns a value and
// consumes exactly its bytes, or raises CArchiveException and consumes nothing.
#include "platform/core/Archive.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    unsigned order = data[0];
    plat::CArchive ar(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    plat::CArchive out;
    for (int step = 0; step < 64; ++step) {
        size_t before = ar.Position();
        try {
            switch ((order >> ((step % 4) * 2)) & 3) {
            case 0: out.WriteByte(ar.ReadByte()); break;
            case 1: out.WriteDword(ar.ReadDword()); break;
            case 2: out.WriteDouble(ar.ReadDouble()); break;
            case 3: {
                std::string s = ar.ReadString();
                if (s.size() > size) std::abort();
                out.WriteString(s);
                break;
            }
            }
        } catch (const plat::CArchiveException&) {
            if (ar.Position() != before) std::abort();
            break;
        }
        if (ar.Position() > ar.Data().size()) std::abort();
    }
    // What was read writes back to the same bytes, except strings whose prefix was not the
    // shortest form; re-reading what we wrote must give the same bytes again.
    plat::CArchive again(out.Data());
    plat::CArchive out2;
    for (int step = 0; again.Remaining() > 0; ++step) {
        switch ((order >> ((step % 4) * 2)) & 3) {
        case 0: out2.WriteByte(again.ReadByte()); break;
        case 1: out2.WriteDword(again.ReadDword()); break;
        case 2: out2.WriteDouble(again.ReadDouble()); break;
        case 3: out2.WriteString(again.ReadString()); break;
        }
    }
    if (out2.Data() != out.Data()) std::abort();
    return 0;
}
