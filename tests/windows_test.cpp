// The Windows program as a Windows user meets it, under Wine: entries on its
// console (a tmux pane, read back as characters), dictionaries in folders
// whose names the ANSI code page cannot show, copied text outside that code
// page, and the window that a desktop shortcut opens for it.
//
// Wine takes its ANSI code page from the locale: generated into a private
// LOCPATH, ru_RU.UTF-8 gives 1251 (console 866), de_DE.UTF-8 gives 1252
// (console 850), ja_JP.UTF-8 gives 932 (two-byte characters); C.UTF-8 gives
// 1252. Being UTF-8 locales, they also give Wine the command line and the
// terminal in UTF-8.
#include "support/expected.h"
#include "support/process.h"
#include "support/tmux_console.h"
#include "support/wine.h"
#include "support/x11_clipboard.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <iconv.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kWindowsExe[] = KLAVEDO_WINDOWS_EXE;
const char kLoader[] = "/usr/lib/wine/wine64";

const char kRussian[] = "ru_RU.UTF-8";
const char kGerman[] = "de_DE.UTF-8";
const char kJapanese[] = "ja_JP.UTF-8";
const char kEnglish[] = "C.UTF-8";

const char kPrompt[] = "Press any key to close this window.";

// Waits for the program and for Wine's console to start on a busy machine.
const int kStartMs = 60000;
// How long a program that is to wait for a key is watched not ending.
const int kStillWaitingMs = 1500;

std::string dir;       // the fixtures
std::string scratch;   // locales and the terminal's files

// UTF-8 text in another character set, as a dictionary stores it.
std::string Encode(const std::string &utf8, const char *charset)
{
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == (iconv_t)-1)
        return "(no " + std::string(charset) + ")";
    std::string in = utf8;
    std::string out(in.size() * 4 + 16, '\0');
    char *from = &in[0];
    char *to = &out[0];
    size_t fromLeft = in.size(), toLeft = out.size();
    if (iconv(cd, &from, &fromLeft, &to, &toLeft) == (size_t)-1)
        out = "(not in " + std::string(charset) + ")";
    else
        out.resize(out.size() - toLeft);
    iconv_close(cd);
    return out;
}

std::string Decode(const std::string &bytes, const char *charset)
{
    iconv_t cd = iconv_open("UTF-8", charset);
    std::string in = bytes;
    std::string out(in.size() * 4 + 16, '\0');
    char *from = &in[0];
    char *to = &out[0];
    size_t fromLeft = in.size(), toLeft = out.size();
    iconv(cd, &from, &fromLeft, &to, &toLeft);
    out.resize(out.size() - toLeft);
    iconv_close(cd);
    return out;
}

// A Cyrillic dictionary in code page 1251.
std::string RussianDictionary()
{
    return Encode("словарь\n   Кот  n.\nКот: кошка\n   Мышь\nмаленький зверёк\n", "CP1251");
}
const char kCatEntry[] = "\n   Кот  n.\nКот: кошка\n   ";

// Every character that code page 1252 puts in bytes 0x80 to 0x9F, which a
// console with an OEM code page shows as others or not at all.
const char kEuroLine[] = "Preis: 5 € — billig, „gut“ ‚so‘ “auch” ‘so’ … • – ™ † ‡ ‰ ‹ › ƒ ˆ ˜ Š š Œ œ Ž ž Ÿ";
const char kLatin1Line[] = "Café, Größe, Ærø, ½ ¿Qué?";
std::string GermanDictionary()
{
    return Encode(std::string("Wörterbuch\n   euro  n.\n") + kEuroLine + "\n" + kLatin1Line + "\n   next\n",
                  "CP1252");
}

// Code page 932 (Shift JIS): a body of two-byte characters of which one
// stands across the end of the first 32 KiB read: its lead byte the block's
// last byte, its trail byte the next block's first.
const char kKanji[] = "辞書";
std::string KanjiBody()
{
    std::string body;
    for (int k = 0; k < 20; k++)
        body += kKanji;
    return body;
}
std::string JapaneseDictionary()
{
    const std::string head = "\n   kanji\n";
    std::string bytes = "Japanese dictionary\n";
    // The body starts 20 two-byte characters before the block's end, less one byte.
    const size_t bodyStart = 32768 - 2 * 10 - 1;
    while (bytes.size() + 64 < bodyStart - head.size())
        bytes += "filler line\n";
    bytes.resize(bodyStart - head.size(), 'x');
    return bytes + head + Encode(KanjiBody(), "CP932") + "\n   next\n";
}

