/*
 * Moves length-prefixed messages between a byte stream and whole strings. Received bytes gather in
 * the connection's reader, and dap_next cuts one body at a time off its front. Outgoing bodies are
 * framed by dap_send into a queue that goes out only when dap_pump runs, so the caller has to keep
 * pumping. A connection starts with either dap_listen or dap_use_stdio. Losing the client empties
 * both buffers, so nothing of one session reaches the next.
 */
#include "host/dap_wire.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <strings.h>

void dap_feed(DapReader* r, const char* data, size_t n) { r->buf.append(data, n); }

// Takes at most one body per call, so the caller repeats it until DAP_NEED_MORE. The buffer is
// changed only when a message is complete; a partial one is parsed again from its header next
// time.
int dap_next(DapReader* r, std::string* body, std::string* error)
{
    const size_t end = r->buf.find("\r\n\r\n");
    if (end == std::string::npos) {
        if (r->buf.size() > DAP_HEADER_MAX) {
            *error = "a message header longer than " + std::to_string(DAP_HEADER_MAX) + " bytes";
            return DAP_BAD;
        }
        return DAP_NEED_MORE;
    }
    if (end > DAP_HEADER_MAX) {
        *error = "a message header longer than " + std::to_string(DAP_HEADER_MAX) + " bytes";
        return DAP_BAD;
    }
    long long length = -1;
    size_t at = 0;
    while (at < end) {
        size_t eol = r->buf.find("\r\n", at);
        if (eol == std::string::npos || eol > end) eol = end;
        const std::string line = r->buf.substr(at, eol - at);
        const size_t colon = line.find(':');
        if (colon == std::string::npos) {
            *error = "a header line without a colon";
            return DAP_BAD;
        }
        // strncasecmp compares only as many characters as precede the colon, so "Content: 5" would
        // match as a prefix; requiring the colon at 14 demands the full name. If the header is
        // repeated, the last value counts.
        if (strncasecmp(line.c_str(), "Content-Length", colon) == 0 && colon == 14) {
            size_t i = colon + 1;
            while (i < line.size() && line[i] == ' ') ++i;
            if (i == line.size()) {
                *error = "a Content-Length without a number";
                return DAP_BAD;
            }
            length = 0;
            for (; i < line.size(); ++i) {
                // The limit is tested before each multiplication, so length stays below about 42
                // million and cannot overflow, however many digits come. A value just over the
                // limit, such as 4194305, leaves the loop and is refused below.
                if (line[i] < '0' || line[i] > '9' || length > static_cast<long long>(DAP_BODY_MAX)) {
                    *error = "a Content-Length that is not a number up to " + std::to_string(DAP_BODY_MAX);
                    return DAP_BAD;
                }
                length = length * 10 + (line[i] - '0');
            }
        }
        at = eol + 2;
    }
    if (length < 0 || length > static_cast<long long>(DAP_BODY_MAX)) {
        *error = length < 0 ? "a message without a Content-Length" : "a message longer than the limit";
        return DAP_BAD;
    }
    // Skips the four bytes of the blank line. For "Content-Length: 2" and body "{}", end is 17,
    // start is 21, and 23 buffered bytes leave exactly the 2 needed.
    const size_t start = end + 4;
    if (r->buf.size() - start < static_cast<size_t>(length)) return DAP_NEED_MORE;
    body->assign(r->buf, start, static_cast<size_t>(length));
    r->buf.erase(0, start + static_cast<size_t>(length));
    return DAP_MESSAGE;
}

std::string dap_frame(const std::string& body)
{
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

namespace {

void non_blocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void drop_client(DapConnection* c)
{
    // A socket is held in both in_fd and out_fd, so one close is enough; standard input and output
    // stay open.
    if (!c->stdio && c->in_fd >= 0) close(c->in_fd);
    c->in_fd = c->out_fd = -1;
    c->reader.buf.clear();
    c->out.clear();
}

} // namespace

int dap_listen(DapConnection* c, int port, int* bound, std::string* error)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        *error = std::strerror(errno);
        return 0;
    }
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // never reachable from another machine
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        *error = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
        close(fd);
        return 0;
    }
    // Reads the address back because with port 0 the system chose the number.
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound) *bound = ntohs(a.sin_port);
    // If the client vanishes between poll and accept, a blocking listener would stall here.
    non_blocking(fd);
    c->listen_fd = fd;
    return 1;
}

void dap_use_stdio(DapConnection* c)
{
    c->stdio = true;
    c->in_fd = 0;
    c->out_fd = 1;
    c->had_client = true;
    non_blocking(0);
}

bool dap_connected(const DapConnection* c) { return c->in_fd >= 0; }

void dap_send(DapConnection* c, const std::string& body)
{
    // Without a client the body is discarded, not kept for the next one.
    if (c->out_fd < 0) return;
    c->out += dap_frame(body);
}

int dap_pump(DapConnection* c, int timeout_ms)
{
    if (c->in_fd < 0 && c->listen_fd >= 0) {
        pollfd p = {c->listen_fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) > 0) {
            const int fd = accept(c->listen_fd, nullptr, nullptr);
            if (fd >= 0) {
                non_blocking(fd);
                c->in_fd = c->out_fd = fd;
                c->had_client = true;
            }
        }
        // Waiting for the first client counts as alive; after one has been lost, the result is 0
        // until another connects.
        return c->had_client ? c->in_fd >= 0 : 1;
    }
    if (c->in_fd < 0) return 0;
    pollfd p[2] = {{c->in_fd, POLLIN, 0}, {c->out_fd, static_cast<short>(c->out.empty() ? 0 : POLLOUT), 0}};
    const int nfds = c->in_fd == c->out_fd ? 1 : 2;
    if (nfds == 1 && !c->out.empty()) p[0].events |= POLLOUT;
    // A timeout or a signal falls through to the read, which returns at once with EAGAIN when
    // nothing has come.
    if (poll(p, static_cast<nfds_t>(nfds), timeout_ms) < 0 && errno != EINTR) return 1;
    char buf[65536];
    // Bounds one call to 64 reads of 64 KiB, 4 MiB in all, so a steady sender cannot hold the
    // caller here.
    for (int rounds = 0; rounds < 64; ++rounds) {
        const ssize_t n = read(c->in_fd, buf, sizeof buf);
        if (n > 0) {
            dap_feed(&c->reader, buf, static_cast<size_t>(n));
            // More than a whole message's worth waiting unread: the client floods the port.
            if (c->reader.buf.size() > DAP_BODY_MAX + DAP_HEADER_MAX + sizeof buf) break;
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            drop_client(c);
            return 0;
        }
        break;
    }
    while (!c->out.empty()) {
        const ssize_t n = write(c->out_fd, c->out.data(), c->out.size());
        if (n > 0) {
            // A write may take only part of the queue; the rest stays in order for the next round
            // or the next pump.
            c->out.erase(0, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        drop_client(c);
        return 0;
    }
    return 1;
}

// Waits about a second at most, in 100 pumps of up to 10 ms. The out_fd test ends the loop if a
// pump loses the client, and keeps dap_pump from accepting a new one here.
void dap_drop(DapConnection* c)
{
    // What is still waiting goes out first, for a while.
    for (int i = 0; i < 100 && !c->out.empty() && c->out_fd >= 0; ++i) dap_pump(c, 10);
    drop_client(c);
}

void dap_close(DapConnection* c)
{
    dap_drop(c);
    if (c->listen_fd >= 0) close(c->listen_fd);
    c->listen_fd = -1;
}
