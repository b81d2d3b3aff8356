// Data blocks encoded ahead of the sender: with workers deflating blocks of uneven
// cost, the blocks still come back in the order they went in, each encoded as the
// packet layer would; the window bounds what is held, and a cleared encoder holds
// nothing of the blocks it had.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/send/BlockEncoder.h"
#include "engine/wire/FileTaskPackets.h"
#include "engine/wire/PacketLayer.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A data packet of a task at an offset: text that deflates well, or random bytes.
void Fill(DataBlock& block, uint32_t offset, size_t payload, bool text, uint8_t flags = kDataBlockFlags) {
    FileTask task {};
    std::strcpy(task.SrcId, "A1");
    FileDataHead head = MakeFileTaskPacket<FileDataHead>(PKT_FILE_DATA, flags, task);
    head.header.sentLength = static_cast<uint16_t>(kDataPacketHeadSize - kPacketHeaderSize + payload);
    head.offset = offset;
    std::memcpy(block.packet, &head, sizeof head);
    std::mt19937 rng(offset);
    static const char kText[] = "0123456789 ,;abc\n";
    for (size_t i = 0; i < payload; ++i)
        block.packet[sizeof head + i] = static_cast<uint8_t>(text ? kText[rng() % (sizeof kText - 1)] : rng());
    block.length = static_cast<int>(sizeof head + payload);
    block.encoded = false;
    block.deflateFile = true;
}

// What compress() makes of the block's payload, sent only when smaller.
size_t RuleSize(const DataBlock& block) {
    const uLong plain = static_cast<uLong>(block.length - kPacketHeaderSize);
    Bytes out(compressBound(plain));
    uLongf n = out.size();
    EXPECT_EQ(compress(out.data(), &n, block.packet + kPacketHeaderSize, plain), Z_OK);
    return std::min<size_t>(n, plain);
}

Bytes Plain(const DataBlock& block) {
    Bytes out(kPacketBufferSize);
    EXPECT_EQ(DecodePacket(InflateStream::ForThread(), block.packet, block.wireLength, out.data(),
                           static_cast<int>(out.size())),
              0);
    out.resize(kPacketHeaderSize + ReadPacketHeader(out.data()).sentLength);
    return out;
}

TEST(BlockEncoder, BlocksComeBackInTheOrderTheyWentInWhateverOrderTheWorkersFinish) {
    BlockEncoder encoder(4, 16);
    uint32_t nextIn = 0, nextOut = 0;
    // Text blocks cost a worker far more than random ones and short blocks less:
    // the workers finish out of order all the time.
    auto kind = [](uint32_t n) { return n % 3 != 0; };
    auto size = [](uint32_t n) { return n % 7 == 0 ? 100 : kMaxBlockPayload; };
    while (nextOut < 600) {
        while (nextIn < 600 && encoder.HasRoom()) {
            Fill(encoder.Reserve(), nextIn, size(nextIn), kind(nextIn));
            encoder.Submit();
            ++nextIn;
        }
        DataBlock* block = encoder.Oldest();
        ASSERT_NE(block, nullptr);
        ASSERT_TRUE(block->encoded);
        const Bytes plain = Plain(*block);
        ASSERT_EQ(PacketOffset(plain.data()), nextOut) << "left out of order";
        EXPECT_TRUE(block->triedDeflate);
        // Random bytes go stored behind a deflated head, which beats deflating them.
        EXPECT_TRUE(block->Compressed()) << "block " << nextOut;
        if (size(nextOut) == kMaxBlockPayload) {
            EXPECT_EQ(block->filePaid, kind(nextOut)) << "block " << nextOut;
        }
        DataBlock expected;
        Fill(expected, nextOut, size(nextOut), kind(nextOut));
        EXPECT_LE(block->wireLength, kPacketHeaderSize + static_cast<int>(RuleSize(expected))) << "block " << nextOut;
        EXPECT_EQ(Bytes(plain.begin() + kPacketHeaderSize, plain.end()),
                  Bytes(expected.packet + kPacketHeaderSize, expected.packet + expected.length))
            << "block " << nextOut << " decodes to what went in";
        encoder.Pop();
        ++nextOut;
    }
    EXPECT_EQ(encoder.Count(), 0);
    EXPECT_EQ(encoder.Oldest(), nullptr);
}

TEST(BlockEncoder, ABlockThatAsksForNoDeflateOrAnEncoderWithoutWorkersEncodesAtOnce) {
    for (int workers : {0, 2}) {
        SCOPED_TRACE(workers);
        BlockEncoder encoder(workers, 4);
        Fill(encoder.Reserve(), 0, kMaxBlockPayload, true, PKT_FLAG_CHECKSUM);
        encoder.Submit();
        EXPECT_FALSE(encoder.NewestDeflates());
        // The gate said its file bytes do not pay: only its head is deflated, at once.
        DataBlock& headOnly = encoder.Reserve();
        Fill(headOnly, 7214, kMaxBlockPayload, false);
        headOnly.deflateFile = false;
        encoder.Submit();
        EXPECT_FALSE(encoder.NewestDeflates());
        Fill(encoder.Reserve(), 3607, kMaxBlockPayload, true);
        encoder.Submit();
        EXPECT_EQ(encoder.NewestDeflates(), workers > 0);
        DataBlock* first = encoder.Oldest();
        ASSERT_NE(first, nullptr);
        EXPECT_FALSE(first->triedDeflate);
        EXPECT_FALSE(first->Compressed());
        EXPECT_EQ(first->wireLength, first->length);
        encoder.Pop();
        DataBlock* stored = encoder.Oldest();
        ASSERT_NE(stored, nullptr);
        EXPECT_FALSE(stored->triedDeflate);
        EXPECT_TRUE(stored->Compressed());
        EXPECT_LT(stored->wireLength, stored->length);
        EXPECT_EQ(Plain(*stored).size(), static_cast<size_t>(stored->length));
        encoder.Pop();
        DataBlock* second = encoder.Oldest();
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(second->Compressed());
        EXPECT_LT(second->wireLength, second->length);
        encoder.Pop();
    }
}

TEST(BlockEncoder, TheWindowBoundsTheBlocksHeldAndClearForgetsThem) {
    BlockEncoder encoder(2, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(encoder.HasRoom());
        Fill(encoder.Reserve(), i, kMaxBlockPayload, true);
        encoder.Submit();
    }
    EXPECT_FALSE(encoder.HasRoom());
    EXPECT_EQ(encoder.Count(), 3);
    encoder.Clear();   // with the workers still at it
    EXPECT_EQ(encoder.Count(), 0);
    EXPECT_EQ(encoder.Oldest(), nullptr);
    // What goes in afterwards comes out, and only that.
    Fill(encoder.Reserve(), 77, 10, true);
    encoder.Submit();
    DataBlock* block = encoder.Oldest();
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(PacketOffset(Plain(*block).data()), 77u);
    encoder.Pop();
    EXPECT_EQ(encoder.Oldest(), nullptr);
}

}  // namespace