// Cyrillic and CJK folder names, and the full-width look-alike of words.txt.
const char kCyrillicFolder[] = "Словарь";
const char kCjkFolder[] = "辞書";
const char kLookAlike[] = "ｗｏｒｄｓ.txt";

// Every character of code page 1252 from 0x80 up (five bytes have none), as
// UTF-8, and the bytes that are their code page 1252 form.
std::string Cp1252Bytes()
{
    std::string bytes;
    for (int c = 0x80; c <= 0xFF; c++)
        if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D)
            bytes += (char)c;
    return bytes;
}

// Every letter of code page 1251, Ё and № among them.
std::string Cp1251Letters()
{
    std::string bytes = "\xa8\xb8\xb9";
    for (int c = 0xC0; c <= 0xFF; c++)
        bytes += (char)c;
    return bytes;
}

std::vector<std::string> Klavedo(const std::string &locale, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = {"/usr/bin/env", "LC_ALL=" + locale};
    for (const std::string &part : WineCommand(kWindowsExe))
        argv.push_back(part);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

RunResult RunKlavedo(const std::string &locale, const std::vector<std::string> &args)
{
    return RunCapture(Klavedo(locale, args), {}, 60000);
}

// The clipboard's CF_TEXT: the system's own conversion of its text, made by
// the prefix's desktop in the code page of the desktop's locale.
std::string SystemAnsiText(const std::string &locale)
{
    std::string probe = std::filesystem::path(kWindowsExe).parent_path().string() + "/windows_probe.exe";
    RunResult run = RunCapture({"/usr/bin/env", "LC_ALL=" + locale, kLoader, probe, "clipboard"}, {}, 60000);
    EXPECT_EQ(run.status, 0);
    return run.out;
}

std::string CodePage(const std::string &locale)
{
    std::string probe = std::filesystem::path(kWindowsExe).parent_path().string() + "/windows_probe.exe";
    return RunCapture({"/usr/bin/env", "LC_ALL=" + locale, kLoader, probe, "code-page"}, {}, 60000).out;
}

// A path as Windows writes it, for cmd.
std::string WindowsPath(const std::string &path)
{
    std::string out = "Z:" + path;
    for (char &c : out)
        if (c == '/')
            c = '\\';
    return out;
}

class WindowsUserEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(kWindowsExe[0]) << "built without KLAVEDO_WINDOWS_EXE";
        ASSERT_TRUE(StartXServer()) << "Xvfb could not be started";
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("TMUX");
        scratch = MakeTempDir();
        dir = MakeTempDir();
        ASSERT_FALSE(scratch.empty() || dir.empty());

        // The locales, generated where only this test's programs look.
        const std::string locales = scratch + "/locales";
        std::filesystem::create_directory(locales);
        for (const char *name : {kRussian, kGerman, kJapanese}) {
            std::string source(name);
            source = source.substr(0, source.find('.'));
            RunResult made = RunCapture({"localedef", "-i", source, "-f", "UTF-8", locales + "/" + name}, {}, 120000);
            ASSERT_TRUE(std::filesystem::exists(locales + "/" + name + "/LC_CTYPE"))
                << "localedef " << name << ": " << made.err;
        }
        setenv("LOCPATH", locales.c_str(), 1);

        WriteFileBytes(dir + "/dict.txt", kDictionary);
        WriteFileBytes(dir + "/words.txt", kDictionary);
        WriteFileBytes(dir + "/ru.dict", RussianDictionary());
        WriteFileBytes(dir + "/de.dict", GermanDictionary());
        WriteFileBytes(dir + "/ja.dict", JapaneseDictionary());
        WriteFileBytes(dir + "/cafe.dict", "cafe\n   caf\xe9\ncoffee\n   next\n");
        // A '?' head line: found by a query that a search for '?' would make.
        WriteFileBytes(dir + "/acorn.dict", "nuts\n   acorn  n.\nThe nut of an oak.\n   ???\nquestion marks\n");
        WriteFileBytes(dir + "/title-only.dict", "no entries\n");
        WriteFileBytes(dir + "/cafe-plain.dict", "plain\n   cafe\nno accent\n");
        for (const char *folder : {kCyrillicFolder, kCjkFolder}) {
            std::filesystem::create_directory(dir + "/" + folder);
            WriteFileBytes(dir + "/" + folder + "/dict.txt", kDictionary);
        }

        ASSERT_TRUE(StartWine(std::filesystem::path(kWindowsExe).parent_path().string()))
            << "Wine could not be started";
        ASSERT_EQ(CodePage(kRussian), "1251");
        ASSERT_EQ(CodePage(kGerman), "1252");
        ASSERT_EQ(CodePage(kJapanese), "932");
        ASSERT_EQ(CodePage(kEnglish), "1252");
    }
    void TearDown() override
    {
        StopWine();
        StopXServer();
        if (!dir.empty())
            std::filesystem::remove_all(dir);
        if (!scratch.empty())
            std::filesystem::remove_all(scratch);
    }
};

const ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new WindowsUserEnvironment);

// The program in a tmux pane: its console is the pane, its own.
class Console : public ::testing::Test {
protected:
    void SetUp() override { terminal = MakeTerminal(scratch); }
    void TearDown() override { StopTerminal(terminal); }

    // Runs the program on the console; it writes what its outcome wants.
    void Start(const std::string &locale, const std::vector<std::string> &args)
    {
        ASSERT_TRUE(StartTerminal(terminal, Klavedo(locale, args))) << "tmux did not start";
    }
    std::string Screen() { return TerminalScreen(terminal); }
    bool WaitForText(const std::string &text) { return WaitForScreenText(terminal, text, kStartMs); }
    // Waits for the prompt, makes sure the program waits for a key, then
    // presses one; the program's status.
    int EndsAfterAKey()
    {
        EXPECT_TRUE(WaitForText(kPrompt)) << Screen();
        usleep(kStillWaitingMs * 1000);
        EXPECT_TRUE(CommandRunning(terminal)) << "ended without a key:\n" << Screen();
        EXPECT_TRUE(SendKey(terminal, "x"));
        return WaitForCommandEnd(terminal, kStartMs);
    }
    // The program ends by itself, without the prompt; its status.
    int EndsWithoutAKey()
    {
        int status = WaitForCommandEnd(terminal, kStartMs);
        EXPECT_EQ(Screen().find(kPrompt), std::string::npos) << Screen();
        return status;
    }

    Terminal terminal;
};

TEST_F(Console, CyrillicEntryShowsInCyrillic)
{
    ASSERT_TRUE(OwnClipboard("Кот"));
    Start(kRussian, {dir + "/ru.dict"});
    ASSERT_TRUE(WaitForText(kPrompt)) << Screen();
    // The entry's trailing three spaces are a line of their own, and the
    // pane keeps no trailing spaces.
    EXPECT_NE(Screen().find("\n   Кот  n.\nКот: кошка\n\nPress any key"), std::string::npos)
        << Screen();
    EXPECT_EQ(EndsAfterAKey(), 0) << Screen();
}

TEST_F(Console, Cp1252PunctuationAndLatin1ShowAsThemselves)
{
    ASSERT_TRUE(OwnClipboard("euro"));
    Start(kGerman, {dir + "/de.dict"});
    ASSERT_TRUE(WaitForText(kPrompt)) << Screen();
    const std::string screen = Screen();
    EXPECT_NE(screen.find(std::string("\n   EURO  n.\n") + kEuroLine + "\n" + kLatin1Line + "\n"), std::string::npos)
        << screen;
    EXPECT_EQ(EndsAfterAKey(), 0) << Screen();
}

TEST_F(Console, TwoByteCharacterAcrossTwoReadsShowsWhole)
{
    ASSERT_TRUE(OwnClipboard("kanji"));
    Start(kJapanese, {dir + "/ja.dict"});
    ASSERT_TRUE(WaitForText(kPrompt)) << Screen();
    EXPECT_NE(Screen().find("\n   KANJI\n" + KanjiBody() + "\n"), std::string::npos) << Screen();
    EXPECT_EQ(EndsAfterAKey(), 0) << Screen();
}

// Redirected, the output is the bytes as before, and nobody is waiting to read
// it on the console.
TEST_F(Console, RedirectedOutputKeepsTheBytesAndDoesNotWait)
{
    ASSERT_TRUE(OwnClipboard("euro"));
    const std::string out = scratch + "/redirected";
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" >\"$0\"", out};
    for (const std::string &part : Klavedo(kGerman, {dir + "/de.dict"}))
        command.push_back(part);
    ASSERT_TRUE(StartTerminal(terminal, command));
    EXPECT_EQ(EndsWithoutAKey(), 0) << Screen();
    const std::string entry = Encode(std::string("\n   EURO  n.\n") + kEuroLine + "\n" + kLatin1Line + "\n   ", "CP1252");
    EXPECT_TRUE(ReadFileBytes(out) == WithCrLf(entry)) << ReadFileBytes(out);
    unlink(out.c_str());
}

