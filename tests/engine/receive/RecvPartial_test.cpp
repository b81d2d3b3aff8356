// What the receive finds under a file's temporary name before it asks for the
// file: whoever can write the receive folder can plant anything there. Only a
// regular file of the folder is continued; anything else is removed (the name,
// never what it leads to), nothing outside the folder changes, the request is
// never held up, and the file published is the one the station wrote, also when
// the name is changed under it after the last block. The partial file of a
// version is continued by a new task for the same file; a read-only one of
// another version is replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "engine/Utils.h"
#include "engine/compress/FileCompressor.h"
#include "engine/filequeue/PartialFile.h"
#include "engine/receive/RecvCompletions.h"
#include "platform/FileSystem.h"
#include "support/FilePermissions.h"
#include "support/PlantedFifo.h"
#include "tests/engine/compress/CompressTestSupport.h"
#include "tests/engine/receive/RecvFixture.h"

using namespace recv_test;
using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

namespace fs = std::filesystem;

// Every name under folder with its kind, size, time, bytes, link target and marks.
std::string Snapshot(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    std::ostringstream out;
    for (const std::string& name : names) {
        struct stat st {};
        if (lstat(name.c_str(), &st) != 0) continue;
        out << name << " mode " << st.st_mode << " size " << st.st_size << " mtime " << st.st_mtim.tv_sec << "."
            << st.st_mtim.tv_nsec;
        if (S_ISLNK(st.st_mode)) out << " -> " << fs::read_symlink(name).string();
        if (S_ISREG(st.st_mode)) {
            out << " bytes " << ReadFile(name);
            char list[1024];
            const ssize_t n = llistxattr(name.c_str(), list, sizeof list);
            for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(list + at)) + 1) {
                char value[256];
                const ssize_t size = lgetxattr(name.c_str(), list + at, value, sizeof value);
                out << " " << (list + at) << "=" << std::string(value, static_cast<size_t>(std::max<ssize_t>(size, 0)));
            }
        }
        out << "\n";
    }
    return out.str();
}

// A file outside the receive folder with the start of something else in it.
std::string OutsideFile(const std::string& path, time_t time) {
    WriteFile(path, std::string(1000, 'o'));
    EXPECT_TRUE(platform::SetFileTimes(path, time, time));
    return path;
}

// Gives the file the mark a partial file of that version carries.
void MarkAsPartialOf(const std::string& path, const FileTask& version) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    ASSERT_TRUE(f);
    ASSERT_TRUE(MarkPartial(f, version));
    std::fclose(f);
}

bool IsRegularItself(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

// The station's descriptors of the file, each close-on-exec: none leaks into a
// program the window starts meanwhile. How many there are.
int OpenAndCloseOnExec(const std::string& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0) return 0;
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        struct stat open {};
        if (fstat(fd, &open) != 0 || open.st_dev != file.st_dev || open.st_ino != file.st_ino) continue;
        ++found;
        EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd << " of " << path << " is inherited";
    }
    return found;
}

using Fifo = std::unique_ptr<testing_support::PlantedFifo>;

// What whoever can write the receive folder does to a file's temporary name
// after its last block, before the station is done with the file; outside is a
// folder beyond the receive folder.
struct NameChange {
    const char* what;
    std::function<void(const std::string& temp, const std::string& outside)> make;
};

// The file moved aside, a link to name in the outside folder in its place.
NameChange ALinkInItsPlace(const char* what, const std::string& name) {
    return {what, [name](const std::string& temp, const std::string& outside) {
                ASSERT_EQ(std::rename(temp.c_str(), (temp + ".aside").c_str()), 0);
                ASSERT_EQ(symlink((outside + name).c_str(), temp.c_str()), 0);
            }};
}

// Met both before publishing and before decompressing.
const NameChange kAnothersFileInItsPlace{"the file moved aside, a file of another's in its place",
                                         [](const std::string& temp, const std::string& outside) {
                                             ASSERT_EQ(std::rename(temp.c_str(), (temp + ".aside").c_str()), 0);
                                             WriteFile(temp, ReadFile(outside + "/secret.bz2"));
                                         }};
const NameChange kASecondName{"a second name given to the file", [](const std::string& temp, const std::string&) {
                                  ASSERT_EQ(::link(temp.c_str(), (temp + ".second").c_str()), 0);
                              }};

