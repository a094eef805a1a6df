// klavedo's setup program under Wine, run silently as an administrator runs
// it, each case in a prefix nothing was installed in before: the files that
// land, the Start-menu shortcut read back from its .lnk file, the registry
// values it leaves, Path, an upgrade over an older version, and an
// uninstall that leaves nothing behind but the user's own dictionary;
// several sources imported into one dictionary with the word forms setup
// brings, kept by an upgrade. And the importer it uses, which writes the
// system's ANSI code page unless told otherwise.
#include "support/process.h"
#include "support/tmux_console.h"
#include "support/wine.h"
#include "support/x11_clipboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iconv.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const char kWindowsDir[] = KLAVEDO_WINDOWS_DIR;  // the Windows build
const char kVersion[] = KLAVEDO_SETUP_VERSION;
const char kSample[] = KLAVEDO_SAMPLE;
const char kLoader[] = "/usr/lib/wine/wine64";

const char kRussian[] = "ru_RU.UTF-8";
const char kGerman[] = "de_DE.UTF-8";
const char kEnglish[] = "C.UTF-8";

const char kShortcutName[] = "Look up the copied word.lnk";
const char kPrompt[] = "Press any key to close this window.";
// Setup and the lookup under Wine on a busy machine.
const int kRunMs = 120000;

std::string scratch;   // locales, the pristine prefix, the sources
std::string pristine;  // a prefix nothing was installed in

std::string SetupProgram()
{
    return std::string(kWindowsDir) + "/klavedo-" + kVersion + "-setup.exe";
}
std::string PreviousSetup()
{
    return std::string(kWindowsDir) + "/klavedo-previous-setup.exe";
}

std::string Encode(const std::string &utf8, const char *charset)
{
    iconv_t cd = iconv_open(charset, "UTF-8");
    std::string in = utf8;
    std::string out(in.size() * 4 + 16, '\0');
    char *from = &in[0];
    char *to = &out[0];
    size_t fromLeft = in.size(), toLeft = out.size();
    if (cd == (iconv_t)-1 || iconv(cd, &from, &fromLeft, &to, &toLeft) == (size_t)-1)
        out = "(not in " + std::string(charset) + ")";
    else
        out.resize(out.size() - toLeft);
    if (cd != (iconv_t)-1)
        iconv_close(cd);
    return out;
}

// A path of this machine as a Windows program names it.
std::string WindowsPath(const std::string &path)
{
    std::string out = "Z:" + path;
    std::replace(out.begin(), out.end(), '/', '\\');
    return out;
}

bool Contains(const std::string &text, const std::string &part)
{
    return text.find(part) != std::string::npos;
}

// The user's folder in the prefix, as this machine and as Windows name it.
std::string UserFolder()
{
    for (const auto &entry : std::filesystem::directory_iterator(WinePrefix() + "/drive_c/users"))
        if (entry.path().filename() != "Public" && entry.is_directory() && !entry.is_symlink())
            return entry.path().string();
    return "(no user folder)";
}
std::string WindowsUserFolder()
{
    return "C:\\users\\" + std::filesystem::path(UserFolder()).filename().string();
}
std::string InstallFolder()
{
    return UserFolder() + "/AppData/Local/Programs/klavedo";
}
std::string WindowsInstallFolder()
{
    return WindowsUserFolder() + "\\AppData\\Local\\Programs\\klavedo";
}
std::string MadeFolder()
{
    return UserFolder() + "/AppData/Local/klavedo/dictionaries";
}
std::string WindowsMadeFolder()
{
    return WindowsUserFolder() + "\\AppData\\Local\\klavedo\\dictionaries";
}
// The word forms setup brings into the program's forms folder, and the
// files of the Debian packages they come from.
const std::map<std::string, std::string> kForms = {
    {"LICENSE-WordNet.txt", "/usr/share/doc/wordnet-base/copyright"},
    {"LICENSE-de_DE.txt", "/usr/share/doc/hunspell-de-de/copyright"},
    {"LICENSE-en_US.txt", "/usr/share/doc/hunspell-en-us/copyright"},
    {"LICENSE-ru_RU.txt", "/usr/share/doc/hunspell-ru/copyright"},
    {"adj.exc", "/usr/share/wordnet/adj.exc"},
    {"adv.exc", "/usr/share/wordnet/adv.exc"},
    {"de_DE.aff", "/usr/share/hunspell/de_DE.aff"},
    {"de_DE.dic", "/usr/share/hunspell/de_DE.dic"},
    {"en_US.aff", "/usr/share/hunspell/en_US.aff"},
    {"en_US.dic", "/usr/share/hunspell/en_US.dic"},
    {"noun.exc", "/usr/share/wordnet/noun.exc"},
    {"ru_RU.aff", "/usr/share/hunspell/ru_RU.aff"},
    {"ru_RU.dic", "/usr/share/hunspell/ru_RU.dic"},
    {"verb.exc", "/usr/share/wordnet/verb.exc"},
};
std::string ShortcutFile()
{
    return UserFolder() + "/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/" + kShortcutName;
}

