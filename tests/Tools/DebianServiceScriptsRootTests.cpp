// Environments outlive the set-up script and Debian's own php8.2-fpm script,
// on a machine without systemd as init (a container, WSL).
//
// Each case runs again as a child of a shell that is PID 1 of a PID and mount
// namespace of its own (the shell reaps what Debian's scripts leave, as init
// would). The scripts there see only the case's processes: a build whose
// scripts end every PHP-FPM they can see ends only these. Private /run and
// /var/log keep Debian's service from the machine's pidfiles and systemd, so
// the scripts take their path for machines without it.
#include "VessoraCore/Foundation/PrivateFile.hpp"
#include "VessoraCore/Process/Command.hpp"
#include "tests/Support/Becomes.hpp"
#include "tests/Support/BrewStandIn.hpp"
#include "tests/Support/FastCGIPing.hpp"
#include "tests/Support/ServerChecks.hpp"
#include "tests/Support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/mount.h>
#include <unistd.h>

using namespace vessora;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const insideVariable = "VESSORA_TEST_OWN_PID_NAMESPACE";
const fs::path debianInit = "/etc/init.d/php8.2-fpm";
const fs::path debianProgram = "/usr/sbin/php-fpm8.2";
const fs::path debianPidfile = "/run/php/php8.2-fpm.pid";
constexpr uid_t nobody = 65534;

// A PHP-FPM run by an unprivileged user from `program`, with one pool on a
// Unix socket that answers pings; ended with its whole group at the end.
class UserFpm {
public:
    explicit UserFpm(const fs::path& program) {
        const fs::path conf = folder_.path() / "php-fpm.conf";
        const std::string in = folder_.path().string();
        PrivateFile::writeWithMode(
            conf,
            "[global]\npid = " + in + "/php-fpm.pid\nerror_log = " + in +
                "/php-fpm.log\ndaemonize = yes\n[environment]\nlisten = " + socket().string() +
                "\npm = static\npm.max_children = 1\nping.path = /ping\n",
            0644);
        fs::create_directory(folder_.path() / "ini.d");
        fs::permissions(folder_.path(), fs::perms(0755));
        if (::chown(folder_.path().c_str(), nobody, nobody) != 0)
            throw std::runtime_error("Could not hand " + folder_.path().string() + " to nobody.");
        // Daemonized, it returns once the pool listens.
        started_ = Command::run(
            "/usr/bin/setpriv",
            {"--reuid=65534", "--regid=65534", "--clear-groups", "--", program.string(), "-y",
             conf.string()},
            {.timeout = 60,
             .environment = {{"PHP_INI_SCAN_DIR", (folder_.path() / "ini.d").string()}}});
        if (started_.status == 0)
            master_ = std::stoi(PrivateFile::read(folder_.path() / "php-fpm.pid"));
    }
    ~UserFpm() {
        if (master_ <= 0)
            return;
        ::kill(-master_, SIGKILL);
        becomes([&] { return !processGroupAlive(master_); }, 10s);
    }
    UserFpm(const UserFpm&) = delete;
    UserFpm& operator=(const UserFpm&) = delete;

    const CommandResult& started() const { return started_; }
    fs::path socket() const { return folder_.path() / "php-fpm.sock"; }
    bool answers() const { return fastCGIPing(socket(), "/ping") == "pong"; }

private:
    TemporaryFolder folder_{"vessora-user-fpm"};
    CommandResult started_;
    pid_t master_ = -1;
};

class DebianServiceScriptsRootTests : public ::testing::Test {
protected:
    static bool inOwnNamespace() { return std::getenv(insideVariable) != nullptr; }

    void SetUp() override {
        if (!inOwnNamespace())
            return;
        for (const char* folder : {"/run", "/var/log"})
            ASSERT_EQ(::mount("tmpfs", folder, "tmpfs", 0, "mode=0755"), 0) << folder;
        standIn.buildDebianPrefixes();
        // Laid out by root, as the run command does; nobody runs from it.
        fs::permissions(standIn.root(), fs::perms(0755));
    }

    // Outside: runs the case in its own namespace, records its outcome and
    // answers true. Inside, where the case goes on: false.
    bool ranInOwnNamespace() {
        if (inOwnNamespace())
            return false;
        runInOwnNamespace();
        return true;
    }