// Holds the thread that logs next, at the system log, where every thread's lines
// meet: the log is made a FIFO that is read here, one writer at a time. Once a
// line holding `after` has been read, whoever writes the next line waits in its
// open of the log (the log's lock held) until `then` has run. The lines read go
// back into the log file when the gate goes.
class LogGate {
public:
    LogGate(std::string after, std::function<void()> then)
        : m_path(g_mainLog.Path()), m_after(std::move(after)), m_then(std::move(then)) {
        m_savedPipe = std::signal(SIGPIPE, SIG_IGN);   // a line written past the reader is lost, not fatal
        std::rename(m_path.c_str(), (m_path + ".gated").c_str());
        m_made = ::mkfifo(m_path.c_str(), 0600) == 0;
        if (m_made) m_reader = std::thread([this] { Read(); });
    }
    ~LogGate() {
        if (m_made) {
            m_stopping = true;
            // A writer that comes and goes ends the reader's wait in its open.
            while (!m_ended) {
                const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    ::close(fd);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));   // the reader is not in its open yet
            }
            m_reader.join();
            ::unlink(m_path.c_str());
        }
        std::rename((m_path + ".gated").c_str(), m_path.c_str());
        if (std::FILE* f = std::fopen(m_path.c_str(), "ab")) {
            std::fwrite(m_lines.data(), 1, m_lines.size(), f);
            std::fclose(f);
        }
        std::signal(SIGPIPE, m_savedPipe);
    }
    LogGate(const LogGate&) = delete;
    LogGate& operator=(const LogGate&) = delete;

    bool Made() const { return m_made; }

private:
    void Read() {
        ReadLines();
        m_ended = true;
    }

    void ReadLines() {
        bool held = false;
        for (;;) {
            const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);   // waits for a writer
            if (fd < 0) {
                if (errno == EINTR) continue;
                return;
            }
            std::string chunk;
            char buffer[4096];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
                if (n > 0) chunk.append(buffer, static_cast<size_t>(n));
                else if (errno != EINTR) break;
            }
            ::close(fd);   // the next writer waits from here
            m_lines += chunk;
            if (m_stopping) return;
            if (!held && chunk.find(m_after) != std::string::npos) {
                held = true;
                m_then();
            }
        }
    }

    const std::string m_path;
    const std::string m_after;
    const std::function<void()> m_then;
    void (*m_savedPipe)(int) = SIG_DFL;
    bool m_made = false;
    std::atomic<bool> m_stopping{false};
    std::atomic<bool> m_ended{false};
    std::string m_lines;   // the reader's until it is joined
    std::thread m_reader;
};

class RecvPartialTest : public RecvTest {
protected:
    std::string Outside() const { return home.Root() + "/outside"; }

    // A later file is still asked for and received.
    void ExpectALaterFileReceived(const std::string& name) {
        const std::string content = "a later file";
        const FileTask later = Offer("C:\\out\\" + name, content);
        const std::string local = Accept(later);
        ASSERT_EQ(CheckQueue(), 0);
        EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
        SendData(later, content);
        EXPECT_EQ(Find(later).State, TaskDone);
        EXPECT_EQ(ReadFile(local), content);
    }

    // The file's blocks, its name changed the moment the transfer hands the file
    // on; false when the hand-over never came.
    [[nodiscard]] bool SendDataChangingTheName(const FileTask& t, const std::string& bytes, const std::string& temp,
                                               const NameChange& change) {
        bool changed = false;
        g_fileHandedOverSeam.Set([&](const std::string& at) {
            if (at != temp || changed) return;
            changed = true;
            change.make(temp, Outside());
        });
        SendData(t, bytes);
        g_fileHandedOverSeam.Clear();
        return changed;
    }

    // A file whose name no longer led to the station's file alone: nothing is
    // published, the task waits to be asked for again, unreported, and nothing
    // outside the folder changed.
    void ExpectRefusedAsNotTheStationsFile(const FileTask& t, const std::string& local, const std::string& temp,
                                           const std::string& outsideBefore) {
        struct stat st {};
        EXPECT_NE(lstat(local.c_str(), &st), 0) << "something was published";
        EXPECT_EQ(Find(t).State, TaskWaiting);
        EXPECT_TRUE(TakeSent().statuses.empty()) << "reported as received";
        EXPECT_EQ(Warnings("接收文件[" + temp + "]已不是本站写入的文件"), 1u);
        EXPECT_EQ(Snapshot(Outside()), outsideBefore);
    }
};

