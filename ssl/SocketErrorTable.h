#pragma once
// The English texts of the Windows Sockets error numbers that the link reports
// (platform/Socket.h maps the system's errors onto them), for the log.

struct SocketErrorText {
    int code;
    char text[128];
};

// Row 0 is the answer for a code the table does not hold; rows 1 to 50 hold the
// codes 10004 to 11004 in ascending order.
constexpr int kSocketErrorRows = 51;
extern const SocketErrorText SocketErrorTable[kSocketErrorRows];

// The text of code, or "Unknow Error" for any code not in the table (the socket's
// own codes 20000 to 20003 included).
const char* GetSocketErrorText(int code);
