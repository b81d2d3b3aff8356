/*
 * Gives each test a SoftHSM2 token store of its own: the constructor writes a configuration that
 * points at a fresh tokens folder and sets SOFTHSM2_CONF to it. Tokens, keys and certificates are
 * then created by running softhsm2-util and pkcs11-tool through RunProgram, and each filler throws
 * with the tool's output when the tool exits non-zero. Open modules are released when the object
 * is built and again before SOFTHSM2_CONF is restored, so a module initialised under one test's
 * configuration is not reused by the next.
 */
#include "support/SoftHsm.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "ssl/ekey/pkcs11_wrapper.h"
#include "support/TestPki.h"

extern char** environ;

namespace ekey_test {

// Runs args[0], found on PATH, with the current environment, sending its stdout and stderr into
// one pipe. All output is read until end of file before the exit status is collected, so a child
// that fills the pipe cannot block. Returns -1 when the pipe or the spawn fails or when the child
// did not exit normally.
int RunProgram(const std::vector<std::string>& args, std::string* output) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its copy of the write end, so read reaches end of file once the child
    // exits.
    close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(pipeFds[0]);
    if (output) *output = text;
    // A failed spawn leaves no child to wait for.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

SoftHsm::SoftHsm() {
    std::filesystem::create_directories(m_dir / "tokens");
    const std::string conf = Write("softhsm2.conf", "directories.tokendir = " + (m_dir / "tokens") +
                                                        "\nobjectstore.backend = file\nlog.level = ERROR\n");
    m_conf.emplace("SOFTHSM2_CONF", conf);
    // A module still initialised by an earlier test would not see this folder.
    pkcs11::ReleaseModules();
}

SoftHsm::~SoftHsm() {
    // Modules are released while SOFTHSM2_CONF still names this folder; only after that is the
    // variable restored.
    pkcs11::ReleaseModules();
    m_conf.reset();
}

std::string SoftHsm::Write(const std::string& name, const std::string& data) {
    const std::string path = m_dir / name;
    testing_support::WriteFile(path, data);
    return path;
}

void SoftHsm::InitToken(const std::string& label, const std::string& soPin, const std::string& userPin) {
    std::string out;
    if (RunProgram({"softhsm2-util", "--init-token", "--free", "--label", label, "--so-pin", soPin, "--pin", userPin},
                   &out) != 0) {
        throw std::runtime_error("softhsm2-util --init-token: " + out);
    }
}

void SoftHsm::ImportKey(const std::string& label, const std::string& pin, EVP_PKEY* key, const std::string& id) {
    // The key file's name includes the id, so keys under different ids are written to different
    // files.
    const std::string path = Write("key-" + id + ".p8", KeyToPkcs8Pem(key));
    std::string out;
    if (RunProgram({"softhsm2-util", "--import", path, "--token", label, "--label", "key" + id, "--id", id, "--pin",
                    pin},
                   &out) != 0) {
        throw std::runtime_error("softhsm2-util --import: " + out);
    }
}

void SoftHsm::ImportCert(const std::string& label, const std::string& pin, X509* cert, const std::string& id) {
    // The static counter gives each certificate file in the program its own name, even across
    // SoftHsm objects.
    static int counter = 0;
    const std::string path = Write("cert" + std::to_string(++counter) + ".der", ToDer(cert));
    std::vector<std::string> args = {"pkcs11-tool", "--module", Module(), "--token-label", label, "--login",
                                     "--pin", pin, "--write-object", path, "--type", "cert"};
    // With an empty id no --id is passed, so the certificate object gets no identifier.
    if (!id.empty()) {
        args.push_back("--id");
        args.push_back(id);
    }
    std::string out;
    if (RunProgram(args, &out) != 0) throw std::runtime_error("pkcs11-tool --write-object cert: " + out);
}

void SoftHsm::ImportKeyWithoutId(const std::string& label, const std::string& pin, EVP_PKEY* key) {
    const std::string path = Write("key-noid.der", KeyToRsaDer(key));
    std::string out;
    if (RunProgram({"pkcs11-tool", "--module", Module(), "--token-label", label, "--login", "--pin", pin,
                    "--write-object", path, "--type", "privkey"},
                   &out) != 0) {
        throw std::runtime_error("pkcs11-tool --write-object privkey: " + out);
    }
}

}  // namespace ekey_test
