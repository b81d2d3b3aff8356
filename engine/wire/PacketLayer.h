#pragma once
// The two halves of the packet layer that do not touch the engine's shared state:
// building a packet for the wire and checking and decoding a received one. The
// engine's SendPacket and CheckPacket run them on the calling thread's zlib
// streams; tests run them on streams of their own.
#include <cstdint>

#include "engine/wire/PacketHeader.h"
#include "engine/wire/ZStream.h"

// How the payload of a packet that asks for compression may be deflated. Each form
// tried is a complete zlib stream; the smallest goes out, and the payload goes
// plain unless one is smaller.
struct PacketDeflate {
    // The whole payload through deflate: the bytes compress() gives.
    bool whole = true;
    // When the payload is longer than this: also its first head bytes deflated and
    // the rest stored (DeflateStream::CompressHead), a copy rather than a search.
    // 0 for no such form.
    int head = 0;
};

// Which form of the payload went out.
enum class PacketForm { Plain, Whole, Head };

// Copies the packet (kPacketHeaderSize to kMaxSendPacketLength bytes: type, flags
// and payload filled in) into out, which holds kMaxSendPacketLength bytes and may
// be the packet itself (encoded in place), deflates the payload as how says when
// flag 0x01 asks for it and sends the smallest form, clearing the flag when none
// is smaller than the payload itself, and fills in the lengths and the adler32.
// With the whole form tried, no packet is larger than compress() would make it.
// wireLength = 12 + the sent length. False, after a level-1 log line, for a length
// outside the limits or a compression error.
bool EncodePacket(DeflateStream& z, const void* packet, int length, uint8_t* out, int& wireLength,
                  const PacketDeflate& how = {}, PacketForm* form = nullptr);

// Checks a received packet of length bytes and decodes it into out (capacity
// bytes): the header, its sent length set to the plain payload length, then the
// plain payload. 0, or -1 after a level-1 log line when the packet is to be
// dropped. Never reads past length nor writes past capacity.
int DecodePacket(InflateStream& z, const void* packet, int length, void* out, int capacity);

// While one of these lives on a thread, that thread's sends count against the
// upload rate but never pause for it: the packets after them wait instead. For the
// comm thread, whose socket loop must keep reading, writing and timing the link
// whatever the rate (its connect request and keep-alives are a few bytes). No
// thread sends while it holds a direction's word lock: the words about tasks go
// through the word queue, whose own thread waits for the upload (WordQueue.h).
class NoPacingWait {
public:
    NoPacingWait();
    ~NoPacingWait();
    NoPacingWait(const NoPacingWait&) = delete;
    NoPacingWait& operator=(const NoPacingWait&) = delete;
    static bool Active();

private:
    bool m_outer;
};
