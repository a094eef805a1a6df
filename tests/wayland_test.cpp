// The real program in a Wayland session: a headless compositor whose
// clipboard is set by wl-copy, beside a private X server whose clipboard holds
// another text, so that every case shows which of the two was read.
#include "support/expected.h"
#include "support/process.h"
#include "support/wayland_session.h"
#include "support/x11_clipboard.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string fixtureDir;

enum Owner { NONE, TEXT, SILENT };

// What the Wayland clipboard holds while the program runs.
struct Clip {
    Owner owner;
    std::string bytes;
    std::string type;  // empty: offered as text
};

Clip NoSelection()
{
    return {NONE, "", ""};
}
Clip Text(const std::string &text)
{
    return {TEXT, text, ""};
}

struct WaylandCase {
    std::string name;
    Clip wayland;
    std::string x11;  // the X11 clipboard's text, or "" for no owner
    std::string out;
    std::string err;
    int status;
    EnvChanges env;  // "@DIR@": the fixture folder; "@SOCKET@": the live socket's path
};

void PrintTo(const WaylandCase &c, std::ostream *os)
{
    *os << c.name;
}

std::string Expand(std::string s)
{
    const std::pair<std::string, std::string> markers[] = {{"@DIR@", fixtureDir},
                                                           {"@SOCKET@", CompositorSocketPath()}};
    for (const auto &marker : markers)
        for (size_t at = s.find(marker.first); at != std::string::npos; at = s.find(marker.first, at))
            s.replace(at, marker.first.size(), marker.second);
    return s;
}

std::string NotFound(const std::string &text)
{
    return ::NotFound(text, "@DIR@/dict.txt");
}

std::vector<WaylandCase> Cases()
{
    const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string large = LargeText(16u << 20);
    // A socket file whose compositor has gone: connecting to it is refused.
    const std::string dead = "WAYLAND_DISPLAY=@DIR@/wayland-dead";
    return {
        // The session's own clipboard comes first, although X11 has text too.
        {"FoundBeforeX11", Text("apple"), "banana", kAppleEntry, "", 0, {}},
        {"AbsoluteSocketPath", Text("apple"), "banana", kAppleEntry, "", 0,
         {"WAYLAND_DISPLAY=@SOCKET@", "XDG_RUNTIME_DIR"}},
        {"NotFound", Text("cherry"), "", NotFound("cherry"), "", 0, {}},
        {"EmptyTextFindsFirstHead", Text(""), "", "\n   apple  n.\nA round fruit.\n  Grows on trees.\n   ", "", 0, {}},
        {"TextEndsAtNul", Text(std::string("apple\0 n.", 9)), "", kAppleEntry, "", 0, {}},
        {"TrailingLineEndKept", Text("apple\n"), "", NotFound("apple\n"), "", 0, {}},
        {"LargeText", Text(large), "", NotFound(large), "", 0, {}},
        // No text in a reachable session is no text, even when X11 has some.
        {"NoSelectionIsNoText", NoSelection(), "banana", "", "", 1, {}},
        {"ImageOnlyIsNoText", {TEXT, png, "image/png"}, "banana", "", "", 1, {}},
        {"SilentOwnerIsNoText", {SILENT, "apple", ""}, "banana", "", "", 1, {}},
        // Without a Wayland clipboard to read, the X11 reader as before.
        {"DeadSocketFallsBackToX11", Text("apple"), "banana", kBananaEntry, "", 0, {dead}},
        {"NoRuntimeDirFallsBackToX11", Text("apple"), "banana", kBananaEntry, "", 0,
         {"XDG_RUNTIME_DIR"}},
        {"WlPasteMissingFallsBackToX11", Text("apple"), "banana", kBananaEntry, "", 0,
         {"PATH=@DIR@"}},
        {"WaylandDisplayUnsetIsX11", Text("apple"), "banana", kBananaEntry, "", 0,
         {"WAYLAND_DISPLAY"}},
        {"NeitherReachable", Text("apple"), "banana", "", kDiagnostic, 3, {dead, "DISPLAY"}},
    };
}

bool MakeDeadSocket(const std::string &path)
{
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    path.copy(address.sun_path, path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    bool made = fd >= 0 && bind(fd, (const struct sockaddr *)&address, sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return made;
}

// Stand-ins for wl-paste, each in a folder of its own to put first on PATH:
// one that drips a byte a second and never ends, one that writes nothing and
// waits on a helper process of its own, as wl-paste waits on the program it
// hands the transfer to. Both say their process ids in KLAVEDO_TEST_PIDS.
const char kDrippingWlPaste[] =
    "#!/bin/sh\n"
    "echo $$ > \"$KLAVEDO_TEST_PIDS/wl-paste\"\n"
    "while :; do printf x; sleep 1; done\n";
const char kWaitingWlPaste[] =
    "#!/bin/sh\n"
    "sleep 600 &\n"
    "echo $! > \"$KLAVEDO_TEST_PIDS/helper\"\n"
    "echo $$ > \"$KLAVEDO_TEST_PIDS/wl-paste\"\n"
    "wait\n";

void MakeStandIn(const std::string &folder, const char *script)
{
    std::filesystem::create_directory(folder);
    WriteFileBytes(folder + "/wl-paste", script);
    std::filesystem::permissions(folder + "/wl-paste", std::filesystem::perms::owner_all);
}

class SessionEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(StartXServer()) << "Xvfb could not be started";
        ASSERT_TRUE(StartCompositor()) << "sway could not be started";
        fixtureDir = MakeTempDir();
        WriteFileBytes(fixtureDir + "/dict.txt", kDictionary);
        ASSERT_TRUE(MakeDeadSocket(fixtureDir + "/wayland-dead"));
        MakeStandIn(fixtureDir + "/dripping", kDrippingWlPaste);
        MakeStandIn(fixtureDir + "/waiting", kWaitingWlPaste);
    }
    void TearDown() override
    {
        StopCompositor();
        StopXServer();
        std::filesystem::remove_all(fixtureDir);
    }
};

