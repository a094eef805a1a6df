// Windows programs under Wine for the tests: one private prefix whose server
// and background services stay up for the whole test run.
#ifndef KLAVEDO_TEST_WINE_H
#define KLAVEDO_TEST_WINE_H

#include <string>
#include <vector>

// Creates a private prefix, points this process's environment at it and the
// current X server, and starts its server and a keeper program from
// helperDir. False when Wine could not be brought up.
// With pristine, the new prefix is a copy of that one (a prefix no program
// has changed yet): a few seconds instead of a new prefix's half minute.
bool StartWine(const std::string &helperDir, const std::string &pristine = "");
// The current prefix's folder.
std::string WinePrefix();
// Stops Wine and moves the prefix to keptAs, where StartWine can copy it;
// the rest goes as with StopWine.
bool StopWineKeepingPrefix(const std::string &keptAs);
// Starts the prefix's server and services again, in a locale: the desktop
// converts the clipboard's text to CF_TEXT in that locale's code page, as a
// Windows installed in that language does. False when Wine did not come up.
bool RestartWine(const std::string &locale);
// Kills everything that runs in the prefix and removes it.
void StopWine();

// The command that runs a Windows program.
std::vector<std::string> WineCommand(const std::string &exe);

// Another program opens the clipboard and keeps it open; waits until it does.
bool HoldClipboard();
void ReleaseClipboard();

#endif
