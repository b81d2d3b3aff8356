#include "engine/crc/FileCrc32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <new>

namespace {
constexpr uint32_t kPolynomial = 0xEDB88320u;
// Bytes per read, straight from the descriptor into a stack buffer with no library
// buffering in between. 64 KiB rather than 4 KiB: with 4 KiB the system calls, not
// the checksum, bound the throughput to a third of zlib's.
constexpr size_t kChunkSize = 65536;

class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

// A calculator set to mode 1, which builds no table: the standard one is each
// thread's own, for one shared by every thread would be a static with state.
FileCrc32& InMode1(FileCrc32* given) {
    thread_local FileCrc32 standard;
    FileCrc32& calculator = given ? *given : standard;
    calculator.SetMode(FileCrc32::kConstantTable);
    return calculator;
}

std::optional<uint32_t> Outcome(int read, int crc) {
    if (read != FileCrc32::kRead) return std::nullopt;
    return static_cast<uint32_t>(crc);
}
}  // namespace

FileCrc32::~FileCrc32() { delete[] m_table; }

void FileCrc32::SetMode(int mode) {
    m_mode = mode;
    if (mode == kBuiltTable) {
        delete[] m_table;
        m_table = nullptr;
        BuildTable();
    }
}

void FileCrc32::BuildTable() {
    m_table = new (std::nothrow) uint32_t[256];
    if (!m_table) return;   // Checksum falls back to the constant tables
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        m_table[i] = c;
    }
}

uint32_t FileCrc32::Update(const uint32_t* table, uint32_t crc, const unsigned char* data, size_t len) {
    for (size_t i = 0; i < len; ++i) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFFu];
    return crc;
}

uint32_t FileCrc32::Checksum(uint32_t crc, const unsigned char* data, size_t len) const {
    if (m_mode == kBuiltTable && m_table) return Update(m_table, crc, data, len);
    // zlib keeps the same standard table as constant data and walks it several
    // bytes at a time; its running value is the complement of ours.
    return ~static_cast<uint32_t>(::crc32(~crc, data, static_cast<uInt>(len)));
}

long FileCrc32::ReadChunk(int fd, unsigned char* buffer, size_t size) {
    for (;;) {
        ssize_t n = ::read(fd, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return static_cast<long>(n);
    }
}

int FileCrc32::GetFileCrc(const char* path, int* crc, const std::atomic<bool>* giveUp) {
    if (crc) *crc = 0;
    if (!path || !crc) return kFailed;
    // Non-blocking, so that opening a pipe does not wait for a writer; a regular
    // file reads the same either way.
    Descriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (file.Get() < 0) return kFailed;
    return Sum(file.Get(), crc, giveUp);
}

int FileCrc32::GetOpenFileCrc(int fd, int* crc) {
    if (crc) *crc = 0;
    if (fd < 0 || !crc) return kFailed;
    if (::lseek(fd, 0, SEEK_SET) != 0) return kFailed;
    return Sum(fd, crc, nullptr);
}

int FileCrc32::Sum(int fd, int* crc, const std::atomic<bool>* giveUp) {
    if (m_mode == kBuiltTable && !m_table) BuildTable();
    struct stat st {};
    // Reading a folder, a pipe or a device would not give a file's checksum.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return kFailed;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    // The loop runs on reads, not on the size, so files of 4 GiB and more are summed
    // whole.
    uint32_t running = 0xFFFFFFFFu;
    unsigned char buffer[kChunkSize];
    for (;;) {
        if (giveUp && giveUp->load(std::memory_order_relaxed)) return kGivenUp;
        long n = ReadChunk(fd, buffer, sizeof buffer);
        if (n < 0) return kFailed;
        if (n == 0) break;
        running = Checksum(running, buffer, static_cast<size_t>(n));
    }
    *crc = static_cast<int>(~running);
    return kRead;
}

std::optional<uint32_t> WholeFileCrc(const std::string& path, FileCrc32* calculator, const std::atomic<bool>* giveUp) {
    int crc = 0;
    const int read = InMode1(calculator).GetFileCrc(path.c_str(), &crc, giveUp);
    return Outcome(read, crc);
}

std::optional<uint32_t> OpenFileCrc(int fd, FileCrc32* calculator) {
    int crc = 0;
    const int read = InMode1(calculator).GetOpenFileCrc(fd, &crc);
    return Outcome(read, crc);
}