TEST_F(RecvPartialTest, OnlyARegularFileOfTheFolderIsContinuedAndNothingOutsideChanges) {
    const bool marks = testing_support::KeepsFileMarks(home.Root());
    struct Planted {
        const char* what;
        bool needsMarks;
        bool notAFile;   // removed with a line that says so
        std::function<void(const std::string& temp, const std::string& outside, const FileTask& t, Fifo& fifo)> plant;
    } const cases[] = {
        {"a link to a file with the task's mark", true, true,
         [](const std::string& temp, const std::string& outside, const FileTask& t, Fifo&) {
             const std::string target = OutsideFile(outside + "/marked", t.time + 3600);
             ASSERT_NO_FATAL_FAILURE(MarkAsPartialOf(target, t));
             ASSERT_EQ(symlink(target.c_str(), temp.c_str()), 0);
         }},
        {"a link to a file without a mark, with the task's time", false, true,
         [](const std::string& temp, const std::string& outside, const FileTask& t, Fifo&) {
             ASSERT_EQ(symlink(OutsideFile(outside + "/timed", t.time).c_str(), temp.c_str()), 0);
         }},
        {"a hard link to a file with the task's time", false, false,
         [](const std::string& temp, const std::string& outside, const FileTask& t, Fifo&) {
             ASSERT_EQ(::link(OutsideFile(outside + "/linked", t.time).c_str(), temp.c_str()), 0);
         }},
        {"a dangling link", false, true,
         [](const std::string& temp, const std::string& outside, const FileTask&, Fifo&) {
             ASSERT_EQ(symlink((outside + "/made-by-the-station").c_str(), temp.c_str()), 0);
         }},
        {"a FIFO with the task's time", false, true,
         [](const std::string& temp, const std::string&, const FileTask& t, Fifo& fifo) {
             fifo = std::make_unique<testing_support::PlantedFifo>(temp);
             ASSERT_TRUE(fifo->Made());
             ASSERT_TRUE(platform::SetFileTimes(temp, t.time, t.time));
         }},
    };
    ASSERT_TRUE(platform::CreateDirectories(Outside()));
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        if (c.needsMarks && !marks) continue;   // the file system keeps no marks
        const std::string content = compress_test::RandomBytes(3 * kMaxBlockPayload + 5, n);
        const FileTask t = Offer("C:\\out\\planted" + std::to_string(n) + ".bin", content);
        const std::string local = Accept(t);
        const std::string temp = RecvTempPath(local);
        Fifo fifo;
        c.plant(temp, Outside(), t, fifo);
        const std::string outsideBefore = Snapshot(Outside());

        ASSERT_EQ(CheckQueue(), 0);
        EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
        EXPECT_TRUE(IsRegularItself(temp));
        EXPECT_EQ(Logged("待接收文件[" + temp + "]不是普通文件,删除"), c.notAFile);

        SendData(t, content);
        EXPECT_EQ(Find(t).State, TaskDone);
        EXPECT_TRUE(IsRegularItself(local)) << "the published file is not the station's own";
        EXPECT_TRUE(ReadFile(local) == content);
        EXPECT_EQ(Snapshot(Outside()), outsideBefore);
        ExpectALaterFileReceived("later" + std::to_string(n) + ".txt");
    }
}

// A folder under the temporary name is the user's: nothing in it is touched, and
// the task fails with the line that asks for it to be removed.
TEST_F(RecvPartialTest, AFolderUnderTheTemporaryNameIsLeftToTheUser) {
    const FileTask t = Offer("C:\\out\\folder.bin", "data");
    const std::string local = Accept(t);
    const std::string temp = RecvTempPath(local);
    ASSERT_TRUE(platform::CreateDirectories(temp));
    WriteFile(temp + "/kept", "the user's");
    ASSERT_EQ(CheckQueue(), 0);
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{5});
    EXPECT_EQ(Find(t).State, TaskError);
    EXPECT_EQ(ReadFile(temp + "/kept"), "the user's");
    EXPECT_EQ(Warnings("待接收文件[" + temp + "]的文件目录中，有一个同名子目录，请手工删除该目录"), 1u);
    ExpectALaterFileReceived("after-folder.txt");
}