RunResult RunWindows(const std::string &locale, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"/usr/bin/env", "LC_ALL=" + locale, kLoader};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunCapture(argv, {}, kRunMs);
}

RunResult RunSetup(const std::string &exe, const std::string &locale, const std::vector<std::string> &options)
{
    std::vector<std::string> args = {exe, "/S"};
    args.insert(args.end(), options.begin(), options.end());
    return RunWindows(locale, args);
}

// --- The registry, as reg.exe reads it -------------------------------------

struct RegValue {
    std::string type;
    std::string data;
};
using RegValues = std::map<std::string, RegValue>;

// The values of a key of HKEY_CURRENT_USER; false when there is no such key.
bool ReadKey(const std::string &key, RegValues *values)
{
    RunResult run = RunWindows("C", {"reg", "query", "HKEY_CURRENT_USER\\" + key});
    values->clear();
    if (run.status != 0)
        return false;
    // "    NAME    TYPE    DATA", one a line.
    size_t at = 0;
    while (at < run.out.size()) {
        size_t end = run.out.find('\n', at);
        if (end == std::string::npos)
            end = run.out.size();
        std::string line = run.out.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 4, "    ") != 0)
            continue;
        size_t nameEnd = line.find("    ", 4);
        size_t typeEnd = nameEnd == std::string::npos ? nameEnd : line.find("    ", nameEnd + 4);
        if (typeEnd == std::string::npos)
            continue;
        (*values)[line.substr(4, nameEnd - 4)] = {line.substr(nameEnd + 4, typeEnd - nameEnd - 4),
                                                  line.substr(typeEnd + 4)};
    }
    return true;
}

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\klavedo";
const char kSettingsKey[] = "Software\\klavedo";

std::string UserPath()
{
    RegValues environment;
    ReadKey("Environment", &environment);
    auto path = environment.find("Path");
    return path == environment.end() ? "(none)" : path->second.data;
}

// --- The shortcut, as its .lnk file holds it ---------------------------------

struct Shortcut {
    bool read = false;
    std::string target;      // from the link information's local path
    std::string workingDir;
    std::string arguments;
    uint16_t hotKey = 0;     // low byte the key, high byte HOTKEYF_ modifiers
    uint32_t showCommand = 0;
};

uint32_t Le(const std::string &b, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; k--)
        v = (v << 8) | (unsigned char)(at + k < b.size() ? b[at + k] : 0);
    return v;
}

std::string FromUtf16(const std::string &b, size_t at, size_t units)
{
    std::string wide = b.substr(at, units * 2);
    std::string out(units * 4 + 4, '\0');
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    char *from = &wide[0];
    char *to = &out[0];
    size_t fromLeft = wide.size(), toLeft = out.size();
    iconv(cd, &from, &fromLeft, &to, &toLeft);
    iconv_close(cd);
    out.resize(out.size() - toLeft);
    return out;
}

// The shell link binary format: a 76-byte header (flags at 20, show command
// at 60, hot key at 64), the item ID list, the link information, then the
// counted strings that the flags announce.
Shortcut ReadShortcut(const std::string &path)
{
    Shortcut link;
    const std::string b = ReadFileBytes(path);
    if (b.size() < 76 || Le(b, 0, 4) != 0x4C)
        return link;
    const uint32_t flags = Le(b, 20, 4);
    link.showCommand = Le(b, 60, 4);
    link.hotKey = (uint16_t)Le(b, 64, 2);
    size_t at = 76;
    if (flags & 0x01)  // HasLinkTargetIDList
        at += 2 + Le(b, at, 2);
    if (flags & 0x02) {  // HasLinkInfo
        const uint32_t size = Le(b, at, 4), headerSize = Le(b, at + 4, 4);
        const uint32_t baseOffset = Le(b, at + 16, 4), suffixOffset = Le(b, at + 24, 4);
        if (headerSize >= 0x24 && Le(b, at + 28, 4)) {
            size_t start = at + Le(b, at + 28, 4), units = 0;
            while (start + units * 2 + 1 < b.size() && Le(b, start + units * 2, 2))
                units++;
            link.target = FromUtf16(b, start, units);
        } else if (baseOffset) {
            link.target = b.c_str() + at + baseOffset;
            if (suffixOffset)
                link.target += b.c_str() + at + suffixOffset;
        }
        at += size;
    }
    const bool unicode = flags & 0x80;
    std::string strings[5];  // name, relative path, working folder, arguments, icon
    for (int k = 0; k < 5; k++) {
        if (!(flags & (0x04u << k)))
            continue;
        const size_t count = Le(b, at, 2);
        strings[k] = unicode ? FromUtf16(b, at + 2, count) : b.substr(at + 2, count);
        // Wine's writer counts the terminating null as a character.
        while (!strings[k].empty() && strings[k].back() == '\0')
            strings[k].pop_back();
        at += 2 + count * (unicode ? 2 : 1);
    }
    link.workingDir = strings[2];
    link.arguments = strings[3];
    link.read = at <= b.size();
    return link;
}

