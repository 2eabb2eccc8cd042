// A browser-compatible parse of absolute http(s) addresses, enough to decide exactly which host,
// scheme and path a browser would see: tabs and newlines dropped, surrounding controls and spaces
// trimmed, any run of slashes or backslashes before the authority, the last "@" ending user
// information, percent-decoded and lower-cased hosts, IPv4 hosts in decimal, octal or hex parts,
// ports range-checked with the default dropped, dot segments (also "%2e") resolved.
// Hosts that are not ASCII after percent-decoding would need IDNA mapping; they are refused,
// as are IPv6 literals: neither can name an accepted simulator host.
#include "main/bridge/validation/simulator_url.h"

#include <algorithm>
#include <array>
#include <vector>

namespace hollet::bridge {
namespace {

// The trailing slash is part of the rule: "/simulators" alone does not match. The planner path is
// compared whole, so "/build-planner/x" does not match either.
constexpr std::string_view kSimulatorPathPrefix = "/simulators/";
constexpr std::string_view kBuildPlannerPath = "/build-planner";
constexpr std::array<std::string_view, 2> kLoopbackHosts = {"localhost", "127.0.0.1"};
constexpr std::uint32_t kMaxPort = 65535;

bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Returns -1 for a character that is no hex digit; callers must test the sign before using the
// value.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  const char l = ascii_lower(c);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// The sets below build on this one. None of them contains '%', so an escape already in the input
// stays as it is: "%20" does not become "%2520". Bytes above 0x7E are included, which encodes
// UTF-8 text byte by byte.
bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
bool in_special_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
}
bool in_path_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
         c == '{' || c == '}';
}
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || c == '[' || c == '\\' ||
         c == ']' || c == '^' || c == '|';
}

// Appends to out and keeps what is there, which lets parse_path feed it one character at a time.
void percent_encode_into(std::string& out, std::string_view text, bool (*in_set)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_set(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or malformed escape is kept as plain text. Decoding is a single pass: "%2541"
    // becomes "%41", and parse_host then refuses the '%' that is left.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Applied after decoding, so a delimiter hidden in an escape, such as "%2F" for '/', is refused in
// a host as well.
bool is_forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  constexpr std::string_view kForbidden = "#%/:<>?@[\\]^|";
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// Returns at least one part even for empty text, so callers may use back() unchecked. A trailing
// dot yields an empty last part: "1.2." gives "1", "2" and "". The parts are views into the
// argument.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// One IPv4 part: decimal, "0x" hex or "0" octal; saturates far above any legal value.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x7f" and "0177" both give 127, while "08" is refused because 8 is no octal digit. A lone "0"
  // is too short for either prefix and stays decimal; "0x" with no digits after it gives 0.
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == '0') {
    part.remove_prefix(1);
    radix = 8;
  }
  // The cap leaves room for the next step, as 2^40 * 16 + 15 fits in 64 bits. It is also above
  // 2^32, so a capped part still fails the range checks in parse_ipv4.
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (const char c : part) {
    const int digit = hex_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix || (radix == 10 && !is_ascii_digit(c))) {
      return std::nullopt;
    }
    value = value * radix + static_cast<unsigned>(digit);
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

// Decides whether the host must be an IPv4 address. All-digit endings count even when they are bad
// octal: "example.09" answers true, so parse_ipv4 refuses it instead of letting it through as a
// name.
bool ends_in_a_number(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_ascii_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view host) {
  auto parts = split_dots(host);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::size_t n = numbers.size();
  // The last part fills all the bytes the earlier parts leave open. With two parts its limit is
  // 2^24, with four it is 2^8.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) address += numbers[i] << (8 * (3 - i));
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    if (!text.empty()) text.push_back('.');
    text += std::to_string((address >> shift) & 0xFF);
  }
  return text;
}

std::optional<std::string> parse_host(std::string_view input) {
  if (input.empty() || input.front() == '[') return std::nullopt;
  // Decoding comes first so that the checks, the lower-casing and the IPv4 test see the real
  // characters: "%4Cocalhost" ends up as "localhost". Comparing hosts byte by byte later depends
  // on this normal form.
  std::string domain = percent_decode(input);
  for (char& c : domain) {
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return std::nullopt;
    c = ascii_lower(c);
  }
  if (ends_in_a_number(domain)) return parse_ipv4(domain);
  return domain;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  // By length, the spellings of ".." are two bytes plain, four with one dot escaped (".%2e" or
  // "%2e.") and six with both escaped.
  if (s.size() == 4)
    return (s.starts_with('.') && is_single_dot(s.substr(1))) || (s.ends_with('.') && is_single_dot(s.substr(0, 3)));
  if (s.size() == 6) return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
  return false;
}

std::string parse_path(std::string_view input) {
  if (!input.empty() && (input.front() == '/' || input.front() == '\\')) input.remove_prefix(1);
  std::vector<std::string> segments;
  std::string buffer;
  // When a dot segment ends the path, an empty segment is added to keep the trailing slash:
  // "/a/b/.." gives "/a/", whereas "/a/../b" gives "/b". A ".." with nothing left to remove stays
  // at the root.
  auto finish_segment = [&](bool more_follows) {
    if (is_double_dot(buffer)) {
      if (!segments.empty()) segments.pop_back();
      if (!more_follows) segments.emplace_back();
    } else if (is_single_dot(buffer)) {
      if (!more_follows) segments.emplace_back();
    } else {
      segments.push_back(std::move(buffer));
    }
    // Also puts the buffer back into a known state after the move above.
    buffer.clear();
  };
  for (const char c : input) {
    if (c == '/' || c == '\\') {
      finish_segment(true);
    } else {
      percent_encode_into(buffer, std::string_view(&c, 1), in_path_set);
    }
  }
  // Runs even for empty input, so an address without a path gets "/".
  finish_segment(false);
  std::string path;
  for (const auto& segment : segments) {
    path.push_back('/');
    path += segment;
  }
  return path;
}

}  // namespace