// The hub offers the same file again under a new task (queued again on a later
// day): the request continues from the partial file the first task left.
TEST_F(RecvPartialTest, TheSameFileUnderANewTaskResumesFromItsPartialFile) {
    const std::string content = compress_test::RandomBytes(5 * kMaxBlockPayload, 7);
    // A business type's folder, the same on every day.
    const FileTask first = Offer("C:\\out\\again.bin", content, "", "日报");
    const std::string local = Accept(first);
    const std::string temp = RecvTempPath(local);
    ASSERT_EQ(CheckQueue(), 0);
    TakeSent();
    for (uint32_t off = 0; off < 2 * kMaxBlockPayload; off += kMaxBlockPayload)
        Deliver(DataPacket(first, off, content.substr(off, kMaxBlockPayload), false));
    g_context.m_recvQueue.ClearAll();
    // The first task is given up here; the hub queues the file again the next day.
    ASSERT_EQ(g_recvTasks.SetTaskState(Find(first).FileIndex, TaskStopped), 0);
    FileTask again = first;
    again.Date = task_test::Ymd(task_test::g_now + 86400);
    ASSERT_EQ(Accept(again), local);
    ASSERT_EQ(platform::GetFileInfo(temp).size, 2 * kMaxBlockPayload);

    ASSERT_EQ(CheckQueue(), 0);
    EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{2 * kMaxBlockPayload});
    SendData(again, content, 2 * kMaxBlockPayload);
    EXPECT_EQ(Find(again).State, TaskDone);
    EXPECT_TRUE(ReadFile(local) == content);
}

// After the last block, before the file is published, whoever can write the
// receive folder changes what the temporary name leads to. Nothing but the file
// the station wrote is ever published: its check, its time and its name are
// given through the open file, and a name that no longer leads to that file
// alone publishes nothing. The task is not reported delivered; it waits, is asked
// for again, and then arrives. Nothing outside the folder changes meanwhile.
TEST_F(RecvPartialTest, ANameChangedBeforePublishingPublishesNothingAndTheTaskResumes) {
    const NameChange cases[] = {
        ALinkInItsPlace("the file moved aside, a link to a file outside in its place", "/other"),
        {"the file removed, a link to nothing outside in its place",
         [](const std::string& temp, const std::string& outside) {
             ASSERT_EQ(unlink(temp.c_str()), 0);
             ASSERT_EQ(symlink((outside + "/made-by-the-station").c_str(), temp.c_str()), 0);
         }},
        {"another regular file put in its place",
         [](const std::string& temp, const std::string&) {
             const std::string planted = temp + ".planted";
             WriteFile(planted, std::string(3 * kMaxBlockPayload + 5, 'p'));
             ASSERT_EQ(std::rename(planted.c_str(), temp.c_str()), 0);
         }},
        kAnothersFileInItsPlace,
        kASecondName,
    };
    ASSERT_TRUE(platform::CreateDirectories(Outside()));
    int n = 0;
    for (const NameChange& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        const std::string content = compress_test::RandomBytes(3 * kMaxBlockPayload + 5, 70 + n);
        const FileTask t = Offer("C:\\out\\changed" + std::to_string(n) + ".bin", content);
        const std::string local = Accept(t);
        const std::string temp = RecvTempPath(local);
        OutsideFile(Outside() + "/other", t.time + 7200);
        const std::string outsideBefore = Snapshot(Outside());
        ASSERT_EQ(CheckQueue(), 0);
        ASSERT_EQ(TakeSent().requests, std::vector<uint32_t>{0});

        ASSERT_TRUE(SendDataChangingTheName(t, content, temp, c)) << "the completion never reached its seam";
        ExpectRefusedAsNotTheStationsFile(t, local, temp, outsideBefore);

        ASSERT_EQ(CheckQueue(), 0);
        EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
        SendData(t, content);
        EXPECT_EQ(Find(t).State, TaskDone);
        EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusDelivered});
        EXPECT_TRUE(IsRegularItself(local)) << "the published file is not the station's own";
        EXPECT_TRUE(ReadFile(local) == content);
        EXPECT_EQ(GetFileMTime(local), t.time);
        EXPECT_EQ(Snapshot(Outside()), outsideBefore);
    }
}

