#pragma once
// Where an installation keeps its files. The program folder holds the day task
// databases; "log", "cfg" and "HUB" are its siblings, in its parent folder:
//
//   <parent>/<program folder>/   send20240131, recv20240131, ca.cer, ...
//   <parent>/log/                the day logs
//   <parent>/cfg/                config.ini, detail.ini, advn.ini, user.dat
//   <parent>/HUB/                files for the hub itself, with their ".ok" flags
//
// A program folder directly under "/" has an empty parent: the three folders then
// lie in "/".
#include <string>

class FolderLayout {
public:
    explicit FolderLayout(const std::string& programDir);
    // The layout around the running program (platform::GetProgramDir).
    static FolderLayout Current();

    const std::string& ProgramDir() const { return m_programDir; }
    const std::string& ParentDir() const { return m_parentDir; }
    std::string LogDir() const { return m_parentDir + "/log"; }
    std::string CfgDir() const { return m_parentDir + "/cfg"; }
    std::string HubDir() const { return m_parentDir + "/HUB"; }
    std::string ConfigIni() const { return CfgDir() + "/config.ini"; }
    std::string DetailIni() const { return CfgDir() + "/detail.ini"; }
    std::string AdvnIni() const { return CfgDir() + "/advn.ini"; }
    std::string UserDat() const { return CfgDir() + "/user.dat"; }

    // Creates "log" and "cfg" when missing (the start-up does this before anything
    // is logged or read); false when either cannot be created.
    bool CreateLogAndCfgDirs() const;

private:
    std::string m_programDir;
    std::string m_parentDir;
};
