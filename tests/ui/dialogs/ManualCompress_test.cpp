// The manual compress and decompress dialog on a started frame: files picked in
// the tree are compressed by the engine's workers to the very bytes bzip2 -9
// writes and decompressed back, the rows show each job's state, and the refusals:
// a path too long, a name without ".bz2", an output that exists already.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <cstdlib>
#include <random>

#include "dialogs/DialogTestSupport.h"
#include "dialogs/ManualCompress.h"
#include "engine/compress/CompressQueue.h"
#include "engine/wire/HubTextLimit.h"
#include "platform/FileSystem.h"

using namespace uitest;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

std::string TextData(size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "第" + std::to_string(line) + "行, 报表 data line " + std::to_string(line * 7919 % 1000) + "\n";
    return text;
}

// The fixed seed gives the same bytes on every run; each char keeps only the low byte of a
// generator output, and such random data hardly compresses.
std::string RandomData(size_t size) {
    std::mt19937 random(42);
    std::string data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

class ManualCompressTest : public DialogFixture {
protected:
    // The data folder must exist before tests write into it, and the frame is started only after
    // its configuration is set.
    void SetUp() override {
        platform::CreateDirectories(Home("data"));
        Configure("A1", {{"B1", "北京分行", 0}});
        Start();
    }

    // The rows' texts of a column once every row shows one of the final states.
    static bool Finished(const QTableWidget& jobs, int rows) {
        // Column 1 holds the state; a table still shorter than rows, as before the first refresh
        // tick, never counts as finished, e.g. rows 2 with one row shown returns false.
        const QStringList states = Column(jobs, 1);
        if (states.size() != rows) return false;
        for (const QString& s : states)
            if (s != QStringLiteral("完成") && s != QStringLiteral("失败")) return false;
        return true;
    }

    // Runs the dialog of that kind over the files and waits for rows jobs to end.
    void Run(int kind, const std::vector<std::string>& files, int rows, const QString& picture) {
        // A "失败" row also ends the wait, but the next check then fails because it wants every row
        // "完成"; OK closes the dialog after the picture is saved.
        auto fill = [&](ManualCompress& d) {
            PickFiles(*d.Files(), files);
            Press(&d, "StartButton");
            EXPECT_TRUE(WaitFor([&] { return Finished(*d.Jobs(), rows); }, 3 * kWait));
            EXPECT_EQ(Column(*d.Jobs(), 1), QStringList(rows, QStringLiteral("完成")));
            SavePicture(&d, TestName() + picture);
            Press(&d, "OkButton");
        };
        // Any kind other than kCompress opens the decompress dialog.
        if (kind == ManualCompress::kCompress)
            Open<ManualCompress>([&] { frame->OnManualCompress(); }, fill);
        else
            Open<ManualCompress>([&] { frame->OnManualDecompress(); }, fill);
    }
};

}  // namespace

TEST_F(ManualCompressTest, CompressEndsDoneWithWhatBzip2WritesAndDecompressesBack) {
    const std::string text = TextData(600000);
    WriteFile(Home("data/报表.txt"), text);
    WriteFile(Home("data/empty.bin"), "");
    // The set time lets the final check show that the ".bz2" keeps the source's modification time.
    platform::SetFileTimes(Home("data/报表.txt"), 1700000000, 1700000000);

    // The empty file is picked too, so even empty input must match bzip2's output byte for byte.
    Run(ManualCompress::kCompress, {"data/empty.bin", "data/报表.txt"}, 2, "-compressed");
    ASSERT_EQ(prompter.dialogs.back(), QStringLiteral("ManualCompress"));
    for (const char* name : {"data/报表.txt", "data/empty.bin"}) {
        SCOPED_TRACE(name);
        const std::string reference = Home(name) + ".reference";
        // The reference comes from the system bzip2 at level 9 writing to stdout; the paths are
        // single-quoted for the shell, and a nonzero exit stops the test.
        ASSERT_EQ(std::system(("bzip2 -9 -c '" + Home(name) + "' > '" + reference + "'").c_str()), 0);
        ASSERT_TRUE(platform::PathExists(Home(name) + ".bz2"));
        EXPECT_EQ(ReadFile(Home(name) + ".bz2"), ReadFile(reference));
    }
    EXPECT_EQ(platform::GetFileInfo(Home("data/报表.txt.bz2")).mtime, 1700000000);
    // Leaving the dialog takes its jobs out of the queue.
    CCompressElmt job;
    // A nonzero result means no manual job is left at index 0.
    EXPECT_NE(g_compressQueue.GetManualElmt(0, job), 0);

    // Back: the originals moved aside, the ".bz2" files decompress to them.
    platform::MoveFileTo(Home("data/报表.txt"), Home("报表.orig"), false);
    platform::DeleteFileAt(Home("data/empty.bin"));
    Run(ManualCompress::kDecompress, {"data/empty.bin.bz2", "data/报表.txt.bz2"}, 2, "-decompressed");
    EXPECT_EQ(ReadFile(Home("data/报表.txt")), text);
    EXPECT_EQ(platform::GetFileInfo(Home("data/empty.bin")).size, 0);
}

