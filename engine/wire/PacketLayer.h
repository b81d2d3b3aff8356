#pragma once
// The two halves of the packet layer that do not touch the engine's shared state:
// building a packet for the wire and checking and decoding a received one. The
// engine's SendPacket and CheckPacket run them on the calling thread's zlib
// streams; tests run them on streams of their own.
#include <cstdint>

#include "engine/wire/PacketHeader.h"
#include "engine/wire/ZStream.h"

// Copies the packet (kPacketHeaderSize to kMaxSendPacketLength bytes: type, flags
// and payload filled in) into out, which holds kMaxSendPacketLength bytes and may
// be the packet itself (encoded in place), compresses the payload when flag 0x01
// asks for it and that saves at least minSaving bytes (else clears the flag), and
// fills in the lengths and the adler32. wireLength = 12 + the sent length. False,
// after a level-1 log line, for a length outside the limits or a compression error.
bool EncodePacket(DeflateStream& z, const void* packet, int length, uint8_t* out, int& wireLength,
                  int minSaving = 1);

// What deflate must save on a data block for the compressed form to be sent: an
// eighth of the payload. The task and offset at a block's head (477 of a full
// block's 4084 bytes) shrink whatever the file holds and save at most under an
// eighth; a block that saves no more than that has file bytes that do not
// compress, and is sent as it is.
constexpr int DataBlockMinSaving(int payload) { return payload / 8; }

// Checks a received packet of length bytes and decodes it into out (capacity
// bytes): the header, its sent length set to the plain payload length, then the
// plain payload. 0, or -1 after a level-1 log line when the packet is to be
// dropped. Never reads past length nor writes past capacity.
int DecodePacket(InflateStream& z, const void* packet, int length, void* out, int capacity);

// While one of these lives on a thread, that thread's sends count against the
// upload rate but never pause for it: the packets after them wait instead. For the
// comm thread, whose socket loop must keep reading, writing and timing the link
// whatever the rate (its connect request and keep-alives are a few bytes).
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