std::string WebAddress::href() const {
  std::string out = scheme;
  out.append("://");
  if (!username.empty() || !password.empty()) {
    out.append(username);
    if (!password.empty()) out.append(1, ':').append(password);
    out.push_back('@');
  }
  out.append(host);
  if (port) out.append(1, ':').append(std::to_string(*port));
  out.append(path);
  // An empty but present query still prints its "?", which is why query and fragment are tested
  // for presence and not for emptiness.
  if (query) out.append(1, '?').append(*query);
  if (fragment) out.append(1, '#').append(*fragment);
  return out;
}

std::string_view website_host_of(std::string_view website_origin) {
  std::string_view host = website_origin;
  if (const auto scheme_end = host.find("://"); scheme_end != std::string_view::npos) {
    host.remove_prefix(scheme_end + 3);
  }
  host = host.substr(0, host.find_first_of("/:"));
  if (host.starts_with("www.")) host.remove_prefix(4);
  return host;
}

// Works from left to right, each step cutting its piece off rest: scheme, authority, path, query,
// fragment. Any refusal gives no address at all, not a partial one. rest points into input, so
// input must not change once rest exists.
std::optional<WebAddress> parse_web_address(std::string_view raw) {
  std::size_t begin = 0;
  std::size_t end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string input;
  input.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') input.push_back(raw[i]);
  }

  // Scheme; without a base address a text without one is no address at all.
  if (input.empty() || !is_ascii_alpha(input[0])) return std::nullopt;
  std::size_t pos = 1;
  while (pos < input.size() && (is_ascii_alpha(input[pos]) || is_ascii_digit(input[pos]) || input[pos] == '+' ||
                                input[pos] == '-' || input[pos] == '.')) {
    ++pos;
  }
  if (pos >= input.size() || input[pos] != ':') return std::nullopt;
  WebAddress address;
  for (std::size_t i = 0; i < pos; ++i) address.scheme.push_back(ascii_lower(input[i]));
  if (address.scheme != "http" && address.scheme != "https") return std::nullopt;
  ++pos;

  std::string_view rest(input);
  rest.remove_prefix(pos);
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);

  const std::size_t authority_end = std::min(rest.find_first_of("/\\?#"), rest.size());
  std::string_view authority = rest.substr(0, authority_end);
  rest.remove_prefix(authority_end);

  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    percent_encode_into(address.username, userinfo.substr(0, colon), in_userinfo_set);
    if (colon != std::string_view::npos) {
      percent_encode_into(address.password, userinfo.substr(colon + 1), in_userinfo_set);
    }
    authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
  }

  std::string_view host_text = authority;
  std::optional<std::string_view> port_text;
  // A colon inside brackets belongs to an IPv6 literal and starts no port. The whole literal then
  // reaches parse_host, which refuses it for its opening bracket.
  bool in_brackets = false;
  for (std::size_t i = 0; i < authority.size(); ++i) {
    if (authority[i] == '[') in_brackets = true;
    if (authority[i] == ']') in_brackets = false;
    if (authority[i] == ':' && !in_brackets) {
      host_text = authority.substr(0, i);
      port_text = authority.substr(i + 1);
      break;
    }
  }
  auto host = parse_host(host_text);
  if (!host) return std::nullopt;
  address.host = std::move(*host);

  // A colon with nothing after it counts as no port.
  if (port_text && !port_text->empty()) {
    std::uint32_t port = 0;
    for (const char c : *port_text) {
      if (!is_ascii_digit(c)) return std::nullopt;
      port = port * 10 + static_cast<std::uint32_t>(c - '0');
      // Tested after each digit, so port stays at or below 65535 before the next multiplication
      // and cannot overflow however long the text is.
      if (port > kMaxPort) return std::nullopt;
    }
    const std::uint32_t default_port = address.scheme == "https" ? 443 : 80;
    if (port != default_port) address.port = static_cast<std::uint16_t>(port);
  }

  const std::size_t path_end = std::min(rest.find_first_of("?#"), rest.size());
  address.path = parse_path(rest.substr(0, path_end));
  rest.remove_prefix(path_end);
  if (!rest.empty() && rest.front() == '?') {
    const std::size_t query_end = std::min(rest.find('#'), rest.size());
    // Set even when nothing follows the "?", so that href() can give it back.
    address.query.emplace();
    percent_encode_into(*address.query, rest.substr(1, query_end - 1), in_special_query_set);
    rest.remove_prefix(query_end);
  }
  if (!rest.empty() && rest.front() == '#') {
    address.fragment.emplace();
    percent_encode_into(*address.fragment, rest.substr(1), in_fragment_set);
  }
  return address;
}

std::optional<WebAddress> validate_simulator_url(std::string_view text, std::string_view website_origin) {
  auto address = parse_web_address(text);
  if (!address) return std::nullopt;
  // Checked on the resolved path, not on the raw text: "/simulators/../other" has become "/other"
  // by now and is refused.
  if (!address->path.starts_with(kSimulatorPathPrefix) && address->path != kBuildPlannerPath) return std::nullopt;
  if (address->host.empty()) return std::nullopt;
  const bool on_website = address->scheme == "https" && address->host == website_host_of(website_origin);
  const bool on_loopback =
      address->scheme == "http" && (address->host == kLoopbackHosts[0] || address->host == kLoopbackHosts[1]);
  if (!on_website && !on_loopback) return std::nullopt;
  return address;
}

}  // namespace hollet::bridge