// A received ".bz2" is decompressed from the file the station wrote, which the
// transfer hands to the compression worker open. Whoever can write the receive
// folder may change its temporary name after the last block, before the worker
// starts: the name no longer leads to the station's file alone (a link, here to a
// ".bz2" outside the folder; a file of another's put in its place; a second name
// given to the file; nothing), and nothing is unpacked or published, even for a
// task without a CRC32 to check it by. The task waits, is asked for again, and
// then arrives; nothing outside the folder changes.
TEST_F(RecvPartialTest, ANameChangedBeforeDecompressingIsNeitherReadNorPublished) {
    const NameChange cases[] = {
        ALinkInItsPlace("the file moved aside, a link to a .bz2 outside in its place", "/secret.bz2"),
        kAnothersFileInItsPlace,
        kASecondName,
        {"the file removed",
         [](const std::string& temp, const std::string&) { ASSERT_EQ(unlink(temp.c_str()), 0); }},
    };
    ASSERT_TRUE(platform::CreateDirectories(Outside()));
    const std::string secret = Outside() + "/secret";
    WriteFile(secret, "another account's text, which the station may read and they may not\n");
    ASSERT_EQ(CompressFile(secret.c_str(), (secret + ".bz2").c_str(), nullptr), kCompressDone);
    ASSERT_EQ(unlink(secret.c_str()), 0);
    const std::string original = compress_test::TextBytes(150000, 5);
    const std::string source = home.Root() + "/sent";
    WriteFile(source, original);
    ASSERT_EQ(CompressFile(source.c_str(), (source + ".bz2").c_str(), nullptr), kCompressDone);
    const std::string bz2 = ReadFile(source + ".bz2");
    int n = 0;
    for (const NameChange& c : cases) {
        SCOPED_TRACE(c.what);
        FileTask t = Offer("C:\\out\\packed" + std::to_string(++n) + ".txt.bz2", bz2);
        t.Options = kOptionCompressed;
        t.FileSize = static_cast<uint32_t>(original.size());
        t.Crc32 = 0;   // nothing to check the decompressed file by
        const std::string local = Accept(t);
        const std::string temp = RecvTempPath(local);
        std::string plain;
        ASSERT_TRUE(DecompressedPath(local, plain));
        const std::string outsideBefore = Snapshot(Outside());
        ASSERT_EQ(CheckQueue(), 0);
        ASSERT_EQ(TakeSent().requests, std::vector<uint32_t>{0});

        ASSERT_TRUE(SendDataChangingTheName(t, bz2, temp, c)) << "the completion never reached its seam";
        ASSERT_TRUE(DriveCompression());
        struct stat st {};
        EXPECT_NE(lstat(plain.c_str(), &st), 0) << "something was decompressed into the folder: " << ReadFile(plain);
        ExpectRefusedAsNotTheStationsFile(t, local, temp, outsideBefore);

        ASSERT_EQ(CheckQueue(), 0);
        EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
        SendData(t, bz2);
        EXPECT_GT(OpenAndCloseOnExec(temp), 0) << "the decompression job holds no open file";
        ASSERT_TRUE(DriveCompression());
        const FileTaskRecord done = Find(t);
        EXPECT_EQ(done.State, TaskDone);
        EXPECT_EQ(done.CompressState, CompressJobDone);
        EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusDelivered});
        EXPECT_TRUE(IsRegularItself(plain));
        EXPECT_TRUE(ReadFile(plain) == original);
        EXPECT_EQ(GetFileMTime(plain), t.time);
        EXPECT_TRUE(IsRegularItself(local));
        EXPECT_TRUE(ReadFile(local) == bz2);
        EXPECT_LT(lgetxattr(local.c_str(), "user.mirvo.task", nullptr, 0), 0) << "published with the station's mark";
        EXPECT_EQ(Snapshot(Outside()), outsideBefore);
    }
}

// The decompressed file has the sender's time before it has its name, and once
// named nothing is done to it by name: whoever can write the receive folder may
// put a link under that name the moment the file has it, and the file the link
// leads to keeps its bytes and its time. The worker is held where the threads
// meet, at its first log line after its start (the CRC32 it found, written once
// the file has its name), while the name is changed.
TEST_F(RecvPartialTest, TheDecompressedFileIsNotTouchedByNameOnceItHasIt) {
    ASSERT_TRUE(platform::CreateDirectories(Outside()));
    const std::string original = compress_test::TextBytes(2000000, 6);
    const std::string source = home.Root() + "/sent";
    WriteFile(source, original);
    ASSERT_EQ(CompressFile(source.c_str(), (source + ".bz2").c_str(), nullptr), kCompressDone);
    const std::string bz2 = ReadFile(source + ".bz2");
    FileTask t = Offer("C:\\out\\named.txt.bz2", bz2);
    t.Options = kOptionCompressed;
    t.FileSize = static_cast<uint32_t>(original.size());
    t.Crc32 = Crc(original);
    const std::string local = Accept(t);
    const std::string temp = RecvTempPath(local);
    std::string plain;
    ASSERT_TRUE(DecompressedPath(local, plain));
    const std::string outside = OutsideFile(Outside() + "/target", t.time + 7200);
    const std::string outsideBefore = Snapshot(Outside());
    ASSERT_EQ(CheckQueue(), 0);
    TakeSent();
    SendData(t, bz2);

    bool swapped = false;
    {
        LogGate gate("开始解压缩文件[" + temp + "]", [&] {
            const bool named = testing_support::WaitUntil([&] {
                struct stat st {};
                return lstat(plain.c_str(), &st) == 0;
            });
            if (!named) return;
            swapped = std::rename(plain.c_str(), (plain + ".aside").c_str()) == 0 &&
                      symlink(outside.c_str(), plain.c_str()) == 0;
        });
        ASSERT_TRUE(gate.Made());
        ASSERT_TRUE(DriveCompression());
    }
    ASSERT_TRUE(swapped) << "the decompressed file never had its name";

    EXPECT_EQ(Snapshot(Outside()), outsideBefore);
    EXPECT_EQ(Find(t).State, TaskDone);
    EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusDelivered});
    EXPECT_TRUE(ReadFile(plain + ".aside") == original);
    EXPECT_EQ(GetFileMTime(plain + ".aside"), t.time);
    EXPECT_TRUE(IsRegularItself(local));
    EXPECT_TRUE(ReadFile(local) == bz2);
    EXPECT_TRUE(Logged("文件[" + plain + "]CRC32校验值")) << "the lines read at the gate are back in the log";
}

