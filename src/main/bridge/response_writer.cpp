/*
 * Builds a complete HTTP/1.1 response as one string and sends it over the socket.
 * format_bridge_response takes the status text from reason_phrase and the variable parts from the
 * BridgeResponse, and write_bridge_response passes the result to send_all in a single call.
 */
#include "main/bridge/response_writer.h"

#include "base/system.h"

namespace hollet::bridge {

std::string_view reason_phrase(std::uint16_t status) {
  switch (status) {
    case 200:
      return "OK";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 422:
      return "Unprocessable Content";
    case 426:
      return "Upgrade Required";
    case 429:
      return "Too Many Requests";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

std::string format_bridge_response(const BridgeResponse& response) {
  std::string out;
  out.reserve(512 + response.body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(response.status);
  out += ' ';
  out += reason_phrase(response.status);
  out += "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: ";
  // The length counts the body's bytes, not its characters, and must match what is appended at the
  // end, or the client would wait for more or cut the body short.
  out += std::to_string(response.body.size());
  out += "\r\nCache-Control: no-store\r\nConnection: close\r\n";
  if (response.origin) {
    out += "Access-Control-Allow-Origin: ";
    out += *response.origin;
    out +=
        "\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
        "Access-Control-Allow-Headers: Content-Type, X-VELMORA-Hollet-Key\r\n"
        "Access-Control-Allow-Private-Network: true\r\n"
        "Access-Control-Max-Age: 600\r\n"
        "Vary: Origin\r\n";
  }
  // This empty line ends the headers and is needed with or without the CORS block.
  out += "\r\n";
  out += response.body;
  return out;
}

void write_bridge_response(int socket_fd, const BridgeResponse& response) {
  const std::string text = format_bridge_response(response);
  (void)base::send_all(socket_fd, text);  // a peer that left has nobody to tell
}

}  // namespace hollet::bridge
