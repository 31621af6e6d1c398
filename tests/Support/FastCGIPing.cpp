/*
 * Asks a FastCGI server on a Unix stream socket for `path` with one GET request in the responder
 * role, sent in a single send, then reads until the peer closes the connection or the 10 s receive
 * timeout ends the wait. The reply's records are then walked in order: stdout contents are
 * gathered, and at the end-request record the CGI headers are cut off at the first blank line. Any
 * failure along the way (socket, connect, a short send, no end-request record, no blank line)
 * answers an empty string.
 */
#include "tests/Support/FastCGIPing.hpp"

#include "VessoraCore/Foundation/UniqueFd.hpp"

#include <cstdint>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace vessora {
namespace {

// FastCGI record types, as numbered by the FastCGI protocol.
enum : std::uint8_t {
    beginRequest = 1,
    endRequest = 3,
    params = 4,
    stdinRecord = 5,
    stdoutRecord = 6
};

// Appends one record: an 8-byte header (version 1, type, request id, content length high byte then
// low byte, padding length, reserved byte) followed by the content itself.
void appendRecord(std::string& out, std::uint8_t type, const std::string& content) {
    const auto length = static_cast<std::uint16_t>(content.size());
    out += '\1'; // version
    out += static_cast<char>(type);
    out.append("\0\1", 2); // request id 1
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xff);
    out.append("\0\0", 2); // no padding
    out += content;
}

// Names and values shorter than 128 bytes take one length byte each.
std::string pair(const std::string& name, const std::string& value) {
    return std::string(1, static_cast<char>(name.size())) +
           std::string(1, static_cast<char>(value.size())) + name + value;
}

} // namespace

std::string fastCGIPing(const std::filesystem::path& socket, const std::string& path) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit in sun_path together with the NUL that strcpy writes.
    if (!fd || socket.native().size() >= sizeof address.sun_path)
        return {};
    std::strcpy(address.sun_path, socket.c_str());
    // With both timeouts set, a server that accepts but never answers makes send or recv fail
    // after 10 s instead of blocking for ever.
    const timeval limit{10, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return {};

    std::string request;
    // Begin-request body: role 1 (responder) in two bytes, flags 0 so the server closes the
    // connection after replying (which ends the receive loop), then five reserved bytes.
    appendRecord(request, beginRequest, std::string("\0\1\0\0\0\0\0\0", 8)); // responder
    appendRecord(request, params,
                 pair("REQUEST_METHOD", "GET") + pair("SCRIPT_NAME", path) +
                     pair("SCRIPT_FILENAME", path));
    // An empty params record ends the params stream, and an empty stdin record ends the empty
    // request body.
    appendRecord(request, params, "");
    appendRecord(request, stdinRecord, "");
    // MSG_NOSIGNAL turns a peer that has already closed into an error return rather than SIGPIPE;
    // a partial send counts as failure.
    if (::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return {};

    std::string reply;
    char buffer[4096];
    // Stops at end of stream (0) or at an error, including the timeout (-1).
    for (ssize_t got; (got = ::recv(fd.get(), buffer, sizeof buffer, 0)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(got));

    std::string output;
    // Parses while a whole 8-byte header remains; a record whose content did not fully arrive
    // stops parsing.
    for (std::size_t at = 0; at + 8 <= reply.size();) {
        const auto type = static_cast<std::uint8_t>(reply[at + 1]);
        const std::size_t length = (static_cast<std::uint8_t>(reply[at + 4]) << 8) |
                                   static_cast<std::uint8_t>(reply[at + 5]);
        const std::size_t padding = static_cast<std::uint8_t>(reply[at + 6]);
        if (at + 8 + length > reply.size())
            break;
        if (type == stdoutRecord)
            output.append(reply, at + 8, length);
        if (type == endRequest) {
            // stdout carries a CGI response, so the body follows the first CRLF CRLF; for example
            // "Content-type: text/plain\r\n\r\npong" answers "pong".
            const auto body = output.find("\r\n\r\n");
            return body == std::string::npos ? std::string() : output.substr(body + 4);
        }
        // Skips the content and the padding the server declared.
        at += 8 + length + padding;
    }
    return {};
}

} // namespace vessora