// A read-only file under the temporary name (an ordinary account's permissions:
// the tests may run as root) that is not the start of this very version, being
// another version's or carrying no mark, is replaced by a new partial file as a
// writable one would be, and the file arrives. One that carries this version's
// mark is left as it is: the task fails on it with the system's reason.
TEST_F(RecvPartialTest, AReadOnlyLeftoverIsReplacedUnlessItCarriesThisVersionsMark) {
    const bool marks = testing_support::KeepsFileMarks(home.Root());
    struct Leftover {
        const char* what;
        bool needsMarks;
        int markTimeShift;   // marked as the version with the task's time moved by this; -1: no mark
        time_t timeShift;    // its modification time, from the task's
        bool kept;
    } const cases[] = {
        {"another version's", true, 60, 60, false},
        {"another version's, with the task's time", true, 60, 0, false},
        {"unmarked, of another time", false, -1, 60, false},
        {"unmarked, with the task's time", false, -1, 0, false},
        {"this version's", true, 0, 0, true},
    };
    const testing_support::OrdinaryFilePermissions ordinary;
    ASSERT_TRUE(ordinary.Holds()) << "read-only files could not be made to bind the test";
    int n = 0;
    for (const Leftover& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        if (c.needsMarks && !marks) continue;   // the file system keeps no marks
        const std::string content = compress_test::RandomBytes(2 * kMaxBlockPayload + 9, 80 + n);
        const FileTask t = Offer("C:\\out\\readonly" + std::to_string(n) + ".bin", content);
        const std::string local = Accept(t);
        const std::string temp = RecvTempPath(local);
        const std::string leftover = content.substr(0, kMaxBlockPayload);
        WriteFile(temp, leftover);
        if (c.markTimeShift >= 0) {
            FileTask version = t;
            version.time += c.markTimeShift;
            ASSERT_NO_FATAL_FAILURE(MarkAsPartialOf(temp, version));
        }
        ASSERT_TRUE(platform::SetFileTimes(temp, t.time + c.timeShift, t.time + c.timeShift));
        ASSERT_EQ(chmod(temp.c_str(), 0444), 0);
        ASSERT_EQ(faccessat(AT_FDCWD, temp.c_str(), W_OK, AT_EACCESS), -1) << "the file is writable all the same";

        ASSERT_EQ(CheckQueue(), 0);
        if (c.kept) {
            EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusFailedTask});
            EXPECT_EQ(Find(t).State, TaskError);
            EXPECT_EQ(Warnings("无法打开文件[" + temp + "],请检查文件路径是否可访问!:Permission denied"), 1u);
            EXPECT_EQ(ReadFile(temp), leftover);
            continue;
        }
        EXPECT_EQ(TakeSent().requests, std::vector<uint32_t>{0});
        EXPECT_TRUE(Logged("待接收文件[" + temp + "]不可写入,且不是此文件的部分文件,删除"));
        EXPECT_TRUE(IsRegularItself(temp));
        SendData(t, content);
        EXPECT_EQ(Find(t).State, TaskDone);
        EXPECT_EQ(TakeSent().statuses, std::vector<int>{StatusDelivered});
        EXPECT_TRUE(ReadFile(local) == content);
    }
}

}  // namespace
