#pragma once
// A stand-in for the user's interface program: a shell script that writes down
// the arguments of each run (their count, then one a line) in a file beside it,
// and what a test reads back of it.
#include <string>
#include <vector>

namespace uitest {

class InterfaceRecorder {
public:
    // The script <folder>/<name> (executable; a name with blanks is one program
    // all the same), writing to <folder>/<name>.out.
    explicit InterfaceRecorder(const std::string& folder, const std::string& name = "interface.sh");

    const std::string& Program() const { return m_program; }
    // Each run's arguments, in the order the runs wrote them; a run still writing
    // is left out.
    std::vector<std::vector<std::string>> Runs() const;
    // Whether some run is still going: a process whose command line names the
    // script. A run the window started is running by the time its start returns,
    // so once a later run has written and none runs, every earlier one has written.
    bool Running() const;

private:
    std::string m_program;
    std::string m_out;
};

}  // namespace uitest
