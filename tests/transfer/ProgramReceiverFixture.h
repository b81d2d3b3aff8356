#pragma once
// A1 (this process's harness station) sends to B2, run as the program
// harness_station, so B2 can be limited, stopped inside a write or killed from
// outside while A1 and the hub go on. B2 receives A1's files in <root>/b/in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tasks/FileTask.h"
#include "engine/tasks/TaskArray.h"
#include "transfer/TransferFixture.h"

namespace transfer_test {

class ProgramReceiverFixture : public TransferFixture {
protected:
    void SetUp() override {
        StartHub();
        ASSERT_TRUE(platform::CreateDirectories(m_root / "a/out"));
        harness_test::WriteStationConfig(AProg(), "A1", {{"B2", m_root / "a/out", m_root / "a/in", 0, 0}});
        harness_test::WriteStationConfig(BProg(), "B2", {{"A1", "", m_root / "b/in", 0}});
    }

    void TearDown() override {
        if (m_b) QuitB();
        if (m_a) m_a->Stop();
        m_a.reset();
        StopHub();
    }

    // B2 as a program of its own, logged on (extra: more arguments).
    void StartB(const std::vector<std::string>& extra = {}) { StartProgram(m_b, BProg(), extra); }

    void QuitB() {
        EXPECT_EQ(m_b->Quit(), 0) << "B2's exit code";
        m_b.reset();
    }

    std::string AskB(const std::string& command, const std::string& word) { return m_b->Ask(command, word, kWait); }

    size_t BLogCount(const std::string& text) { return std::stoul("0" + AskB("log-count " + text, "log-count")); }

    // B2's level-3 lines (warnings, shown in the log pane) that mention text.
    size_t BWarnings(const std::string& text) {
        std::vector<platform::DirEntry> logs;
        platform::ListDirectory(m_root / "b/log", logs);
        size_t n = 0;
        for (const auto& log : logs) {
            if (log.name.rfind("mirvo", 0) != 0) continue;
            for (const auto& line : testing_support::ReadLines(m_root / ("b/log/" + log.name)))
                n += line.find("[警告]") != std::string::npos && line.find(text) != std::string::npos;
        }
        return n;
    }

    // A1 in this process, logged on: its scan takes what lies in its send folder.
    void StartA() { StartInProcess(m_a, AProg()); }

    // What B2 told the hub of a file, in order.
    std::vector<int> StatusesFromB(const std::string& wirePath) {
        std::vector<int> out;
        for (const auto& s : m_relay->Statuses())
            if (s.from == "B2" && s.srcFilePath == wirePath) out.push_back(s.status);
        return out;
    }

    // The start offsets B2 asked the hub for, in order.
    std::vector<uint32_t> RequestsFromB() {
        std::vector<uint32_t> out;
        for (const auto& [station, offset] : m_relay->Requests())
            if (station == "B2") out.push_back(offset);
        return out;
    }

    // A1's send task for a wire path.
    static FileTaskRecord Sent(const std::string& wirePath) {
        for (int i = 0; i < g_sendTasks.GetSize(); ++i) {
            FileTaskRecord r;
            if (g_sendTasks.GetAt(i, r) == 0 && std::string(r.FileTask.SrcFilePath) == wirePath) return r;
        }
        FileTaskRecord none;
        none.FileIndex = -1;
        return none;
    }

    std::unique_ptr<harness_test::StationProgram> m_b;
    std::unique_ptr<harness::Station> m_a;
};

}  // namespace transfer_test
