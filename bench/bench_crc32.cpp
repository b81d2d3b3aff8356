// File CRC-32 throughput against zlib's crc32 over the same file, in one run.
//
//   bench_crc32 [size in MiB, default 256] [folder, default the temporary folder]
//
// The file is written once and read through the page cache by both sides (each
// side runs once untimed to warm it); the best of five timed runs counts. The
// reference reads in 1 MiB blocks and calls zlib's crc32 on each.
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/crc/FileCrc32.h"

namespace {

using Clock = std::chrono::steady_clock;

bool WriteRandomFile(const std::string& path, size_t bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::mt19937_64 rng(42);
    std::vector<uint64_t> block(1 << 17);
    for (size_t done = 0; done < bytes;) {
        for (auto& w : block) w = rng();
        size_t n = std::min(bytes - done, block.size() * sizeof(uint64_t));
        if (std::fwrite(block.data(), 1, n, f) != n) {
            std::fclose(f);
            return false;
        }
        done += n;
    }
    return std::fclose(f) == 0;
}

uint32_t ZlibFileCrc(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return 0;
    std::vector<unsigned char> buf(1 << 20);
    uLong crc = ::crc32(0, nullptr, 0);
    for (;;) {
        ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) break;
        crc = ::crc32(crc, buf.data(), static_cast<uInt>(n));
    }
    ::close(fd);
    return static_cast<uint32_t>(crc);
}

double BestSeconds(const std::function<uint32_t()>& run, uint32_t& result) {
    result = run();   // warm-up
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto t0 = Clock::now();
        uint32_t r = run();
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (r != result) std::fprintf(stderr, "unstable result\n");
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    std::string folder = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    std::string path = folder + "/bench_crc32.dat";
    if (!WriteRandomFile(path, mib << 20)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }

    FileCrc32 calc;
    auto ours = [&](int mode) {
        return [&calc, &path, mode] {
            calc.SetMode(mode);
            int crc = 0;
            calc.GetFileCrc(path.c_str(), &crc);
            return static_cast<uint32_t>(crc);
        };
    };
    uint32_t refCrc = 0, mode1Crc = 0, mode2Crc = 0;
    double ref = BestSeconds([&] { return ZlibFileCrc(path); }, refCrc);
    double mode1 = BestSeconds(ours(FileCrc32::kConstantTable), mode1Crc);
    double mode2 = BestSeconds(ours(FileCrc32::kBuiltTable), mode2Crc);
    std::filesystem::remove(path);

    double mb = static_cast<double>(mib << 20) / 1e6;
    std::printf("file: %zu MiB, crc 0x%08x\n", mib, refCrc);
    std::printf("zlib crc32, 1 MiB reads      : %8.1f MB/s\n", mb / ref);
    std::printf("FileCrc32 mode 1 (in use)    : %8.1f MB/s  ratio to zlib %.2f\n", mb / mode1, ref / mode1);
    std::printf("FileCrc32 mode 2 (byte table): %8.1f MB/s  ratio to zlib %.2f\n", mb / mode2, ref / mode2);
    if (mode1Crc != refCrc || mode2Crc != refCrc) {
        std::fprintf(stderr, "checksum mismatch: 0x%08x 0x%08x\n", mode1Crc, mode2Crc);
        return 1;
    }
    return 0;
}
