// toolinfo.h --- what both tools say of themselves: --help, --version, how to bind an image
#ifndef CLI_TOOLINFO_H
#define CLI_TOOLINFO_H

// When the only argument is --help or -h (the usage and a line on the manual
// page and the drive bindings) or --version (the name and version), prints
// that on standard output and ends the program with status 0.  RT-11 names
// hold no "-", so these arguments name no file.  tool is the command's name,
// usage the usage text, binding the line on drives.
void answer_options(int argc, char** argv, const char* tool, const char* usage, const char* binding);

// When spec is no RT-11 file specification the volume can answer, but names
// a host file (an image given as if it were a file of the volume), says on
// standard error how to bind it: VOL_D=spec and then the command, with what
// follows it (e.g. " '*.*'").
void hint_binding(const char* spec, const char* tool, const char* then);

#endif