const uint16_t kCtrlAlt = 0x0600;  // HOTKEYF_CONTROL | HOTKEYF_ALT

// A command line's arguments split as the C runtime splits them (no
// backslash before a quote here).
std::vector<std::string> SplitArguments(const std::string &line)
{
    std::vector<std::string> args;
    std::string current;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                args.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        args.push_back(current);
    return args;
}

// --- What is left of klavedo -------------------------------------------------

// "klavedo" anywhere but in the names of the tests' own folders (klavedo-test-).
bool MentionsKlavedo(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return (char)tolower(c); });
    for (size_t at = text.find("klavedo"); at != std::string::npos; at = text.find("klavedo", at + 1))
        if (text.compare(at, 13, "klavedo-test-") != 0)
            return true;
    return false;
}

// Files and folders of the prefix's drives, and lines of its registry, that
// name klavedo or the shortcut.
std::vector<std::string> LeftOfKlavedo()
{
    std::vector<std::string> left;
    std::error_code failed;
    for (auto it = std::filesystem::recursive_directory_iterator(WinePrefix() + "/drive_c", failed);
         it != std::filesystem::recursive_directory_iterator(); it.increment(failed)) {
        const std::string name = it->path().filename().string();
        if (MentionsKlavedo(name) || name == kShortcutName)
            left.push_back(it->path().string());
    }
    for (const char *hive : {"/user.reg", "/system.reg", "/userdef.reg"}) {
        const std::string text = ReadFileBytes(WinePrefix() + hive);
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(at, end - at);
            if (MentionsKlavedo(line) || Contains(line, "Look up the copied word"))
                left.push_back(std::string(hive + 1) + ": " + line);
            at = end + 1;
        }
    }
    return left;
}

class InstallerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(kWindowsDir[0]) << "built without KLAVEDO_WINDOWS_EXE";
        ASSERT_TRUE(std::filesystem::exists(SetupProgram())) << SetupProgram() << " is missing (makensis, nsis package)";
        ASSERT_TRUE(StartXServer()) << "Xvfb could not be started";
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("TMUX");
        scratch = MakeTempDir();
        ASSERT_FALSE(scratch.empty());
        // Wine's code pages 1251 and 1252 come from these locales.
        const std::string locales = scratch + "/locales";
        std::filesystem::create_directory(locales);
        for (const char *name : {kRussian, kGerman}) {
            std::string source(name);
            source = source.substr(0, source.find('.'));
            RunResult made = RunCapture({"localedef", "-i", source, "-f", "UTF-8", locales + "/" + name}, {}, 120000);
            ASSERT_TRUE(std::filesystem::exists(locales + "/" + name + "/LC_CTYPE"))
                << "localedef " << name << ": " << made.err;
        }
        setenv("LOCPATH", locales.c_str(), 1);
        // One new prefix, copied for each case.
        ASSERT_TRUE(StartWine(kWindowsDir)) << "Wine could not be started";
        pristine = scratch + "/pristine";
        ASSERT_TRUE(StopWineKeepingPrefix(pristine));
    }
    void TearDown() override
    {
        StopXServer();
        if (!scratch.empty())
            std::filesystem::remove_all(scratch);
    }
};

const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new InstallerEnvironment);

