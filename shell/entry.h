// The program's entry: rebuilds the one command-line string the readers expect,
// hands it to them in order and drives the Game phases.
#pragma once
#include <string>

// Arguments from argv[1] on, joined by single blanks; an argument holding a blank,
// and the one after +password, +gamename or +name, is wrapped in double quotes (a
// double quote inside a wrapped argument becomes a single quote).
std::string BuildCommandLine(int argc, const char* const* argv);

// Hands the command line to its readers in their order (Config, after which
// Config.ini is read, the trace log, the front end, the profile, the multiplayer
// layer), then takes the relaunch password out of the environment.
void RunCommandLineReaders(const char* command_line);

// What the program does before its phases: the process set-up, the profile's
// settings and the command-line readers.
void StartProgram(int argc, char** argv);
// The Game phases from Enter to Exit; true for a clean stop (a quit, not a failure).
bool RunGamePhases();

// Runs the program; returns the process exit status.
int RunProgram(int argc, char** argv);