TEST_F(Console, CyrillicRedirectedKeepsItsBytes)
{
    ASSERT_TRUE(OwnClipboard("Кот"));
    const std::string out = scratch + "/redirected";
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" >\"$0\"", out};
    for (const std::string &part : Klavedo(kRussian, {dir + "/ru.dict"}))
        command.push_back(part);
    ASSERT_TRUE(StartTerminal(terminal, command));
    EXPECT_EQ(EndsWithoutAKey(), 0) << Screen();
    EXPECT_TRUE(ReadFileBytes(out) == WithCrLf(Encode(kCatEntry, "CP1251"))) << ReadFileBytes(out);
    unlink(out.c_str());
}

TEST_F(Console, InputRedirectedDoesNotWait)
{
    ASSERT_TRUE(OwnClipboard("apple"));
    std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" </dev/null", "sh"};
    for (const std::string &part : Klavedo(kEnglish, {dir + "/dict.txt"}))
        command.push_back(part);
    ASSERT_TRUE(StartTerminal(terminal, command));
    EXPECT_EQ(EndsWithoutAKey(), 0) << Screen();
    EXPECT_NE(Screen().find("\n   APPLE  n.\nA round fruit.\n"), std::string::npos) << Screen();
}

// A command prompt shares the console and keeps it open.
TEST_F(Console, StartedFromACommandPromptDoesNotWait)
{
    ASSERT_TRUE(OwnClipboard("apple"));
    ASSERT_TRUE(StartTerminal(terminal, {"/usr/bin/env", "LC_ALL=" + std::string(kEnglish), kLoader, "cmd", "/c",
                               WindowsPath(kWindowsExe), dir + "/dict.txt"}));
    EXPECT_EQ(EndsWithoutAKey(), 0) << Screen();
    EXPECT_NE(Screen().find("\n   APPLE  n.\nA round fruit.\n"), std::string::npos) << Screen();
}

TEST_F(Console, HeldClipboardDiagnosticWaits)
{
    ASSERT_TRUE(OwnClipboard("apple"));
    ASSERT_TRUE(HoldClipboard());
    Start(kEnglish, {dir + "/dict.txt"});
    EXPECT_EQ(EndsAfterAKey(), 3) << Screen();
    ReleaseClipboard();
    const std::string screen = Screen();
    EXPECT_NE(screen.find("Assertion failed: fOpen, file klavedo, line 46\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Abnormal program termination\n"), std::string::npos) << screen;
}

TEST_F(Console, NothingWrittenDoesNotWait)
{
    // A clipboard that holds no text ends the run silently.
    ASSERT_TRUE(OwnClipboard("", "application/octet-stream"));
    Start(kEnglish, {dir + "/dict.txt"});
    EXPECT_EQ(EndsWithoutAKey(), 1) << Screen();
}

TEST_F(Console, MissingLookAlikeNamedAsTyped)
{
    ASSERT_TRUE(OwnClipboard("apple"));
    Start(kEnglish, {dir + "/" + kLookAlike});
    ASSERT_TRUE(WaitForText(kPrompt)) << Screen();
    EXPECT_NE(Screen().find("Cannot open file " + dir + "/" + kLookAlike + "\n"), std::string::npos)
        << Screen();
    EXPECT_EQ(EndsAfterAKey(), 2) << Screen();
}

