/*
 * Writes a shell script that appends its argument count and then each argument, one per line, to
 * an output file. Runs parses that file back into runs, and Running scans /proc for a process
 * running the script.
 */
#include "support/InterfaceRecorder.h"

#include <dirent.h>
#include <sys/stat.h>

#include "support/TestSupport.h"

namespace uitest {

InterfaceRecorder::InterfaceRecorder(const std::string& folder, const std::string& name)
    : m_program(folder + "/" + name), m_out(m_program + ".out") {
    testing_support::WriteFile(m_program, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> '" + m_out + "'\n");
    chmod(m_program.c_str(), 0755);
}

std::vector<std::vector<std::string>> InterfaceRecorder::Runs() const {
    std::vector<std::vector<std::string>> runs;
    const auto lines = testing_support::ReadLines(m_out);
    for (size_t i = 0; i < lines.size();) {
        // A count followed by fewer lines than it says is a run still writing, and parsing stops
        // there.
        const size_t count = std::stoul(lines[i++]);
        if (i + count > lines.size()) break;
        runs.emplace_back(lines.begin() + static_cast<long>(i), lines.begin() + static_cast<long>(i + count));
        i += count;
    }
    return runs;
}

bool InterfaceRecorder::Running() const {
    DIR* proc = opendir("/proc");
    if (!proc) return false;
    bool found = false;
    while (const dirent* e = readdir(proc)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        // The arguments are separated by zeros; the script's path is one of them.
        const std::string cmdline = testing_support::ReadFile(std::string("/proc/") + e->d_name + "/cmdline");
        // The trailing zero makes the match end exactly at the script's path, so a longer path
        // starting with it does not count.
        if (cmdline.find(m_program + '\0') != std::string::npos) found = true;
    }
    closedir(proc);
    return found;
}

}  // namespace uitest