    // Starts Debian's own service; its master's pid.
    static pid_t startDebianService() {
        const CommandResult start = Command::run(debianInit, {"start"}, {.timeout = 120});
        EXPECT_EQ(start.status, 0) << start.output;
        return debianMaster();
    }

    // The process Debian's pidfile names, or -1.
    static pid_t debianMaster() {
        std::error_code error;
        if (!fs::exists(debianPidfile, error))
            return -1;
        return std::stoi(PrivateFile::read(debianPidfile));
    }

    // An environment's PHP-FPM, run through the stand-in's keg.
    std::unique_ptr<UserFpm> environmentFpm() const {
        auto fpm = std::make_unique<UserFpm>(standIn.root() / "opt/php@8.2/sbin/php-fpm");
        EXPECT_EQ(fpm->started().status, 0) << fpm->started().output;
        EXPECT_TRUE(fpm->answers());
        return fpm;
    }

    BrewStandIn standIn;

private:
    static void runInOwnNamespace() {
        if (::geteuid() != 0)
            GTEST_SKIP() << "namespaces and Debian's service need root";
        if (!fs::exists(debianInit) || !fs::exists(debianProgram))
            GTEST_SKIP() << "Debian's php8.2-fpm is not installed";
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string self = fs::read_symlink("/proc/self/exe").string();
        const CommandResult result = Command::run(
            "/usr/bin/unshare",
            {"--pid", "--fork", "--mount-proc", "/bin/bash", "-c", "\"$@\" & wait $!", "init", self,
             "--gtest_filter=" + std::string(test->test_suite_name()) + "." + test->name()},
            {.timeout = 300, .environment = {{insideVariable, "1"}}});
        if (result.output.starts_with("unshare: "))
            GTEST_SKIP() << "no private namespaces here: " << result.output;
        EXPECT_TRUE(result.status == 0 &&
                    result.output.find("[  PASSED  ] 1 test.") != std::string::npos)
            << result.output;
    }
};

TEST_F(DebianServiceScriptsRootTests, SetUpStopsDebiansOwnServiceAndNothingElse) {
    if (ranInOwnNamespace())
        return;
    const pid_t debian = startDebianService();
    ASSERT_TRUE(processGroupAlive(debian));
    const auto environment = environmentFpm();
    // Another user's PHP-FPM straight from Debian's program.
    const UserFpm other(debianProgram);
    ASSERT_EQ(other.started().status, 0) << other.started().output;
    ASSERT_TRUE(other.answers());

    // Every package is installed: nothing may reach apt-get.
    TemporaryFolder fakes("vessora-fakes");
    PrivateFile::writeWithMode(fakes.path() / "apt-get",
                               "#!/bin/sh\necho \"apt-get $*\" >&2\nexit 97\n", 0755);
    const auto before = std::chrono::steady_clock::now();
    const CommandResult setUp = Command::run(
        "/bin/bash", {fs::path(VESSORA_SOURCE_DIR) / "tools/install-dependencies.sh"},
        {.timeout = 120,
         .environment = {{"PATH", fakes.path().string() + ":/usr/bin:/bin:/usr/sbin:/sbin"}}});
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(setUp.status, 0) << setUp.output;
    // Debian's stop by program waits 30 s on every process it matches.
    EXPECT_LT(took, 25s) << setUp.output;

    EXPECT_FALSE(processGroupAlive(debian));
    EXPECT_TRUE(environment->answers());
    EXPECT_TRUE(other.answers());
}

TEST_F(DebianServiceScriptsRootTests, DebiansInitScriptLeavesEnvironmentsRunning) {
    if (ranInOwnNamespace())
        return;
    const auto environment = environmentFpm();
    ASSERT_TRUE(processGroupAlive(startDebianService()));

    // As an update of Debian's package or of a PHP extension does.
    const CommandResult restart = Command::run(debianInit, {"restart"}, {.timeout = 120});
    EXPECT_EQ(restart.status, 0) << restart.output;
    const pid_t debian = debianMaster();
    EXPECT_TRUE(processGroupAlive(debian));
    EXPECT_TRUE(environment->answers());

    const CommandResult stop = Command::run(debianInit, {"stop"}, {.timeout = 120});
    EXPECT_EQ(stop.status, 0) << stop.output;
    EXPECT_FALSE(processGroupAlive(debian));
    EXPECT_TRUE(environment->answers());
}

} // namespace