// Dictionaries in folders whose names code page 1252 cannot show.
TEST(Paths, CyrillicFolderOpens)
{
    ASSERT_TRUE(OwnClipboard("apple"));
    RunResult run = RunKlavedo(kEnglish, {dir + "/" + kCyrillicFolder + "/dict.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, WithCrLf(kAppleEntry));
}

TEST(Paths, CjkFolderOpens)
{
    ASSERT_TRUE(OwnClipboard("apple"));
    RunResult run = RunKlavedo(kEnglish, {dir + "/" + kCjkFolder + "/dict.txt"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, WithCrLf(kAppleEntry));
}

// Best fit would make the full-width name words.txt, which exists.
TEST(Paths, FullWidthLookAlikeDoesNotOpenTheOriginal)
{
    ASSERT_TRUE(OwnClipboard("apple"));
    RunResult run = RunKlavedo(kEnglish, {dir + "/" + kLookAlike});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "Cannot open file " + dir + "/" + std::string(5, '?') + ".txt\r\n");
}

// To a pipe, the path in the ANSI code page: '?' for what it cannot show,
// the code page's bytes for what it can.
TEST(Paths, MessagesNameThePathInTheAnsiCodePage)
{
    ASSERT_TRUE(OwnClipboard("cherry"));
    const std::string folder = dir + "/" + kCyrillicFolder;
    RunResult english = RunKlavedo(kEnglish, {folder + "/dict.txt"});
    EXPECT_EQ(english.status, 0);
    EXPECT_EQ(english.out, WithCrLf(NotFound("cherry", dir + "/" + std::string(7, '?') + "/dict.txt")));
    RunResult russian = RunKlavedo(kRussian, {folder + "/missing.txt"});
    EXPECT_EQ(russian.status, 2);
    EXPECT_EQ(russian.out, "Cannot open file " + dir + "/" + Encode(kCyrillicFolder, "CP1251") + "/missing.txt\r\n");
}

// Copied text that the ANSI code page cannot hold matches nothing real.
TEST(CopiedText, AlphaIsNotFoundNeverTheAcorn)
{
    ASSERT_TRUE(OwnClipboard("α"));
    RunResult run = RunKlavedo(kEnglish, {dir + "/acorn.dict"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, WithCrLf(NotFound("?", dir + "/acorn.dict")));
}

TEST(CopiedText, CyrillicUnderCp1252IsNotFound)
{
    ASSERT_TRUE(OwnClipboard("Кот"));
    RunResult run = RunKlavedo(kEnglish, {dir + "/acorn.dict"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, WithCrLf(NotFound("???", dir + "/acorn.dict")));
}

TEST(CopiedText, UnshowableTextStillNeedsTheDictionary)
{
    ASSERT_TRUE(OwnClipboard("α"));
    RunResult run = RunKlavedo(kEnglish, {dir + "/missing.dict"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "Cannot open file " + dir + "/missing.dict\r\n");
}

TEST(CopiedText, DecomposedCafeFindsCafe)
{
    ASSERT_TRUE(OwnClipboard("cafe\xcc\x81"));
    RunResult run = RunKlavedo(kEnglish, {dir + "/cafe.dict"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, WithCrLf("\n   CAF\xe9\ncoffee\n   "));
}

TEST(CopiedText, CyrillicUnderCp1251IsFound)
{
    ASSERT_TRUE(OwnClipboard("Кот"));
    RunResult run = RunKlavedo(kRussian, {dir + "/ru.dict"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == WithCrLf(Encode(kCatEntry, "CP1251"))) << run.out;
}

// Text the code page holds is searched for as the bytes the system's own
// conversion (CF_TEXT) gives, as before.
struct SameBytesCase {
    const char *name;
    const char *locale;
    std::string text;   // UTF-8, on the X clipboard
    std::string bytes;  // in the ANSI code page
};

class SameBytesAsBefore : public ::testing::TestWithParam<SameBytesCase> {};

void ExpectSameBytes(const SameBytesCase &c)
{
    ASSERT_TRUE(OwnClipboard(c.text));
    const std::string before = SystemAnsiText(c.locale);
    EXPECT_TRUE(before == c.bytes) << "CF_TEXT: " << before;
    RunResult run = RunKlavedo(c.locale, {dir + "/title-only.dict"});
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == WithCrLf(NotFound(c.bytes, dir + "/title-only.dict"))) << run.out;
}

TEST_P(SameBytesAsBefore, AsCfTextGivesThem)
{
    ExpectSameBytes(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    CopiedText, SameBytesAsBefore,
    ::testing::Values(SameBytesCase{"Ascii", kEnglish, "apple pie, 2 x 3 = 6!", "apple pie, 2 x 3 = 6!"},
                      SameBytesCase{"Cp1252", kEnglish, Decode(Cp1252Bytes(), "CP1252"), Cp1252Bytes()},
                      SameBytesCase{"Latin1German", kGerman, "Größe Ærø café", "Gr\xf6\xdf" "e \xc6r\xf8 caf\xe9"}),
    [](const ::testing::TestParamInfo<SameBytesCase> &info) { return std::string(info.param.name); });

// A Russian Windows: the prefix's desktop, which converts the clipboard's text
// to CF_TEXT, runs in the Russian locale too (under Wine it otherwise keeps
// the locale of the tests, whose code page is 1252).
class RussianDesktop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(RestartWine(kRussian)) << "Wine did not restart"; }
    static void TearDownTestSuite() { ASSERT_TRUE(RestartWine("C")) << "Wine did not restart"; }
};

TEST_F(RussianDesktop, CyrillicTextGivesTheBytesCfTextGives)
{
    ExpectSameBytes({"Cyrillic", kRussian, Decode(Cp1251Letters(), "CP1251"), Cp1251Letters()});
}

// Best fit made this "cafe", which a Russian dictionary may well hold.
TEST_F(RussianDesktop, AccentOutsideCp1251IsNotFound)
{
    ASSERT_TRUE(OwnClipboard("café"));
    RunResult run = RunKlavedo(kRussian, {dir + "/cafe-plain.dict"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, WithCrLf(NotFound("caf?", dir + "/cafe-plain.dict")));
}

}  // namespace