class Installer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartWine(kWindowsDir, pristine)) << "Wine could not be started";
        sources = MakeTempDir();
        ASSERT_FALSE(sources.empty());
    }
    void TearDown() override
    {
        StopWine();
        std::filesystem::remove_all(sources);
    }

    // Checks what every install has: the programs, the uninstall entry, the
    // settings, the shortcut to the dictionary with Ctrl+Alt+letter.
    void ExpectInstalled(const std::string &version, const std::string &dictionary, char letter)
    {
        const std::string folder = WindowsInstallFolder();
        EXPECT_EQ(FilesIn(InstallFolder()),
                  (std::vector<std::string>{"LICENSE.txt", "README.txt", "forms", "klavedo-import.exe",
                                            "klavedo.exe", "sample.dict", "uninstall.exe"}));
        EXPECT_EQ(ReadFileBytes(InstallFolder() + "/sample.dict"), ReadFileBytes(kSample));
        std::vector<std::string> forms;
        for (const auto &form : kForms) {
            forms.push_back(form.first);
            EXPECT_TRUE(ReadFileBytes(InstallFolder() + "/forms/" + form.first) == ReadFileBytes(form.second))
                << form.first << " is not " << form.second;
        }
        EXPECT_EQ(FilesIn(InstallFolder() + "/forms"), forms);

        Shortcut link = ReadShortcut(ShortcutFile());
        ASSERT_TRUE(link.read) << ShortcutFile();
        EXPECT_EQ(link.target, folder + "\\klavedo.exe");
        EXPECT_EQ(link.arguments, "\"" + dictionary + "\"");
        EXPECT_EQ(link.workingDir, folder);
        EXPECT_EQ(link.hotKey, kCtrlAlt | (unsigned char)letter);
        EXPECT_EQ(link.showCommand, 1u);  // SW_SHOWNORMAL: a window of its own

        RegValues uninstall;
        ASSERT_TRUE(ReadKey(kUninstallKey, &uninstall));
        EXPECT_EQ(uninstall["DisplayName"].data, "klavedo");
        EXPECT_EQ(uninstall["DisplayVersion"].data, version);
        EXPECT_EQ(uninstall["Publisher"].data, "The klavedo developers");
        EXPECT_EQ(uninstall["DisplayIcon"].data, folder + "\\uninstall.exe,0");
        EXPECT_EQ(uninstall["UninstallString"].data, "\"" + folder + "\\uninstall.exe\"");
        EXPECT_EQ(uninstall["QuietUninstallString"].data, "\"" + folder + "\\uninstall.exe\" /S");
        EXPECT_EQ(uninstall["InstallLocation"].data, folder);
        // In KiB: the folder's files, give or take their rounding.
        EXPECT_EQ(uninstall["EstimatedSize"].type, "REG_DWORD");
        long long bytes = 0;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(InstallFolder()))
            if (entry.is_regular_file())
                bytes += (long long)entry.file_size();
        long long kib = std::stoll(uninstall["EstimatedSize"].data, nullptr, 0);
        EXPECT_LE(std::llabs(kib - bytes / 1024), 6) << bytes;

        RegValues settings;
        ASSERT_TRUE(ReadKey(kSettingsKey, &settings));
        EXPECT_EQ(settings["Dictionary"].data, dictionary);
        EXPECT_EQ(settings["HotKey"].data, std::string(1, letter));
    }

    // The sources and forms setup keeps for the next version.
    void ExpectKept(const std::string &sources, const std::string &forms)
    {
        RegValues settings;
        ASSERT_TRUE(ReadKey(kSettingsKey, &settings));
        EXPECT_EQ(settings["Sources"].data, sources);
        EXPECT_EQ(settings["Forms"].data, forms);
    }

    // A dictd database made by dictfmt from TEXT (a head word, then its
    // definition's lines indented); the path of its .index.
    std::string MakeDictd(const std::string &name, const std::string &title, const std::string &text)
    {
        WriteFileBytes(sources + "/" + name + ".txt", title + "\nwritten by the test\n" + text);
        RunResult made = RunCapture({"sh", "-c", "exec dictfmt -f --utf8 -s \"$2\" \"$1\" <\"$0\"",
                                     sources + "/" + name + ".txt", sources + "/" + name, title},
                                    {"LC_ALL=C.UTF-8"});
        EXPECT_EQ(made.status, 0) << "dictfmt: " << made.err;
        return sources + "/" + name + ".index";
    }

    // Runs the shortcut's own command line in a console of its own with the
    // word on the clipboard; the console must show the prompt, and a key must
    // close it. What the console showed.
    std::string ShortcutScreen(const std::string &locale, const std::string &word)
    {
        Shortcut link = ReadShortcut(ShortcutFile());
        EXPECT_TRUE(OwnClipboard(word));
        std::vector<std::string> command = {"/usr/bin/env", "LC_ALL=" + locale, kLoader, link.target};
        for (const std::string &arg : SplitArguments(link.arguments))
            command.push_back(arg);
        Terminal terminal = MakeTerminal(sources);
        if (!StartTerminal(terminal, command)) {
            ADD_FAILURE() << "tmux did not start";
            return "";
        }
        EXPECT_TRUE(WaitForScreenText(terminal, kPrompt, kRunMs)) << TerminalScreen(terminal);
        const std::string screen = TerminalScreen(terminal);
        EXPECT_TRUE(SendKey(terminal, "x"));
        EXPECT_EQ(WaitForCommandEnd(terminal, kRunMs), 0) << TerminalScreen(terminal);
        StopTerminal(terminal);
        return screen;
    }
    void ExpectShortcutFinds(const std::string &locale, const std::string &word, const std::string &shown)
    {
        const std::string screen = ShortcutScreen(locale, word);
        EXPECT_TRUE(Contains(screen, shown)) << screen;
    }

    // The uninstaller runs from a copy of itself and returns at once; its
    // last act is to remove the program's folder.
    void Uninstall()
    {
        ASSERT_EQ(RunWindows(kEnglish, {InstallFolder() + "/uninstall.exe", "/S"}).status, 0);
        for (int waited = 0; waited < kRunMs && std::filesystem::exists(InstallFolder()); waited += 200)
            usleep(200000);
        EXPECT_FALSE(std::filesystem::exists(InstallFolder()));
    }

    void ExpectNothingLeft()
    {
        // The registry as saved when the prefix's server stops.
        ASSERT_TRUE(RestartWine("C"));
        std::vector<std::string> left = LeftOfKlavedo();
        EXPECT_TRUE(left.empty()) << left.size() << " left, the first: " << left.front();
    }

    std::string sources;  // the user's files, outside the prefix
};