TEST_F(ManualCompressTest, RowsShowNameStateTypeAndPath) {
    WriteFile(Home("data/a.txt"), TextData(1000));
    Open<ManualCompress>([&] { frame->OnManualCompress(); }, [&](ManualCompress& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("手工压缩文件"));
        PickFiles(*d.Files(), {"data/a.txt"});
        Press(&d, "StartButton");
        EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("StartButton"))->isEnabled());
        // Rows appear only on the dialog's refresh tick, so right after Start the table is still
        // empty.
        EXPECT_EQ(d.Jobs()->rowCount(), 0);   // until the next tick
        ASSERT_TRUE(WaitFor([&] { return Finished(*d.Jobs(), 1); }, 3 * kWait));
        EXPECT_EQ(Column(*d.Jobs(), 0), QStringList({"a.txt"}));
        EXPECT_EQ(Column(*d.Jobs(), 2), QStringList({"压缩"}));
        EXPECT_EQ(Column(*d.Jobs(), 3), QStringList({QString::fromStdString(Home("data/a.txt"))}));
        // Start stays off after the jobs ended, until a stop.
        EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("StartButton"))->isEnabled());
        Press(&d, "PauseButton");
        // Pause turns Start back on.
        EXPECT_TRUE(d.findChild<QPushButton*>(QStringLiteral("StartButton"))->isEnabled());
        EXPECT_EQ(Column(*d.Jobs(), 1), QStringList({"完成"}));   // rows keep their last state
        Press(&d, "CancelButton");
    });
    Open<ManualCompress>([&] { frame->OnManualDecompress(); }, [&](ManualCompress& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("手工解压缩文件"));
        // The output a.txt must not exist, or decompressing would be refused.
        platform::DeleteFileAt(Home("data/a.txt"));
        PickFiles(*d.Files(), {"data/a.txt.bz2"});
        Press(&d, "StartButton");
        ASSERT_TRUE(WaitFor([&] { return Finished(*d.Jobs(), 1); }, 3 * kWait));
        EXPECT_EQ(Column(*d.Jobs(), 2), QStringList({"解压"}));
        EXPECT_EQ(Column(*d.Jobs(), 1), QStringList({"完成"}));
        Press(&d, "CancelButton");
    });
}

