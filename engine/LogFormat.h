#pragma once
// The text of one log record: the format is the program's own, the arguments may
// come from outside (a certificate's name, a file name, text from the hub).
#include <cstdarg>
#include <string>

// Formats as vsnprintf does, except that the text of every argument has its
// control characters escaped (platform::EscapeControls) while the format's own
// text stays as written. So a line break the program puts in its format is one,
// and nothing an argument holds can end the record or start another. "%n" writes
// nothing and takes its argument; an unknown conversion is copied as it stands.
std::string FormatLogText(const char* fmt, va_list args);
