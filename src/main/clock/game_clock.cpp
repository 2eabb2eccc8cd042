// One libcurl easy handle per call: no connection is shared between calls, no header of
// our own is sent, redirects and proxies are libcurl's defaults. Only the response head is
// read; its status does not matter.
#include "main/clock/game_clock.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "base/app_facts.h"
#include "main/clock/http_date.h"

namespace hollet::clock {
namespace {

// Lowers ASCII letters only, so the result doesn't depend on the process locale. "DATE" equals
// "date", and bytes outside A to Z must match exactly.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Returns a view into the caller's text, empty when the value is all blanks. Stripping '\r' at the
// back matters because find_date_header cuts lines at '\n' only, so " Sun, 06 Nov 1994 08:49:37
// GMT\r" still carries it, and parse_http_date tolerates nothing around the date.
std::string_view trim_ows(std::string_view value) {
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() &&
         (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
    value.remove_suffix(1);
  return value;
}

// Collects the head of the last response (an interim 1xx head is replaced by the next one).
std::size_t collect_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* head = static_cast<std::string*>(user);
  const std::string_view line(data, size * count);
  // libcurl hands over one header line per call, so a status line marks the start of a new head
  // and drops whatever came before it.
  if (line.starts_with("HTTP/")) head->clear();
  head->append(line);
  // Any other count would make libcurl abort the transfer with a write error.
  return size * count;
}

std::expected<std::uint64_t, std::string> local_epoch_ms() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  // Checked before the cast, since a negative count would wrap to a huge unsigned value.
  if (ms < 0) return std::unexpected(std::string(kBeforeEpochError));
  return static_cast<std::uint64_t>(ms);
}

// sample_game_clock may be entered from several threads at once; call_once lets one of them
// initialise libcurl while the others wait for it to finish.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<std::string> official_clock_address(const OfficialClockServices& services, std::string_view service) {
  if (service == "korea") return services.korea;
  if (service == "global") return services.global;
  if (service == "taiwan") return services.taiwan;
  return std::nullopt;
}

// Built on the first call and kept until the program exits, so callers may hold the reference.
const OfficialClockServices& configured_clock_services() {
  static const OfficialClockServices services{std::string(facts::kClockKorea), std::string(facts::kClockGlobal),
                                              std::string(facts::kClockTaiwan)};
  return services;
}

std::optional<std::string> find_date_header(std::string_view head) {
  while (!head.empty()) {
    const std::size_t end = head.find('\n');
    const std::string_view line = head.substr(0, end);
    // The last line may lack a '\n'; head then becomes empty and the loop ends after this line.
    head = end == std::string_view::npos ? std::string_view{} : head.substr(end + 1);
    // The first colon ends the name, so those inside "08:49:37" stay in the value. A status line
    // such as "HTTP/1.1 200 OK" has no colon and is skipped.
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && iequals(line.substr(0, colon), "date"))
      return std::string(trim_ows(line.substr(colon + 1)));
  }
  return std::nullopt;
}

std::expected<std::uint64_t, std::string> date_header_epoch_ms(std::string_view value) {
  // A tab passes this check but is still refused by parse_http_date; the check only decides which
  // error text a control or non-ASCII byte produces.
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 32 || byte > 126)) return std::unexpected(std::string(kInvisibleHeaderError));
  }
  const auto seconds = parse_http_date(value);
  if (!seconds) return std::unexpected(seconds.error());
  if (*seconds < 0) return std::unexpected(std::string(kBeforeEpochError));
  // "Sun, 06 Nov 1994 08:49:37 GMT" gives 784111777 seconds, hence 784111777000. The parser's
  // years stop at 9999, so the product fits easily.
  return static_cast<std::uint64_t>(*seconds) * 1000;
}

std::expected<ClockSample, std::string> sample_game_clock(const std::string& address,
                                                          const ClockRequestOptions& options) {
  global_init();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("Could not start the HTTPS client."));
  std::string head;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl.get(), CURLOPT_URL, address.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_NOBODY, 1L);
  // Keeps libcurl from using signals for its timeouts, which don't mix with several threads; the
  // command table puts sync_game_clock on the worker pool.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  // An address with any other scheme makes the transfer fail instead of being fetched.
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
  // Covers the whole transfer, connecting included. libcurl reads this option as a long, hence the
  // cast.
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, collect_header);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &head);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, error);
  if (options.ca_file) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, options.ca_file->c_str());
  // The error buffer holds the more detailed text but can stay empty, in which case the generic
  // text for the code is used.
  if (const CURLcode code = curl_easy_perform(curl.get()); code != CURLE_OK)
    return std::unexpected(error[0] ? std::string(error) : std::string(curl_easy_strerror(code)));
  const auto date = find_date_header(head);
  if (!date) return std::unexpected(std::string(kMissingDateError));
  const auto server = date_header_epoch_ms(*date);
  if (!server) return std::unexpected(server.error());
  // Read only after the transfer has ended, so it marks the arrival and not the sending. The Date
  // header counts whole seconds, so the server value is always a multiple of 1000 while this one
  // has millisecond detail.
  const auto received = local_epoch_ms();
  if (!received) return std::unexpected(received.error());
  return ClockSample{*server, *received};
}

nlohmann::ordered_json serialize_clock_sample(const ClockSample& sample) {
  nlohmann::ordered_json json;
  json["serverEpochMs"] = sample.server_epoch_ms;
  json["receivedEpochMs"] = sample.received_epoch_ms;
  return json;
}

}  // namespace hollet::clock
