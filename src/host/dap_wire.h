#pragma once
// The Debug Adapter Protocol's wire: each message is a JSON body behind a header block of
// "Name: value" lines ended by an empty line, of which "Content-Length: N" (the body's bytes)
// is the one that counts. The reader takes bytes as they come and hands out whole bodies; a
// header block that is not one, or a length over the limit, is refused, and the connection
// is then dropped (nothing after such a header can be trusted to start a message).
//
// The connection is a TCP socket accepted on 127.0.0.1 only, or the program's standard input
// and output; all of it is non-blocking, so the emulation never waits on the client.
#include <cstddef>
#include <string>

constexpr size_t DAP_HEADER_MAX = 1024;         // bytes of one message's header block
constexpr size_t DAP_BODY_MAX = 4 * 1024 * 1024;

enum DapRead { DAP_NEED_MORE = 0, DAP_MESSAGE = 1, DAP_BAD = 2 };

struct DapReader {
    std::string buf;
};

// Appends received bytes.
void dap_feed(DapReader* r, const char* data, size_t n);
// The next whole body (DAP_MESSAGE), DAP_NEED_MORE, or DAP_BAD with `error` set.
int dap_next(DapReader* r, std::string* body, std::string* error);
// A body with its header, ready to send.
std::string dap_frame(const std::string& body);

struct DapConnection {
    int listen_fd = -1;
    int in_fd = -1, out_fd = -1;   // the client's (the same socket twice, or stdin/stdout)
    bool stdio = false;
    bool had_client = false;
    DapReader reader;
    std::string out;               // bytes not yet taken by the client
};

// Listens on 127.0.0.1:port (0 picks a free one, which `*bound` receives). Returns 1, or 0
// with `error` set.
int dap_listen(DapConnection* c, int port, int* bound, std::string* error);
// Serves on standard input and output.
void dap_use_stdio(DapConnection* c);
// Accepts a client when none is connected, reads what has come and sends what is waiting,
// waiting at most timeout_ms for anything to happen. Returns 0 once the client has gone (or
// a bad message made us drop it), else 1.
int dap_pump(DapConnection* c, int timeout_ms);
void dap_send(DapConnection* c, const std::string& body);
// Ends the client's connection (what waits for it is sent first, for a while); the listener
// stays for the next one.
void dap_drop(DapConnection* c);
void dap_close(DapConnection* c);
bool dap_connected(const DapConnection* c);