const ::testing::Environment *const session =
    ::testing::AddGlobalTestEnvironment(new SessionEnvironment);

class Wayland : public ::testing::TestWithParam<WaylandCase> {};

TEST_P(Wayland, OutputErrorsAndStatus)
{
    const WaylandCase &c = GetParam();
    if (c.wayland.owner == NONE)
        ASSERT_TRUE(ClearWaylandClipboard());
    else
        ASSERT_TRUE(OwnWaylandClipboard(c.wayland.bytes, c.wayland.type, c.wayland.owner == SILENT));
    if (c.x11.empty())
        ASSERT_TRUE(ClearClipboard());
    else
        ASSERT_TRUE(OwnClipboard(c.x11));

    EnvChanges env;
    for (const std::string &change : c.env)
        env.push_back(Expand(change));
    RunResult run = RunCapture({KLAVEDO_BIN, fixtureDir + "/dict.txt"}, env);

    std::string out = Expand(c.out);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, c.status);
    EXPECT_TRUE(run.out == out) << "stdout (" << run.out.size() << " bytes): " << run.out.substr(0, 400);
    EXPECT_EQ(run.err, c.err);
}

// The environment that puts a stand-in first on PATH, and a fresh folder for
// the process ids it reports.
EnvChanges WithStandIn(const std::string &name, const std::string &pids)
{
    std::filesystem::remove_all(pids);
    std::filesystem::create_directory(pids);
    const char *path = getenv("PATH");
    return {"PATH=" + fixtureDir + "/" + name + ":" + (path ? path : "/usr/bin:/bin"),
            "KLAVEDO_TEST_PIDS=" + pids};
}

// True once the process is gone, or is a zombie that nobody runs any more.
bool Ended(pid_t pid)
{
    std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    size_t paren = stat.rfind(')');
    return stat.empty() || (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'Z');
}

bool EndsWithin(pid_t pid, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (Ended(pid))
            return true;
        usleep(20000);
    }
    return Ended(pid);
}

pid_t PidFrom(const std::string &file, int ms)
{
    for (int waited = 0; waited < ms; waited += 20) {
        pid_t pid = (pid_t)atol(ReadFileBytes(file).c_str());
        if (pid > 0)
            return pid;
        usleep(20000);
    }
    return -1;
}

// A wl-paste that sends a byte now and then is cut off by the limit on the
// whole read, not kept waiting by each byte renewing the wait for an answer.
TEST(WaylandLimits, DrippingWlPasteEndsAtTheReadLimit)
{
    ASSERT_TRUE(ClearClipboard());
    const std::string pids = fixtureDir + "/drip-pids";
    RunResult run = RunCapture({KLAVEDO_BIN, fixtureDir + "/dict.txt"}, WithStandIn("dripping", pids));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_LT(run.elapsedMs, 5000 + 1500);
    pid_t wlPaste = PidFrom(pids + "/wl-paste", 1000);
    ASSERT_GT(wlPaste, 0);
    EXPECT_TRUE(EndsWithin(wlPaste, 1000)) << "wl-paste outlived the program";
}

// Ended by a signal while it waits for wl-paste, the program first ends
// wl-paste and its helper, which the terminal's signals do not reach, then
// ends by the same signal, so that its caller sees it.
TEST(WaylandSignals, EndingSignalTakesWlPasteAlong)
{
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const std::string pids = fixtureDir + "/signal-pids";
        pid_t program = StartBackground({KLAVEDO_BIN, fixtureDir + "/dict.txt"}, WithStandIn("waiting", pids));
        ASSERT_GT(program, 0);
        pid_t wlPaste = PidFrom(pids + "/wl-paste", 5000);
        pid_t helper = PidFrom(pids + "/helper", 5000);
        ASSERT_GT(wlPaste, 0);
        ASSERT_GT(helper, 0);
        kill(program, sig);
        int raw = 0;
        ASSERT_EQ(waitpid(program, &raw, 0), program);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << "raw status " << raw;
        EXPECT_TRUE(EndsWithin(wlPaste, 1000)) << "wl-paste outlived the program";
        EXPECT_TRUE(EndsWithin(helper, 1000)) << "wl-paste's helper outlived the program";
        kill(helper, SIGKILL);
        kill(wlPaste, SIGKILL);
    }
}

INSTANTIATE_TEST_SUITE_P(Clipboard, Wayland, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<WaylandCase> &info) { return info.param.name; });

}  // namespace
