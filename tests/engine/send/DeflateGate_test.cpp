// The deflate gate of a send transfer: which of its blocks are deflated, given the
// outcomes of the ones tried, including outcomes that come back only after the
// blocks read ahead of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/send/DeflateGate.h"

namespace {

// n more blocks as the gate sees them: 'T' tried, '-' sent as they are.
std::string Next(DeflateGate& gate, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += gate.Try() ? 'T' : '-';
    return s;
}

void Outcomes(DeflateGate& gate, int n, bool paid) {
    for (int i = 0; i < n; ++i) gate.Note(paid);
}

TEST(DeflateGate, APackedFileAndAPayingFileAlwaysTry) {
    DeflateGate packed(true);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(packed.Try());
        packed.Note(i % 3 == 0);   // misses in a row rest no packed file
    }
    DeflateGate text;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_TRUE(text.Try());
        text.Note(true);
    }
}

// Block by block, each outcome known before the next block is read.
TEST(DeflateGate, MissesRestTheGateAndEachMissedProbeDoublesTheRest) {
    DeflateGate gate;
    std::string seen;
    for (int i = 0; i < 4000; ++i) {
        const bool tried = gate.Try();
        seen += tried ? 'T' : '-';
        if (tried) gate.Note(false);
    }
    // Four misses, then rests of 16, 32, ... up to 256 blocks, each ended by one probe.
    std::string expected = "TTTT";
    for (uint32_t rest = DeflateGate::kFirstRest; expected.size() < seen.size();
         rest = std::min(rest * 2, DeflateGate::kLongestRest))
        expected += std::string(rest, '-') + "T";
    EXPECT_EQ(seen, expected.substr(0, seen.size()));
}

TEST(DeflateGate, AProbeThatPaysTriesEveryBlockAgain) {
    DeflateGate gate;
    Next(gate, 4);
    Outcomes(gate, 4, false);
    EXPECT_EQ(Next(gate, 17), std::string(16, '-') + "T");
    gate.Note(true);
    EXPECT_EQ(Next(gate, 5), "TTTTT");
    // A later run of misses starts again from the first rest.
    Outcomes(gate, 5, false);
    EXPECT_EQ(Next(gate, 17), std::string(16, '-') + "T");
}

// The sender reads blocks ahead of their outcomes.
TEST(DeflateGate, OutcomesOfBlocksReadAheadNeitherLengthenARestNorTryMoreThanOneProbe) {
    DeflateGate gate;
    EXPECT_EQ(Next(gate, 8), "TTTTTTTT");   // eight in flight before any outcome
    Outcomes(gate, 8, false);               // the last four come in during the rest
    EXPECT_EQ(Next(gate, 16), std::string(16, '-'));
    // The probe goes out; blocks read before its outcome are not tried.
    EXPECT_EQ(Next(gate, 10), "T---------");
    gate.Note(false);
    EXPECT_EQ(Next(gate, 33), std::string(32, '-') + "T");
}

}  // namespace
