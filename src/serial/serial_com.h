#pragma once
// The host serial port behind the serial card, from a "com:" description:
//   com:<baud>,<data bits>,<parity>,<stop bits>,<device>     e.g. com:115200,8,N,1,/dev/ttyUSB0
// The rate is one of 110, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200; data
// bits 5-8; parity N, E or O (either case); stop bits 1 or 2. The device is a path ("/dev/pts/3"),
// a Windows name COMn (the n-th serial port, /dev/ttyS<n-1>) or a name under /dev ("ttyUSB0").
// Bytes read from the device wait in a queue of SERIAL_COM_QUEUE bytes until the ACIA takes them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "serial/acia6551.h"
#include "serial/serial_host.h"

constexpr size_t SERIAL_COM_QUEUE = 4096;

struct SerialComSettings {
    int baud;
    int bits;
    char parity;     // 'N', 'E' or 'O'
    int stop;
    std::string path;   // the device's path on this host
};

// Reads a "com:" description; 0 with `error` saying what is wrong.
int com_parse(const char* text, SerialComSettings* out, std::string* error);

struct SerialCom {
    int fd;
    uint8_t queue[SERIAL_COM_QUEUE];
    size_t head, count;
    const SerialHostOps* host;
};

// Opens the device with the settings; 1 with `be` filled, or 0 with `error` set (nothing open).
int com_install(SerialCom* com, const SerialHostOps* host, const SerialComSettings& s, AciaBackend* be,
                std::string* error);
// Reads what the device has into the free space of the queue.
void com_service(SerialCom* com);
void com_close(SerialCom* com);