TEST_F(Installer, SampleAndCtrlAltKByDefaultPathLeftAlone)
{
    RunResult run = RunSetup(SetupProgram(), kEnglish, {});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsInstallFolder() + "\\sample.dict", 'K');
    EXPECT_FALSE(std::filesystem::exists(MadeFolder()));
    EXPECT_FALSE(MentionsKlavedo(UserPath())) << UserPath();
    ExpectShortcutFinds(kEnglish, "Apricot", "   APRICOT  n.\n  A small orange fruit");
}

// The user's own dictionary, and Path with entries of its own, an empty one
// among them: the uninstall takes out what setup added and nothing else.
TEST_F(Installer, OwnDictionaryAndPathThenUninstallLeavesNothing)
{
    const std::string own = sources + "/own.dict";
    WriteFileBytes(own, "mine\n   wombat\nA burrowing marsupial.\n");
    struct stat before;
    ASSERT_EQ(stat(own.c_str(), &before), 0);
    const std::string path = "C:\\tools;;D:\\other\\";
    ASSERT_EQ(RunWindows("C", {"reg", "add", "HKEY_CURRENT_USER\\Environment", "/v", "Path", "/t", "REG_EXPAND_SZ",
                               "/d", path, "/f"})
                  .status,
              0);

    RunResult run = RunSetup(SetupProgram(), kEnglish, {"/DICTIONARY=" + WindowsPath(own), "/HOTKEY=j", "/PATH"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsPath(own), 'J');
    EXPECT_FALSE(std::filesystem::exists(MadeFolder()));
    EXPECT_EQ(UserPath(), path + ";" + WindowsInstallFolder());

    Uninstall();
    EXPECT_EQ(UserPath(), path);
    EXPECT_EQ(ReadFileBytes(own), "mine\n   wombat\nA burrowing marsupial.\n");
    struct stat after;
    ASSERT_EQ(stat(own.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    ExpectNothingLeft();
}

// A dictd database of Cyrillic words, imported under a Russian Windows: the
// dictionary lands in the user's dictionary folder in code page 1251, and the
// shortcut finds a copied Cyrillic word in it.
TEST_F(Installer, DictdSourceImportedInTheAnsiCodePage)
{
    WriteFileBytes(sources + "/animals.txt",
                   "Animals\nwritten by the test\nкот\n домашний зверь, ловит мышей\nмышь\n маленький зверёк\n");
    RunResult made = RunCapture({"sh", "-c", "exec dictfmt -f --utf8 -s Animals \"$1\" <\"$0\"",
                                 sources + "/animals.txt", sources + "/animals"},
                                {"LC_ALL=C.UTF-8"});
    ASSERT_EQ(made.status, 0) << "dictfmt: " << made.err;

    RunResult run = RunSetup(SetupProgram(), kRussian, {"/DICTIONARY=" + WindowsPath(sources + "/animals.index")});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsMadeFolder() + "\\animals.dict", 'K');
    EXPECT_EQ(FilesIn(MadeFolder()), std::vector<std::string>{"animals.dict"});
    const std::string dictionary = ReadFileBytes(MadeFolder() + "/animals.dict");
    // dictfmt keeps the head word as the text's first line.
    EXPECT_TRUE(Contains(dictionary, Encode("\r\n   кот \r\nкот\r\nдомашний зверь, ловит мышей\r\n", "CP1251")))
        << dictionary;
    // The console shows no blank at a line's end: the head word's space is not seen.
    ExpectShortcutFinds(kRussian, "кот", "   кот\nкот\nдомашний зверь, ловит мышей\n");

    // Silently, the imported dictionaries go with the program; the source stays.
    Uninstall();
    EXPECT_FALSE(std::filesystem::exists(UserFolder() + "/AppData/Local/klavedo"));
    EXPECT_TRUE(std::filesystem::exists(sources + "/animals.index"));
    ExpectNothingLeft();
}

// A StarDict dictionary made by the tab-file converter, under a German
// Windows: code page 1252; the hot key another letter.
TEST_F(Installer, StarDictSourceImportedInTheAnsiCodePage)
{
    WriteFileBytes(sources + "/strassen.txt", "Straße\tein Weg in der Stadt\nGröße\tdas Maß\n");
    RunResult made = RunCapture({"/usr/lib/stardict-tools/tabfile", sources + "/strassen.txt"}, {});
    ASSERT_EQ(made.status, 0) << "tabfile: " << made.err;

    RunResult run = RunSetup(SetupProgram(), kGerman,
                             {"/DICTIONARY=" + WindowsPath(sources + "/strassen.ifo"), "/HOTKEY=S"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsMadeFolder() + "\\strassen.dict", 'S');
    const std::string dictionary = ReadFileBytes(MadeFolder() + "/strassen.dict");
    EXPECT_TRUE(Contains(dictionary, Encode("\r\n   Straße \r\nein Weg in der Stadt\r\n", "CP1252"))) << dictionary;
    EXPECT_TRUE(Contains(dictionary, Encode("\r\n   Größe \r\ndas Maß\r\n", "CP1252"))) << dictionary;
}

// A Lingvo DSL source as Lingvo writes it (UTF-16LE with its mark, CR LF),
// dictzipped, under a Russian Windows: NAME.dsl.dz becomes NAME.dict in code
// page 1251, its margins as indent, and the shortcut finds a copied word.
TEST_F(Installer, DslSourceImportedInTheAnsiCodePage)
{
    WriteFileBytes(sources + "/animals.dsl",
                   "\xFF\xFE" + Encode("#NAME \"Animals\"\r\n#INDEX_LANGUAGE \"Russian\"\r\n\r\n"
                                       "кот\r\n\t[m1][trn]домашний зверь[/trn][/m]\r\n\t[m2][ex]~ ловит <<мышь>>[/ex][/m]\r\n"
                                       "мышь\r\n\t[m1]маленький зверёк[/m]\r\n",
                                       "UTF-16LE"));
    RunResult packed = RunCapture({"dictzip", sources + "/animals.dsl"}, {});
    ASSERT_EQ(packed.status, 0) << "dictzip: " << packed.err;

    RunResult run = RunSetup(SetupProgram(), kRussian,
                             {"/DICTIONARY=" + WindowsPath(sources + "/animals.dsl.dz"), "/HOTKEY=D"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsMadeFolder() + "\\animals.dict", 'D');
    EXPECT_EQ(FilesIn(MadeFolder()), std::vector<std::string>{"animals.dict"});
    const std::string dictionary = ReadFileBytes(MadeFolder() + "/animals.dict");
    EXPECT_TRUE(Contains(dictionary, Encode("\r\n   кот \r\n\t  домашний зверь\r\n\t    кот ловит мышь\r\n", "CP1251")))
        << dictionary;
    EXPECT_TRUE(Contains(dictionary, Encode("\r\n   мышь \r\n  маленький зверёк\r\n", "CP1251"))) << dictionary;
    // The console shows a TAB as the blanks up to the next stop.
    ExpectShortcutFinds(kRussian, "кот", "   кот\n          домашний зверь\n            кот ловит мышь\n");
}

// A source that cannot be imported: the importer's reason, status 2, and
// nothing installed.
TEST_F(Installer, FailedImportSaysWhyAndInstallsNothing)
{
    WriteFileBytes(sources + "/broken.ifo", "not a dictionary\n");
    RunResult run = RunSetup(SetupProgram(), kEnglish, {"/DICTIONARY=" + WindowsPath(sources + "/broken.ifo")});
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(Contains(run.err, "setup: the dictionary could not be imported: klavedo-import: " +
                                      WindowsPath(sources + "/broken.ifo") + ": not a StarDict .ifo"))
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(InstallFolder()));
    EXPECT_FALSE(std::filesystem::exists(ShortcutFile()));
    EXPECT_FALSE(std::filesystem::exists(MadeFolder()));
    RegValues values;
    EXPECT_FALSE(ReadKey(kUninstallKey, &values));
    EXPECT_FALSE(ReadKey(kSettingsKey, &values));
}

// This version over an older one keeps the dictionary and the key; a later
// run with /HOTKEY changes the key alone.
TEST_F(Installer, UpgradeKeepsDictionaryAndKey)
{
    const std::string own = sources + "/own.dict";
    WriteFileBytes(own, "mine\n   wombat\nA burrowing marsupial.\n");
    RunResult old = RunSetup(PreviousSetup(), kEnglish, {"/DICTIONARY=" + WindowsPath(own), "/HOTKEY=Q"});
    ASSERT_EQ(old.status, 0) << old.err;
    RegValues uninstall;
    ASSERT_TRUE(ReadKey(kUninstallKey, &uninstall));
    ASSERT_NE(uninstall["DisplayVersion"].data, kVersion);

    RunResult run = RunSetup(SetupProgram(), kEnglish, {});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsPath(own), 'Q');

    run = RunSetup(SetupProgram(), kEnglish, {"/HOTKEY=z"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsPath(own), 'Z');
}

// A dictd and a StarDict source with English forms: one dictionary, named
// after both, in which a copied inflected word finds its lemma's entry with
// each dictionary's part under its name, in the order given.
TEST_F(Installer, SeveralSourcesWithEnglishFormsMakeOneDictionary)
{
    const std::string dictd = MakeDictd("fruits", "Pomology", "apple\n a round fruit of the rose family\n");
    WriteFileBytes(sources + "/orchard.txt", "apple\tMalus domestica, grown in orchards\n");
    RunResult made = RunCapture({"/usr/lib/stardict-tools/tabfile", sources + "/orchard.txt"}, {});
    ASSERT_EQ(made.status, 0) << "tabfile: " << made.err;
    std::string ifo = ReadFileBytes(sources + "/orchard.ifo");
    ASSERT_TRUE(Contains(ifo, "bookname=orchard\n")) << ifo;
    ifo.replace(ifo.find("bookname=orchard\n"), 17, "bookname=Orchard Guide\n");
    WriteFileBytes(sources + "/orchard.ifo", ifo);

    const std::string both = WindowsPath(dictd) + "|" + WindowsPath(sources + "/orchard.ifo");
    RunResult run = RunSetup(SetupProgram(), kEnglish, {"/DICTIONARY=" + both, "/FORMS=en"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsMadeFolder() + "\\fruits+orchard.dict", 'K');
    ExpectKept(both, "en");
    EXPECT_EQ(FilesIn(MadeFolder()), std::vector<std::string>{"fruits+orchard.dict"});

    const std::string screen = ShortcutScreen(kEnglish, "apples");
    const size_t firstName = screen.find("Pomology"), first = screen.find("a round fruit of the rose family");
    const size_t secondName = screen.find("Orchard Guide"), second = screen.find("Malus domestica");
    ASSERT_NE(second, std::string::npos) << screen;
    EXPECT_LT(firstName, first) << screen;
    EXPECT_LT(first, secondName) << screen;
    EXPECT_LT(secondName, second) << screen;
}

// Under a Russian Windows, /FORMS=ru: an inflected Cyrillic word copied
// finds its lemma's entry in the dictionary imported in code page 1251.
TEST_F(Installer, RussianFormsFindTheLemmaInTheAnsiCodePage)
{
    const std::string index = MakeDictd("animals", "Animals", "кошка\n домашнее животное, ловит мышей\n");
    RunResult run = RunSetup(SetupProgram(), kRussian, {"/DICTIONARY=" + WindowsPath(index), "/FORMS=ru"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsMadeFolder() + "\\animals.dict", 'K');
    ExpectKept(WindowsPath(index), "ru");
    const std::string dictionary = ReadFileBytes(MadeFolder() + "/animals.dict");
    EXPECT_TRUE(Contains(dictionary, Encode("\r\n   кошки \r\n", "CP1251"))) << dictionary;
    ExpectShortcutFinds(kRussian, "кошки", "домашнее животное, ловит мышей");
}

// An upgrade with no options keeps the sources, the forms and the dictionary
// imported from them, without importing again; /FORMS alone imports the kept
// sources again with the forms it names.
TEST_F(Installer, UpgradeKeepsSourcesAndForms)
{
    const std::string tsv = sources + "/words.tsv";
    WriteFileBytes(tsv, "walk\tTo go on foot.\n");
    RunResult old = RunSetup(PreviousSetup(), kEnglish, {"/DICTIONARY=" + WindowsPath(tsv), "/FORMS=EN,ru"});
    ASSERT_EQ(old.status, 0) << old.err;
    const std::string made = MadeFolder() + "/words.dict";
    const std::string imported = ReadFileBytes(made);
    ASSERT_TRUE(Contains(imported, "\r\n   walked \r\n")) << imported;
    struct stat before;
    ASSERT_EQ(stat(made.c_str(), &before), 0);
    sleep(1);

    RunResult run = RunSetup(SetupProgram(), kEnglish, {});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsMadeFolder() + "\\words.dict", 'K');
    ExpectKept(WindowsPath(tsv), "en|ru");
    struct stat after;
    ASSERT_EQ(stat(made.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtime, before.st_mtime) << "imported again";
    EXPECT_EQ(ReadFileBytes(made), imported);
    ExpectShortcutFinds(kEnglish, "walked", "To go on foot.");

    run = RunSetup(SetupProgram(), kEnglish, {"/FORMS=none"});
    ASSERT_EQ(run.status, 0) << run.err;
    ExpectInstalled(kVersion, WindowsMadeFolder() + "\\words.dict", 'K');
    ExpectKept(WindowsPath(tsv), "");
    EXPECT_FALSE(Contains(ReadFileBytes(made), "walked")) << ReadFileBytes(made);
}

// Sources and forms setup cannot use: the reason, status 2, nothing installed.
TEST_F(Installer, WrongSourcesOrFormsSayWhyAndInstallNothing)
{
    const std::string tsv = WindowsPath(sources + "/words.tsv");
    WriteFileBytes(sources + "/words.tsv", "walk\tTo go on foot.\n");
    const std::string missing = WindowsPath(sources + "/missing.index");
    const struct {
        std::vector<std::string> options;
        std::string said;
    } cases[] = {
        {{"/DICTIONARY=" + tsv + "|" + missing}, "/DICTIONARY: no such file: " + missing},
        {{"/DICTIONARY=sample|" + tsv}, "/DICTIONARY: the sample stands alone"},
        {{"/DICTIONARY=" + tsv, "/FORMS=en,fr"}, "/FORMS takes en, ru and de separated by commas"},
        {{"/FORMS=" + WindowsPath(sources + "/missing.dic")}, "/FORMS: no such file: "},
    };
    for (const auto &c : cases) {
        RunResult run = RunSetup(SetupProgram(), kEnglish, c.options);
        EXPECT_EQ(run.status, 2) << c.said;
        EXPECT_TRUE(Contains(run.err, "setup: " + c.said)) << run.err;
        EXPECT_FALSE(std::filesystem::exists(InstallFolder())) << c.said;
    }
}

// klavedo-import.exe without --encoding writes the ANSI code page and says
// so; one named, UTF-8 too, still wins.
TEST_F(Installer, ImporterDefaultsToTheAnsiCodePage)
{
    const std::string importer = std::string(kWindowsDir) + "/klavedo-import.exe";
    WriteFileBytes(sources + "/words.tsv", "кот\tкошка\nStraße\tstreet\n");
    struct Case {
        const char *locale;
        std::vector<std::string> options;
        std::string body;     // the entries as written
        std::string summary;  // the end of the summary
    } cases[] = {
        {kRussian, {}, Encode("   Stra?e \nstreet\n   Кот \nкошка\n   кот \nкошка\n", "CP1251"),
         "1 characters not in cp1251 (the system's code page) replaced by '?'"},
        // Sorted as written: the lookup compares the bytes of the code page.
        {kGerman, {}, Encode("   ??? \n?????\n   Straße \nstreet\n", "CP1252"),
         "8 characters not in cp1252 (the system's code page) replaced by '?'"},
        {kRussian, {"--encoding", "utf-8"}, "   Straße \nstreet\n   Кот \nкошка\n   кот \nкошка\n",
         "3 entries written"},
        {kGerman, {"--encoding=cp1251"}, Encode("   Stra?e \nstreet\n   Кот \nкошка\n   кот \nкошка\n", "CP1251"),
         "1 characters not in cp1251 replaced by '?'"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = {importer};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(sources + "/words.tsv");
        args.push_back(sources + "/words.dict");
        RunResult run = RunWindows(c.locale, args);
        EXPECT_EQ(run.status, 0) << c.locale << ": " << run.err;
        EXPECT_EQ(ReadFileBytes(sources + "/words.dict"), "words.tsv\n" + c.body) << c.locale;
        EXPECT_NE(run.err.find(c.summary), std::string::npos) << c.locale << ": " << run.err;
    }
}

// An OUTPUT whose name is as long as a name may be leaves the temporary's
// suffix no room: the temporary gets a shorter name, the output its own.
TEST_F(Installer, ImporterWritesAnOutputOfTheLongestName)
{
    const std::string importer = std::string(kWindowsDir) + "/klavedo-import.exe";
    WriteFileBytes(sources + "/long.tsv", "apple\tfruit\n");
    const std::string output = sources + "/" + std::string(250, 'a') + ".dict";
    RunResult run = RunWindows(kEnglish, {importer, "--encoding=utf-8", sources + "/long.tsv", output});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileBytes(output), "long.tsv\n   apple \nfruit\n");
    for (const std::string &name : FilesIn(sources))
        EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
}

}  // namespace
