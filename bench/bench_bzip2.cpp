// Whole-file bzip2 compression and decompression against the bzip2 program on the
// same file, in one run of this program.
//
//   bench_bzip2 [size in MiB, default 100] [folder, default the temporary folder] [rounds, default 1]
//
// The file is text-like data with a random share, written once. Each side
// compresses it (block size 9) and decompresses its own result, once per round;
// the ratio is the program's time over ours (above 1: we are faster), by wall
// clock and by CPU time, as the median over the rounds. The outputs are checked to
// be equal.
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <random>
#include <string>

#include "engine/compress/FileCompressor.h"

namespace {

using Clock = std::chrono::steady_clock;

bool WriteSample(const std::string& path, size_t bytes) {
    static const char* const words[] = {"交易 ", "data ", "exchange ", "20240131 ", "hub\n", "station ", "文件 ", "0x7f "};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937 rng(7);
    std::string chunk;
    for (size_t done = 0; done < bytes && out;) {
        chunk.clear();
        while (chunk.size() < (1 << 16)) {
            if (rng() % 16 == 0) chunk.push_back(static_cast<char>(rng()));   // noise
            else chunk += words[rng() % 8];
        }
        size_t n = std::min(bytes - done, chunk.size());
        out.write(chunk.data(), static_cast<std::streamsize>(n));
        done += n;
    }
    return static_cast<bool>(out);
}

// The wall and CPU seconds of each run of one side.
struct Timing {
    std::vector<double> wall;
    std::vector<double> cpu;
    double Best() const { return *std::min_element(wall.begin(), wall.end()); }
};

double CpuSeconds(bool children) {
    if (!children) {
        timespec ts{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    }
    rusage ru{};
    getrusage(RUSAGE_CHILDREN, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

template <class F>
void Time(F&& run, bool children, Timing& t, bool& ok) {
    double cpu0 = CpuSeconds(children);
    auto t0 = Clock::now();
    ok = run() && ok;
    t.wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    t.cpu.push_back(CpuSeconds(children) - cpu0);
}

// The median over the rounds of reference time / our time: each round's pair ran
// back to back, so a slow spell of a shared machine tends to hit both sides.
double MedianRatio(const std::vector<double>& ref, const std::vector<double>& ours) {
    std::vector<double> r;
    for (size_t i = 0; i < ref.size(); ++i) r.push_back(ref[i] / ours[i]);
    std::sort(r.begin(), r.end());
    return r.size() % 2 ? r[r.size() / 2] : (r[r.size() / 2 - 1] + r[r.size() / 2]) / 2;
}

bool Shell(const std::string& command) {
    int status = std::system(command.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool SameContent(const std::string& a, const std::string& b) {
    return Shell("cmp -s '" + a + "' '" + b + "'");
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    std::string folder = (argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string()) + "/bench_bzip2";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::string src = folder + "/sample.dat";
    if (!WriteSample(src, mib << 20)) {
        std::fprintf(stderr, "cannot write %s\n", src.c_str());
        return 1;
    }
    std::string ours = src + ".bz2";
    std::string theirs = folder + "/ref.bz2";
    bool ok = true;
    Timing ourPack, refPack, ourUnpack, refUnpack;
    // Runs alternate between the two sides, so a slow spell of the machine hits both.
    for (int round = 0; round < rounds; ++round) {
        Time([&] { return CompressFile(src.c_str(), ours.c_str(), nullptr) == 0; }, false, ourPack, ok);
        Time([&] { return Shell("bzip2 -9 -c '" + src + "' > '" + theirs + "'"); }, true, refPack, ok);
        Time([&] { return DecompressFile(ours.c_str(), (folder + "/ours.out").c_str(), nullptr) == 0; }, false,
             ourUnpack, ok);
        Time([&] { return Shell("bzip2 -d -c '" + theirs + "' > '" + folder + "/ref.out'"); }, true, refUnpack, ok);
    }
    bool same = ok && SameContent(ours, theirs) && SameContent(folder + "/ours.out", src) &&
                SameContent(folder + "/ref.out", src);
    double mb = static_cast<double>(mib << 20) / 1e6;
    std::printf("file: %zu MiB, compressed to %.1f%%, %d round(s)\n", mib,
                100.0 * static_cast<double>(std::filesystem::file_size(ours)) / static_cast<double>(mib << 20), rounds);
    auto line = [mb](const char* what, const Timing& o, const Timing& r) {
        std::printf("%s: ours best %6.2f s (%5.1f MB/s), bzip2 best %6.2f s (%5.1f MB/s); "
                    "median ratio bzip2/ours wall %.2f, cpu %.2f\n",
                    what, o.Best(), mb / o.Best(), r.Best(), mb / r.Best(), MedianRatio(r.wall, o.wall),
                    MedianRatio(r.cpu, o.cpu));
    };
    line("compress  ", ourPack, refPack);
    line("decompress", ourUnpack, refUnpack);
    auto rounds_of = [](const char* what, const Timing& t) {
        std::printf("  %-22s", what);
        for (double w : t.wall) std::printf(" %6.2f", w);
        std::printf("\n");
    };
    std::printf("wall seconds by round:\n");
    rounds_of("compress, ours", ourPack);
    rounds_of("compress, bzip2", refPack);
    rounds_of("decompress, ours", ourUnpack);
    rounds_of("decompress, bzip2", refUnpack);
    std::printf("outputs identical to the program's: %s\n", same ? "yes" : "NO");
    std::filesystem::remove_all(folder);
    return same ? 0 : 1;
}