TEST_F(ManualCompressTest, TooLongNamesWithoutBz2AndExistingOutputsAreRefusedOthersQueued) {
    // 124 bytes of the hub's code page are compressed, 125 are refused.
    const std::string fits = PathOfBytes(home.Path(), 124);
    // Four bytes are cut and five ASCII bytes added, so the code-page length grows by one, 124 to
    // 125, as the asserts confirm.
    const std::string tooLong = fits.substr(0, fits.size() - 4) + "y.txt";
    ASSERT_EQ(HubByteLength(fits), 124);
    ASSERT_EQ(HubByteLength(tooLong), 125);
    WriteFile(fits, "fits");
    WriteFile(tooLong, "too long");
    WriteFile(Home("data/kept.txt"), "kept");
    WriteFile(Home("data/kept.txt.bz2"), "not to be replaced");
    // Strips home and its separator, since files are picked by paths relative to home.
    const std::string rel = fits.substr(home.Path().size() + 1);
    // Four picks but one row: kept.txt and the too-long name are refused and the folder makes no
    // job, so only fits is queued.
    Run(ManualCompress::kCompress, {"data/kept.txt", rel, tooLong.substr(home.Path().size() + 1), "data"}, 1,
        "-refusals");
    EXPECT_TRUE(platform::PathExists(fits + ".bz2"));
    EXPECT_FALSE(platform::PathExists(tooLong + ".bz2"));
    EXPECT_EQ(ReadFile(Home("data/kept.txt.bz2")), "not to be replaced");
    ASSERT_EQ(prompter.CountBoxes(QStringLiteral("过长,无法继续处理")), 1);
    for (const auto& box : prompter.boxes) {
        if (!box.text.contains(QStringLiteral("过长"))) continue;
        EXPECT_EQ(box.text, QStringLiteral("压缩处理的文件名[%1]过长,无法继续处理").arg(QString::fromStdString(tooLong)));
        EXPECT_EQ(box.caption, QStringLiteral("mirvo"));
        EXPECT_EQ(box.icon, ui::BoxIcon::None);
    }
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("kept.txt.bz2]已经存在,不能覆盖")));

    // Decompressing: only ".bz2" names, and never over an existing file.
    WriteFile(Home("data/plain.dat"), "plain");
    Open<ManualCompress>([&] { frame->OnManualDecompress(); }, [&](ManualCompress& d) {
        PickFiles(*d.Files(), {"data/kept.txt.bz2", "data/plain.dat"});
        Press(&d, "StartButton");
        // Waiting 500 ms past the refresh interval lets at least one tick pass, so zero rows shows
        // that nothing was queued.
        Pump(ManualCompress::kRefreshMs + 500);
        EXPECT_EQ(d.Jobs()->rowCount(), 0);
        // Nothing queued: Start stays off, Pause is on.
        EXPECT_FALSE(d.findChild<QPushButton*>(QStringLiteral("StartButton"))->isEnabled());
        EXPECT_TRUE(d.findChild<QPushButton*>(QStringLiteral("PauseButton"))->isEnabled());
        Press(&d, "CancelButton");
    });
    EXPECT_TRUE(prompter.SawBox(QStringLiteral("文件[%1]不是.bz2压缩文件,无法解压").arg(QString::fromStdString(Home("data/plain.dat")))));
    // Counted over the whole test: the decompress of kept.txt.bz2 is refused once because kept.txt
    // exists.
    EXPECT_EQ(prompter.CountBoxes(QStringLiteral("kept.txt]已经存在,不能覆盖")), 1);
    EXPECT_EQ(ReadFile(Home("data/kept.txt")), "kept");
}

TEST_F(ManualCompressTest, PauseStopsTheWorkerAndLeavesNoPartOfTheOutput) {
    // 24 MiB (25165824 bytes) of random data keeps the worker busy long enough to be seen running.
    WriteFile(Home("data/big.bin"), RandomData(24u << 20));
    Open<ManualCompress>([&] { frame->OnManualCompress(); }, [&](ManualCompress& d) {
        PickFiles(*d.Files(), {"data/big.bin"});
        Press(&d, "StartButton");
        CCompressElmt job;
        // Polls until the job at index 0 reports running, within kWait.
        ASSERT_TRUE(WaitFor([&] {
            return g_compressQueue.GetManualElmt(0, job) == 0 && job.m_status == CompressJobRunning;
        }, kWait));
        Press(&d, "PauseButton");
        // Pause has taken the job out of the queue.
        EXPECT_NE(g_compressQueue.GetManualElmt(0, job), 0);
        Press(&d, "CancelButton");
    });
    // Stopping mid-run leaves no partial ".bz2" behind.
    EXPECT_FALSE(platform::PathExists(Home("data/big.bin.bz2")));
    // The worker thread's exit is logged at least once.
    EXPECT_GE(folder.CountLog("手工设置线程退出"), 1u);
}
