// The hub's kept files on a real folder: read back as written, bounded in bytes
// with the oldest dropped first, each with a line; a file on disk that is not as
// written is never read back; the folder holds none of them once the hub ends.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "hub/HubRelay.h"
#include "hub/KeptFiles.h"
#include "support/TestSupport.h"

using testhub::Bytes;
using testhub::FileBytes;
using testhub::HubTask;
using testhub::KeptFiles;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

namespace fs = std::filesystem;

constexpr size_t kSize = 100000;
constexpr uint64_t kOnDisk = testhub::kTaskBytes + kSize;

Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

std::unique_ptr<FileBytes> Held(const Bytes& data) {
    auto bytes = std::make_unique<FileBytes>(data.size());
    bytes->Write(0, data.data(), data.size());
    return bytes;
}

HubTask Task(const std::string& name, size_t size = kSize) {
    return HubTask::Make("A1", "B2", "\\out\\" + name, "", static_cast<uint32_t>(size), 1, 2, 20240131);
}

// The bytes kept under a task, or none.
std::optional<Bytes> Loaded(KeptFiles& kept, const HubTask& task) {
    const auto size = kept.SizeOf(task.key);
    if (!size) return std::nullopt;
    FileBytes out(*size);
    if (!kept.Load(task.key, out)) return std::nullopt;
    return out.Copy();
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class KeptFilesTest : public ::testing::Test {
protected:
    KeptFiles::Options Options(uint64_t maxBytes) {
        return {m_dir / "kept", maxBytes, [this](const std::string& line) { m_log.push_back(line); }};
    }

    TempDir m_dir;
    std::vector<std::string> m_log;
};

// Room for three: the fourth pushes out the first, with a line naming it; a file
// larger than the bound alone is not kept and pushes out nothing. The rest read
// back as written, and keeping a task again writes nothing new.
TEST_F(KeptFilesTest, TheOldestGoFirstBeyondTheBound) {
    KeptFiles kept(Options(3 * kOnDisk + 10));
    std::vector<HubTask> tasks;
    std::vector<Bytes> data;
    for (unsigned i = 0; i < 4; ++i) {
        tasks.push_back(Task("f" + std::to_string(i) + ".bin"));
        data.push_back(RandomBytes(kSize, i));
        ASSERT_TRUE(kept.Keep(tasks[i].key, *Held(data[i])));
    }
    EXPECT_EQ(m_log, std::vector<std::string>{"kept file dropped, the oldest beyond the bound of " +
                                              std::to_string(3 * kOnDisk + 10) + " bytes: A1 to B2, \\out\\f0.bin"});
    EXPECT_FALSE(Loaded(kept, tasks[0]));
    for (unsigned i = 1; i < 4; ++i) EXPECT_EQ(Loaded(kept, tasks[i]), data[i]) << i;
    EXPECT_EQ(kept.DiskBytes(), 3 * kOnDisk);
    EXPECT_EQ(Names(m_dir / "kept"), (std::vector<std::string>{"2.kept", "3.kept", "4.kept"}));

    ASSERT_TRUE(kept.Keep(tasks[3].key, *Held(data[3])));
    constexpr size_t kLarge = 3 * kOnDisk;
    const HubTask large = Task("large.bin", kLarge);
    EXPECT_FALSE(kept.Keep(large.key, *Held(RandomBytes(kLarge, 9))));
    ASSERT_EQ(m_log.size(), 2u);
    EXPECT_EQ(m_log[1], "kept files: not kept, larger than the bound of " + std::to_string(3 * kOnDisk + 10) +
                            " bytes: A1 to B2, \\out\\large.bin (" + std::to_string(testhub::kTaskBytes + kLarge) +
                            " bytes)");
    EXPECT_EQ(kept.Count(), 3u);
    EXPECT_EQ(Names(m_dir / "kept").size(), 3u);
}

// What lies on disk under a kept file's name is read back only when it is that
// file as written: otherwise the file is dropped with a line, and a link's target
// is left as it was.
TEST_F(KeptFilesTest, AFileNotAsWrittenIsDroppedNotRead) {
    const std::string outside = m_dir / "outside.bin";
    const Bytes data = RandomBytes(kSize, 1);
    struct Case {
        std::string what;
        std::function<void(const std::string& path)> change;
    };
    const std::vector<Case> cases = {
        {"cut short", [](const std::string& path) { ASSERT_EQ(truncate(path.c_str(), kOnDisk - 1), 0); }},
        {"another task at its head",
         [](const std::string& path) {
             const Bytes other = Task("other.bin").key;
             std::string bytes = ReadFile(path);
             bytes.replace(0, other.size(), std::string(other.begin(), other.end()));
             WriteFile(path, bytes);
         }},
        {"a link to the same bytes",
         [&](const std::string& path) {
             WriteFile(outside, ReadFile(path));
             fs::remove(path);
             fs::create_symlink(outside, path);
         }},
        {"a folder",
         [](const std::string& path) {
             fs::remove(path);
             fs::create_directory(path);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_log.clear();
        KeptFiles kept(Options(1u << 20));
        const HubTask task = Task("f.bin");
        ASSERT_TRUE(kept.Keep(task.key, *Held(data)));
        const std::string path = m_dir / "kept/1.kept";
        c.change(path);
        EXPECT_FALSE(Loaded(kept, task));
        EXPECT_EQ(m_log, std::vector<std::string>{"kept file dropped, not as it was written: A1 to B2, \\out\\f.bin"});
        EXPECT_EQ(kept.Count(), 0u);
        EXPECT_EQ(kept.DiskBytes(), 0u);
        fs::remove_all(path);
    }
    EXPECT_EQ(ReadFile(outside).size(), kOnDisk) << "the link's target untouched";
}

// A hub killed leaves its files in the given folder: the next one removes those of
// its naming (a link as a link) and nothing else, and the files it kept go with
// it, the folder staying. Without a folder it keeps them in a temporary one of
// its own, which goes with it.
TEST_F(KeptFilesTest, NoneOfItsFilesOutlivesIt) {
    const std::string folder = m_dir / "kept";
    fs::create_directory(folder);
    WriteFile(folder + "/7.kept", "left");
    WriteFile(folder + "/notes.txt", "the user's");
    WriteFile(m_dir / "target.txt", "outside");
    fs::create_symlink(m_dir / "target.txt", folder + "/8.kept");
    {
        KeptFiles kept(Options(1u << 20));
        EXPECT_EQ(Names(folder), std::vector<std::string>{"notes.txt"});
        EXPECT_EQ(m_log, std::vector<std::string>{"kept files: 2 left by an earlier hub removed from " + folder});
        ASSERT_TRUE(kept.Keep(Task("a.bin").key, *Held(RandomBytes(kSize, 2))));
        EXPECT_EQ(Names(folder), (std::vector<std::string>{"1.kept", "notes.txt"}));
    }
    EXPECT_EQ(Names(folder), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(ReadFile(m_dir / "target.txt"), "outside");

    std::string own;
    {
        KeptFiles kept({"", 1u << 20, nullptr});
        own = kept.Folder();
        ASSERT_FALSE(own.empty());
        ASSERT_TRUE(kept.Keep(Task("a.bin").key, *Held(RandomBytes(kSize, 3))));
        EXPECT_EQ(Names(own).size(), 1u);
    }
    EXPECT_FALSE(fs::exists(own));
}

}  // namespace
