// How long the bridge thread spends on the largest legal "add-target" and "add-map-route"
// commands: the command check alone on a parsed value, and the whole gate a request body goes
// through (JSON parse of the body, then the message check).
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "main/bridge/validation/target_validator.h"
#include "main/bridge/validation/validate_bridge_command.h"
#include "main/bridge/validation/website_message.h"

namespace {

using nlohmann::json;

// Stands in for the website origin in both checks, and the "path" built by site_path names no host
// of its own.
constexpr std::string_view kOrigin = "https://norvessa.example";

std::string text(std::size_t bytes, char fill = 'a') { return std::string(bytes, fill); }

// The slash replaces the first filler byte, so the result is exactly bytes long. bytes must be at
// least 1, because front() on an empty string is undefined.
std::string site_path(std::size_t bytes) {
  std::string path = text(bytes);
  path.front() = '/';
  return path;
}

json entity_ref(std::string_view kind) {
  return {{"schemaVersion", 1u}, {"kind", kind}, {"id", text(120)}, {"region", "unknown"}, {"patchVersion", text(48)}};
}

// The index leads the id and filler pads it to 100 bytes, so ids differ while their length stays
// the same: index 7 gives "7" and 93 more than six letters, 99 in all, and index 42 gives "42" and
// 98.
json material(std::size_t index) {
  std::string id = std::to_string(index);
  id += text(100 - id.size());
  return {{"id", id}, {"name", text(60)}, {"current", 999'998u}, {"total", 999'999u}, {"itemRef", entity_ref("item")}};
}

// 100 material nodes (the whole-tree limit), 20 lists wide at the top, every text at its limit,
// equipment data with every stat and twelve class keys.
json largest_add_target() {
  json materials = json::array();
  for (std::size_t i = 0; i < 20; ++i) materials.push_back(material(i));
  // Nodes 20 to 99 are dealt in turn to the 20 top nodes, four each: node 3 receives 23, 43, 63
  // and 83. The first push_back on a node finds "children" freshly created as null and turns it
  // into an array.
  for (std::size_t i = 20; i < 100; ++i) materials[i % 20]["children"].push_back(material(i));
  json stats = json::object();
  for (const std::string_view key : hollet::bridge::kEquipmentStatNames) stats[std::string(key)] = -999'999.75;
  json subject = entity_ref("item");
  // Only the copy changes: the subject's id drops from the 120 bytes entity_ref wrote to 80, while
  // the target's own reference keeps 120.
  subject["id"] = text(80);
  json target = {{"entityRef", entity_ref("target")},
                 {"subjectRef", subject},
                 {"acquisition",
                  {{"status", "available"},
                   {"confidence", "indexed"},
                   {"kind", "unknown"},
                   {"name", text(100)},
                   {"detail", text(240)},
                   {"dataSource", text(120)},
                   {"mapQuery", text(100)},
                   {"path", site_path(500)}}},
                 {"materials", materials},
                 {"buildSync",
                  {{"schemaVersion", 1u},
                   {"itemId", text(80)},
                   {"itemName", text(90)},
                   {"grade", "mythic"},
                   {"classKeys", json(std::vector<std::string>(12, text(30)))},
                   {"fixedStats", stats},
                   {"soulSlots", 20u},
                   {"maxEnchantLevel", 100u},
                   {"maxBreakthroughLevel", 100u},
                   {"slotKey", "arcanaLantern"}}}};
  return {{"type", "add-target"}, {"profileId", text(80)}, {"target", target}};
}

// 100 locations (the limit), each with both references, every text at its limit.
json largest_add_map_route() {
  json locations = json::array();
  // The 100 entries are identical, ids included, so this fixture stays legal only while the
  // validator accepts repeated ids.
  for (std::size_t i = 0; i < 100; ++i) {
    locations.push_back({{"id", text(120)},
                         {"mapKey", text(80)},
                         {"entityRef", entity_ref("gathering")},
                         {"mapRef", entity_ref("map")}});
  }
  json route = {
      {"id", text(120)},
      {"title", text(120)},
      {"routeType", "gathering"},
      {"link", {{"profileId", text(100)}, {"ownerId", text(100)}, {"kind", "material"}, {"materialId", text(100)}}},
      {"locations", locations}};
  return {{"type", "add-map-route"}, {"route", route}};
}

// The command is serialized once, before any timing, so the body benchmarks start from plain text
// and have to parse it themselves.
std::string envelope_text(const json& command) {
  return json{{"protocolVersion", 1u},
              {"messageId", text(100)},
              {"sentAt", 1'700'000'000'000u},
              {"source", "norvessa-web"},
              {"command", command}}
      .dump();
}

void validate_command(benchmark::State& state, const json& command) {
  // One untimed check comes first. Without it a refused fixture would be timed as a quick early
  // exit and look like a good result.
  if (!hollet::bridge::validate_bridge_command(command, kOrigin)) {
    state.SkipWithError("fixture is not a legal command");
    return;
  }
  // DoNotOptimize keeps the unused result alive, so the compiler cannot drop the call being
  // measured.
  for (auto _ : state) benchmark::DoNotOptimize(hollet::bridge::validate_bridge_command(command, kOrigin));
}

void parse_and_check_body(benchmark::State& state, const std::string& body) {
  state.SetBytesProcessed(0);
  for (auto _ : state) {
    // The parse belongs inside the loop: each pass builds a new value from the text, so its
    // allocations count towards the time.
    auto message = hollet::bridge::parse_bridge_message(json::parse(body), kOrigin);
    if (!message) state.SkipWithError("fixture refused");
    benchmark::DoNotOptimize(message);
  }
  // Total bytes over the run, which the library turns into a rate: 1,000 passes over a 50,000-byte
  // body give 50,000,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.counters["body_bytes"] = static_cast<double>(body.size());
}

void BM_ValidateLargestAddTarget(benchmark::State& state) { validate_command(state, largest_add_target()); }
void BM_ValidateLargestAddMapRoute(benchmark::State& state) { validate_command(state, largest_add_map_route()); }
void BM_RequestBodyLargestAddTarget(benchmark::State& state) {
  // The body is a temporary that lives until the call returns, so the reference stays valid
  // through the whole loop.
  parse_and_check_body(state, envelope_text(largest_add_target()));
}
void BM_RequestBodyLargestAddMapRoute(benchmark::State& state) {
  parse_and_check_body(state, envelope_text(largest_add_map_route()));
}

BENCHMARK(BM_ValidateLargestAddTarget);
BENCHMARK(BM_ValidateLargestAddMapRoute);
BENCHMARK(BM_RequestBodyLargestAddTarget);
BENCHMARK(BM_RequestBodyLargestAddMapRoute);

}  // namespace

// The macro defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
