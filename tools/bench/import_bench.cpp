// import-bench: how fast the importer writes a catalogue compared with the
// database engine writing the same rows alone, how many round trips it
// makes to a server, and how much memory it needs as catalogue and page
// size grow.
//
//   import-bench --importer build/importador --schema tools/bench/schema.sql
//                [--products 20000] [--large 50000] [--small 2000] [--departments 50]
//                [--page 500] [--link-delay-ms 25]
//
// The importer's time is taken from the substitute service's clock, from the
// first status request to the confirmation, so start-up and the importer's
// one-second timer do not count. It is measured against the engine's floor,
// the same rows from the same catalogue written with nothing of the importer
// around them: copied by two MERGE statements from staging tables loaded
// beforehand, and written by one prepared statement per row committed per
// page. The same statements through isql-fb remain as a reference.
//
// Then over TCP, to a private server on loopback through a relay that delays
// each direction by 1 ms and counts the client's round trips: the importer
// (and, for contrast, its statement-by-statement path) against the staging
// floor through the same relay. Then a relay in front of the service that
// delays each direction of its link: the run against its HTTPS exchanges
// times one exchange's round trip, fetching ahead and page by page; a relay
// in front of the server alone, the run against its round trips times one
// round trip; and both relays at once.
#include "db/uDtmApi.h"
#include "http/transport.h"
#include "support/cutting_relay.h"
#include "support/firebird_server.h"
#include "support/process.h"
#include "support/selling_counter.h"
#include "support/temp_dir.h"
#include "tools/bench/count_argument.h"
#include "tools/bench/counting_proxy.h"
#include "tools/bench/engine_floor.h"
#include "tools/bench/imported_products.h"
#include "tools/bench/replay_script.h"
#include "tools/quintara_service.h"
#include "util/utf.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace fs = std::filesystem;

namespace {

// The one token written into every importer's request file, expected by every substitute service
// and handed to the page and replay builders, so the importer's pages and the floors' rows come
// from the same requests.
const std::string token = "bench-token";

// Every option's default; importer and schema have none, and parse_arguments refuses to go on
// without them.
struct Arguments {
    fs::path importer;
    fs::path schema;
    // products sizes the main runs and the floors; large and small are the catalogues set beside
    // it to see how time, round trips and memory grow with size.
    std::size_t products = 20000;
    std::size_t large_products = 50000;
    std::size_t small_products = 2000;
    std::size_t departments = 50;
    std::size_t page_size = 500;
    // Used twice: as the delay of the relay in front of the service in print_slow_link, and as the
    // service's delay when both relays run in print_distant_server.
    std::size_t link_delay_ms = 25;
    // One part alone, to measure a change quickly: "file" (the first import
    // and the re-import against the floors), "server" (the relay in front of
    // the server), "shop" (the open shop); empty runs every part.
    std::string only;
    // How many re-imports go through the cutting relay in print_open_shop; with 0 there are no
    // runs and the "all ended Ok" line reads 0 of 0, met.
    std::size_t shop_runs = 3;
    // Turned into a sale interval of 1000 / rate milliseconds, integer division, with 0 taken as
    // 1: 5 gives 200 ms, 3 gives 333 ms, 0 gives 1000 ms.
    std::size_t sales_per_second = 5;
    std::size_t sale_hold_ms = 0;
};

// Options come in name and value pairs from argv[1] on; a name given twice keeps its last value,
// and any name not listed throws.
Arguments parse_arguments(int argc, char** argv)
{
    Arguments a;
    // The loop stops when fewer than two arguments are left, so a trailing name with no value is
    // never read here; e.g. argc 4 reads argv[1] and argv[2], then i = 3 fails 4 < 4.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--importer")
            a.importer = value;
        else if (name == "--schema")
            a.schema = value;
        else if (name == "--products")
            a.products = count_argument(name, value);
        else if (name == "--large")
            a.large_products = count_argument(name, value);
        else if (name == "--link-delay-ms")
            a.link_delay_ms = count_argument(name, value);
        else if (name == "--small")
            a.small_products = count_argument(name, value);
        else if (name == "--departments")
            a.departments = count_argument(name, value);
        else if (name == "--page")
            a.page_size = count_argument(name, value);
        else if (name == "--only")
            a.only = value;
        else if (name == "--shop-runs")
            a.shop_runs = count_argument(name, value);
        else if (name == "--sales-per-second")
            a.sales_per_second = count_argument(name, value);
        else if (name == "--sale-hold-ms")
            a.sale_hold_ms = count_argument(name, value);
        else
            throw std::invalid_argument("unknown option " + name);
    }
    // An even argc means an odd number of arguments after the program name, so the last one lacks
    // its value; argc 2 throws here, while argc 1 passes on to the required-option check below.
    if (argc % 2 == 0) throw std::invalid_argument(std::string(argv[argc - 1]) + " needs a value");
    if (a.importer.empty() || a.schema.empty()) throw std::invalid_argument("--importer and --schema are required");
    // An empty only means every part; any other value than these three would otherwise silently
    // run nothing of the filtered parts.
    if (!a.only.empty() && a.only != "file" && a.only != "server" && a.only != "shop")
        throw std::invalid_argument("--only takes file, server or shop");
    return a;
}

// Fixed-point text with exactly `decimals` places, e.g. fixed(3.14159, 2) gives "3.14"; the string
// ends where to_chars stopped writing.
std::string fixed(double value, int decimals)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals).ptr;
    return std::string(buffer, end);
}

// Decimal text of an integer; 24 characters hold any long long, 19 or 20 digits and a sign.
std::string whole(long long value)
{
    char buffer[24];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Right-aligns text in a column: padded("7", 3) gives "  7"; text already as wide or wider comes
// back unchanged.
std::string padded(std::string text, std::size_t width)
{
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// The whole file as bytes; a file that cannot be opened reads as an empty string, which run_isql
// takes as no complaints and run_importer as no success marker.
std::string read_text(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's contents; the stream's state is checked after the write, so a failed open or
// write both throw.
void write_text(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

// isql-fb with a script on its standard input; its output is discarded.
ChildRun run_isql(const TempDir& work, const std::string& script, const std::string& database = {})
{
    // Fixed names inside work, so each call overwrites the previous script and error file, and two
    // calls must not run at once.
    const fs::path script_file = work / "script.sql";
    const fs::path errors = work / "isql.err";
    write_text(script_file, script);
    ChildOptions options;
    // The database is appended only when given; without one the script itself must create or
    // connect, as fresh_database's script does.
    options.args = {"isql-fb", "-q", "-user", "SYSDBA", "-password", "plumbdoor"};
    if (!database.empty()) options.args.push_back(database);
    options.stdin_file = script_file;
    options.stderr_file = errors;
    ChildRun run = run_child(options);
    const std::string complaints = read_text(errors);
    // Anything written to standard error counts as failure even with exit code 0; the message
    // carries the first 500 characters of it.
    if (run.exit_code != 0 || !complaints.empty())
        throw std::runtime_error("isql-fb failed (" + whole(run.exit_code) + "): " + complaints.substr(0, 500));
    return run;
}

using Environment = std::map<std::string, std::optional<std::string>>;

// The file is work/name.fdb, created with 8192-byte pages and then the schema text; with_staging
// appends the staging tables staging_schema derives from that same schema, so the floors write
// into the same table layout.
fs::path fresh_database(const TempDir& work, const Arguments& arguments, const std::string& name,
                        bool with_staging = false)
{
    const fs::path file = work / (name + ".fdb");
    const std::string schema = read_text(arguments.schema);
    run_isql(work, "create database '" + file.string() + "' page_size 8192;\n" + schema +
                       (with_staging ? staging_schema(schema) : std::string()));
    return file;
}

struct ImporterRun {
    double import_seconds = 0;  // first status request to confirmation
    // Peak resident memory as reported for the child process by run_child.
    long peak_resident_kb = 0;
    // Not measured traffic: the length of the service catalogue's page 0 at the run's page size,
    // computed after the run.
    std::size_t first_page_bytes = 0;
    // The last line of standard error starting with the summary marker, up to its newline; empty
    // when no such line was written.
    std::string summary;
    std::size_t exchanges = 0;  // the service's requests
    double round_trip_seconds = 0;  // of one small exchange, over a delayed link only
    std::string route;  // how the products were written
};

// The write route a run took, from the importer's environment and what its
// log says of a block that did not compile.
std::string route_of(const Environment& env, const std::string& log)
{
    // The route defaults to "packed" when the variable is absent or set to nullopt; order matters,
    // since a statements choice wins outright and the first log marker means the fallback went
    // down to statements whether slots or packed was asked for.
    const auto chosen = env.find("IMPORTADOR_WRITE_PATH");
    const std::string path = chosen != env.end() && chosen->second ? *chosen->second : "packed";
    if (path == "statements") return "statements";
    // e.g. env "slots" with this marker in the log reports "statements (no block compiled)", not
    // "blocks of slots".
    if (log.find("lotes indispon") != std::string::npos) return "statements (no block compiled)";
    if (path == "slots") return "blocks of slots";
    // Reached only for the packed route, whose failure to compile packed blocks falls back to
    // blocks of slots.
    if (log.find("empacotados indispon") != std::string::npos) return "blocks of slots (no packed block compiled)";
    return "packed blocks";
}

// One exchange's time over an open connection, the link's delay both ways
// included: the median of a few small requests, which the service answers
// at once and which are not the importer's.
double round_trip_seconds(const std::string& base_url, const fs::path& ca_file)
{
    // Both variables go into this process's own environment and stay set after the probe returns.
    setenv("CURL_CA_BUNDLE", ca_file.c_str(), 1);
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    // A transport with a connection cache of its own, built for this probe alone.
    HttpTransport transport(std::make_shared<HttpConnectionCache>());
    HttpRequest request;
    request.url = base_url + "api/round-trip";
    // The untimed first request opens the connection, so connecting and the TLS handshake stay out
    // of the seven timings.
    transport.perform(request);  // connected from here on
    std::vector<double> times;
    for (int i = 0; i < 7; ++i) {
        const auto start = std::chrono::steady_clock::now();
        transport.perform(request);
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Median of seven, index 3 after sorting, so up to three slow or fast outliers on either side
    // do not move it.
    return times[times.size() / 2];
}

// The importer copied into `dir` beside its request, with no result or log
// of an earlier run.
fs::path install_with_request(const Arguments& arguments, const fs::path& dir, const std::string& database,
                              std::size_t page_size)
{
    // The importer is copied over any earlier copy, and the old result and log are removed so a
    // success marker left by a previous run in the same directory cannot pass as this run's.
    fs::create_directories(dir);
    fs::copy_file(arguments.importer, dir / "importador", fs::copy_options::overwrite_existing);
    fs::remove(dir / "ConfigImporta.ret");
    fs::remove(dir / "ConfigImporta.log");
    // CRLF-separated lines under [CONF]: the token, the database as the caller names it, and the
    // page size under the key shown.
    write_text(dir / "ConfigImporta.ini", "[CONF]\r\ntoken_quintara=" + token + "\r\npathBancoDados=" + database +
                                              "\r\nReg_por_trafego=" + whole(page_size) + "\r\n");
    return dir;
}

// The importer in `dir` without a desktop or a proxy, the service at
// `base_url` trusted through `ca_file`.
ChildOptions headless_importer(const fs::path& dir, const std::string& base_url, const fs::path& ca_file,
                               const fs::path& stderr_file)
{
    // The importer is the copied binary, with no arguments; display and proxy variables are given
    // as nullopt while the service's URL and CA file are set.
    ChildOptions options;
    options.args = {(dir / "importador").string()};
    options.env = {
        {"DISPLAY", std::nullopt},     {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt},
        {"https_proxy", std::nullopt}, {"HTTPS_PROXY", std::nullopt},     {"all_proxy", std::nullopt},
        {"ALL_PROXY", std::nullopt},   {"QUINTARA_BASE_URL", base_url},   {"CURL_CA_BUNDLE", ca_file.string()}};
    options.stderr_file = stderr_file;
    return options;
}

// `database` as the importer's configuration names it: a file, or
// host/port:file. With `link_delay`, the importer reaches the service
// through a relay that delays each direction by it.
ImporterRun run_importer(const TempDir& work, const Arguments& arguments, const std::string& database,
                         std::size_t products, std::size_t page_size, const Environment& extra_env = {},
                         std::optional<std::chrono::milliseconds> link_delay = std::nullopt)
{
    // A fresh service per run, serving a catalogue of `products` in the configured departments, so
    // times and exchange counts belong to this run alone.
    ServiceOptions service_options;
    service_options.catalogue.products = products;
    service_options.catalogue.departments = arguments.departments;
    service_options.expected_token = token;
    QuintaraService service(service_options);
    ImporterRun run;
    std::string base_url = service.base_url();
    std::optional<CountingProxy> link;
    // With a delay, the importer is pointed at a CountingProxy in front of the service; one
    // exchange's round trip is timed through the same relay first, then the service forgets those
    // probe requests so exchanges counts only the importer's.
    if (link_delay) {
        link.emplace(service.port());
        link->set_delay(*link_delay);
        base_url = "https://127.0.0.1:" + whole(link->port()) + "/";
        run.round_trip_seconds = round_trip_seconds(base_url, service.ca_file());
        service.clear_received();
    }

    // Always work/app, reused by every run; install_with_request clears what the previous run left
    // there.
    const fs::path dir = install_with_request(arguments, work / "app", database, page_size);
    ChildOptions options = headless_importer(dir, base_url, service.ca_file(), work / "importer.err");
    // Extra variables are laid over the headless defaults, replacing any of the same name.
    for (const auto& [name, value] : extra_env) options.env[name] = value;
    const ChildRun child = run_child(options);
    // The service is stopped before its clocks and received requests are read below.
    service.stop();

    const std::string outcome = read_text(dir / "ConfigImporta.ret");
    const std::string diagnostics = read_text(options.stderr_file);
    // The run fails on a nonzero exit or a result file without the success marker; the message
    // carries the result and the first 2000 characters of standard error.
    if (child.exit_code != 0 || outcome.find("Importacao de dados Ok") == std::string::npos)
        throw std::runtime_error("the import failed: " + outcome + "\n" + diagnostics.substr(0, 2000));
    const auto first = service.first_status_time();
    const auto confirmed = service.confirmation_time();
    if (!first || !confirmed) throw std::runtime_error("the service saw no status request or no confirmation");

    // From the service's clock, e.g. first status request at 1.20 s and confirmation at 9.70 s
    // gives 8.50 s, whatever the process spent starting or waiting on its timer.
    run.import_seconds = std::chrono::duration<double>(*confirmed - *first).count();
    run.exchanges = service.received().size();
    run.peak_resident_kb = child.peak_resident_kb;
    // Page 0 at this run's page size; with the page size equal to the catalogue, as the one_page
    // run in main uses, this is the whole catalogue's body.
    run.first_page_bytes = service.catalogue().page_json(page_size, 0, token).size();
    run.route = route_of(extra_env, read_text(dir / "ConfigImporta.log"));
    // rfind takes the last summary line; a summary on the final line with no newline runs to the
    // end of the text, since find returns npos.
    const auto summary = diagnostics.rfind("Resumo: ");
    if (summary != std::string::npos)
        run.summary = diagnostics.substr(summary, diagnostics.find('\n', summary) - summary);
    return run;
}

// isql-fb's start-up and attach are taken out by timing a script that only commits against the
// same database: e.g. 3.4 s for the script minus 0.4 s idle gives 3.0 s.
double replay_seconds(const TempDir& work, const fs::path& database, const std::string& script)
{
    const double idle = run_isql(work, "commit;\n", database.string()).elapsed.count();
    const double total = run_isql(work, script, database.string()).elapsed.count();
    return total - idle;
}

// Kilobytes shown as megabytes with one decimal: 51200 gives "50.0 MB".
std::string megabytes(long kilobytes)
{
    return fixed(kilobytes / 1024.0, 1) + " MB";
}

std::string verdict(bool met)
{
    return met ? "met" : "MISSED";
}

constexpr std::size_t label_width = 30;

// Two spaces of indent, then the text padded with spaces to 30 characters; longer text gets no
// padding and pushes the columns right.
std::string label(const std::string& text)
{
    return "  " + text + std::string(text.size() < label_width ? label_width - text.size() : 0, ' ');
}

// Seconds to two places in 8 columns, then products per second with no decimals in 9; zero seconds
// would print an infinite rate.
void print_speed(const std::string& what, std::size_t products, double seconds)
{
    std::cout << label(what + ":") << padded(fixed(seconds, 2), 8) << " s" << padded(fixed(products / seconds, 0), 9)
              << " products/s\n";
}

// The importer's time over the floor's, met when no greater than the target: e.g. 6.0 s over 2.5 s
// is 2.40, MISSED against 2.0.
void print_ratio(const std::string& what, double importer, double floor, double target)
{
    const double ratio = importer / floor;
    std::cout << label(what + ":") << padded(fixed(ratio, 2), 8) << "   (target at most " << fixed(target, 1) << ")  "
              << verdict(ratio <= target) << "\n";
}

void print_reference_ratio(const std::string& what, double importer, double reference)
{
    std::cout << label(what + ":") << padded(fixed(importer / reference, 2), 8) << "   (reference)\n";
}

// Round trips over products, e.g. 900 turns for 20000 products is 0.0450 per product, met against
// 0.05; a target of 0 or less prints no verdict.
void print_round_trips(const std::string& what, std::uint64_t turns, std::size_t products, double target)
{
    const double per_product = static_cast<double>(turns) / static_cast<double>(products);
    std::cout << label(what + ":") << padded(whole(static_cast<long long>(turns)), 8) << " = " << fixed(per_product, 4)
              << " per product";
    if (target > 0) std::cout << "   (target at most " << fixed(target, 2) << ")  " << verdict(per_product <= target);
    std::cout << "\n";
}

// The importer's and the floors' times for one kind of import on files.
struct EmbeddedTimes {
    double importer = 0;
    double staging_floor = 0;
    double row_floor = 0;
    double replay = 0;
};

// Without a replay time (0), the replay's lines are left out.
void print_embedded(const std::string& title, std::size_t products, const EmbeddedTimes& t)
{
    std::cout << title << ", " << products << " products\n";
    print_speed("importer", products, t.importer);
    print_speed("floor, MERGE from staging", products, t.staging_floor);
    print_speed("floor, prepared row by row", products, t.row_floor);
    if (t.replay > 0) print_speed("isql-fb replay", products, t.replay);
    print_ratio("importer / staging floor", t.importer, t.staging_floor, 2.0);
    print_ratio("importer / row-by-row floor", t.importer, t.row_floor, 3.0);
    if (t.replay > 0) print_reference_ratio("importer / isql-fb replay", t.importer, t.replay);
    std::cout << "\n";
}

// A fresh database imported into twice: all inserts, then all updates.
struct TwoImports {
    ImporterRun first;
    ImporterRun again;
};

// Both runs use the same file, so the second finds every product the first wrote.
TwoImports import_twice(const TempDir& work, const Arguments& arguments, std::size_t products, const std::string& name)
{
    const fs::path file = fresh_database(work, arguments, name);
    TwoImports imports;
    imports.first = run_importer(work, arguments, file.string(), products, arguments.page_size);
    imports.again = run_importer(work, arguments, file.string(), products, arguments.page_size);
    return imports;
}

// The engine alone writing what the importer wrote into files, the first
// import and the re-import, set beside the importer's times.
void print_embedded_pair(const TempDir& work, const Arguments& arguments, const EngineFloor& floor,
                         const Catalogue& catalogue, const TwoImports& imports, bool with_replay)
{
    // The staged file's name carries the catalogue size, so the catalogues of n and of large
    // products each get their own staging file.
    const std::size_t n = catalogue.size();
    const fs::path staged = fresh_database(work, arguments, "staged_" + whole(static_cast<long long>(n)), true);
    // Staging is loaded once, outside any timing; both writes below then copy from it into the
    // same file.
    floor.load_staging(staged.string());
    EmbeddedTimes first{.importer = imports.first.import_seconds};
    EmbeddedTimes again{.importer = imports.again.import_seconds};
    // The first MERGE pass meets empty tables and inserts; the second meets the rows the first
    // wrote and updates, in the same order as the importer's two runs.
    first.staging_floor = floor.write_from_staging(staged.string());
    again.staging_floor = floor.write_from_staging(staged.string());
    const fs::path row_by_row = fresh_database(work, arguments, "row_by_row_" + whole(static_cast<long long>(n)));
    // The row-by-row floor also writes twice into one fresh file, as a first import and then as a
    // re-import, committing per page of the configured size.
    first.row_floor = floor.write_row_by_row(row_by_row.string(), ImportKind::first_import, arguments.page_size);
    again.row_floor = floor.write_row_by_row(row_by_row.string(), ImportKind::reimport, arguments.page_size);
    // Only one caller asks for the replay, and the replay file's name carries no size.
    if (with_replay) {
        const fs::path replayed = fresh_database(work, arguments, "replayed");
        first.replay = replay_seconds(work, replayed,
                                      replay_script(catalogue, arguments.page_size, token, ImportKind::first_import));
        again.replay =
            replay_seconds(work, replayed, replay_script(catalogue, arguments.page_size, token, ImportKind::reimport));
    }
    print_embedded("First import (all inserts)", n, first);
    print_embedded("Re-import (all updates)", n, again);
    std::cout << "  importer said: " << imports.first.summary << "\n"
              << "                 " << imports.again.summary << "\n\n";
}

struct ProxiedRun {
    double importer = 0;
    std::uint64_t turns = 0;
    double staging_floor = 0;
};

void print_proxied(const std::string& title, std::size_t products, const ProxiedRun& run)
{
    std::cout << title << "\n";
    print_speed("importer", products, run.importer);
    print_speed("floor, MERGE from staging", products, run.staging_floor);
    print_ratio("importer / staging floor", run.importer, run.staging_floor, 2.0);
    print_round_trips("importer's round trips", run.turns, products, 0.05);
    std::cout << "\n";
}

// What one more page costs, from two sizes of the same catalogue, and what
// is left for the run itself (attach, reading the character set, detach).
void print_page_round_trips(const std::string& what, std::uint64_t large_turns, std::size_t large,
                            std::uint64_t small_turns, std::size_t small, std::size_t page_size)
{
    // Pages are a ceiling: 20000 products in pages of 500 make 40, 2000 make 4; equal page counts
    // give nothing to tell apart, and the line is skipped.
    const auto pages = [page_size](std::size_t products) { return (products + page_size - 1) / page_size; };
    if (pages(large) == pages(small)) return;
    // e.g. 400 turns for 40 pages and 76 for 4: (400 - 76) / 36 = 9.0 per page, 9.0 / 500 = 0.018
    // per product, and 76 - 9.0 x 4 = 40 left for the run itself.
    const double per_page = (static_cast<double>(large_turns) - static_cast<double>(small_turns)) /
                            static_cast<double>(pages(large) - pages(small));
    const double fixed_part = static_cast<double>(small_turns) - per_page * static_cast<double>(pages(small));
    const double per_product = per_page / static_cast<double>(page_size);
    std::cout << label(what + ", per page of " + whole(static_cast<long long>(page_size)))
              << padded(fixed(per_page, 1), 8) << " = " << fixed(per_product, 4)
              << " per product, the commit included (target at most 4, 0.008)  "
              << verdict(per_page <= 4.0 && per_product <= 0.008) << "; the run's own " << fixed(fixed_part, 0) << "\n";
}

// The file reached through the relay rather than straight from the server.
std::string through(const CountingProxy& proxy, const fs::path& file)
{
    return "127.0.0.1/" + whole(proxy.port()) + ":" + file.string();
}

struct Counted {
    ImporterRun run;
    std::uint64_t turns = 0;
};

// The relay's count is cumulative over every connection through it, so a run's turns are the
// difference from the count before it.
Counted counted_import(const CountingProxy& proxy, const TempDir& work, const Arguments& arguments,
                       const fs::path& database, std::size_t products, const Environment& extra_env = {},
                       std::optional<std::chrono::milliseconds> service_delay = std::nullopt)
{
    // Taken before the importer starts, so the run's own attach and detach fall inside the
    // difference.
    const std::uint64_t before = proxy.turns();
    Counted counted{run_importer(work, arguments, through(proxy, database), products, arguments.page_size, extra_env,
                                 service_delay)};
    counted.turns = proxy.turns() - before;
    return counted;
}

// One server and one relay serve every run here, so the relay's connection count at the end covers
// them all.
void print_over_tcp(const TempDir& work, const Arguments& arguments, const EngineFloor& floor)
{
    using namespace std::chrono_literals;
    const std::size_t n = arguments.products;
    FirebirdServer server;
    CountingProxy proxy(server.port());

    // The 1 ms delay applies to the two large runs and the staging floor, whose times are
    // compared; the small runs below compare only counts, so their delay is dropped.
    proxy.set_delay(1ms);
    const fs::path imported = fresh_database(work, arguments, "tcp_imported");
    const Counted first = counted_import(proxy, work, arguments, imported, n);
    const Counted again = counted_import(proxy, work, arguments, imported, n);

    const fs::path staged = fresh_database(work, arguments, "tcp_staged", true);
    // Staging is loaded straight from the server, past the relay, so loading adds neither time nor
    // turns to the floor; only the MERGE writes go through the relay.
    floor.load_staging(server.database_name(staged));
    const double staged_first = floor.write_from_staging(through(proxy, staged));
    const double staged_again = floor.write_from_staging(through(proxy, staged));

    proxy.set_delay(0us);
    const std::size_t small = arguments.small_products;
    const fs::path small_file = fresh_database(work, arguments, "tcp_small");
    const Counted small_first = counted_import(proxy, work, arguments, small_file, small);
    const Counted small_again = counted_import(proxy, work, arguments, small_file, small);
    // Each alternative route writes a first import only, into a fresh file of its own, with the
    // write-path variable forcing the route.
    const Counted slotted = counted_import(proxy, work, arguments, fresh_database(work, arguments, "tcp_slots"), small,
                                           {{"IMPORTADOR_WRITE_PATH", "slots"}});
    const Counted statements = counted_import(proxy, work, arguments, fresh_database(work, arguments, "tcp_statements"),
                                              small, {{"IMPORTADOR_WRITE_PATH", "statements"}});

    std::cout << "Over TCP: a private server on loopback, through a relay delaying each direction by 1 ms; written by "
              << first.run.route << "\n\n";
    print_proxied("First import (all inserts)", n, {first.run.import_seconds, first.turns, staged_first});
    print_proxied("Re-import (all updates)", n, {again.run.import_seconds, again.turns, staged_again});
    const std::string small_products = whole(static_cast<long long>(small)) + " products";
    std::cout << "Round trips by size and route, no delay for " << small_products << "\n";
    print_round_trips(small_first.run.route + ", " + small_products, small_first.turns, small, 0);
    print_round_trips("  re-import", small_again.turns, small, 0);
    print_round_trips(slotted.run.route + ", " + small_products, slotted.turns, small, 0);
    print_round_trips(statements.run.route + ", " + small_products, statements.turns, small, 0);
    // Large runs at 1 ms and small runs with no delay are set side by side here; only counts are
    // used, which the delay does not change.
    print_page_round_trips("first import", first.turns, n, small_first.turns, small, arguments.page_size);
    print_page_round_trips("re-import", again.turns, n, small_again.turns, small, arguments.page_size);
    std::cout << "  connections through the relay:  " << proxy.connections() << "\n\n";
}

// What the link forces is exchanges times one exchange's round trip: e.g. 45 x 52 ms = 2.34 s, and
// a 2.60 s run gives 1.11, met against 1.15; a target of 0 marks the line as reference.
void print_link_run(const std::string& what, const ImporterRun& run, double target)
{
    // round_trip_seconds is 0 for a run without a delay, so only runs made through the delaying
    // relay belong here.
    const double exchanges_seconds = static_cast<double>(run.exchanges) * run.round_trip_seconds;
    const double ratio = run.import_seconds / exchanges_seconds;
    std::cout << label(what + ":") << padded(fixed(run.import_seconds, 2), 8) << " s   " << run.exchanges
              << " exchanges x " << fixed(run.round_trip_seconds * 1000, 1) << " ms = " << fixed(exchanges_seconds, 2)
              << " s   ratio " << fixed(ratio, 2);
    if (target > 0)
        std::cout << "   (target at most " << fixed(target, 2) << ")  " << verdict(ratio <= target) << "\n";
    else
        std::cout << "   (reference)\n";
}

// A distant service: the run should cost its exchanges and no more, the
// database's time hidden behind them.
void print_slow_link(const TempDir& work, const Arguments& arguments)
{
    // Both runs write into fresh files through a relay delaying the service's link by the
    // configured milliseconds; the second turns fetching ahead off.
    const std::chrono::milliseconds delay(arguments.link_delay_ms);
    const std::size_t n = arguments.products;
    const ImporterRun ahead = run_importer(work, arguments, fresh_database(work, arguments, "link_ahead").string(), n,
                                           arguments.page_size, {}, delay);
    const ImporterRun serial = run_importer(work, arguments, fresh_database(work, arguments, "link_serial").string(), n,
                                            arguments.page_size, {{"IMPORTADOR_FETCH_AHEAD", "0"}}, delay);
    std::cout << "Through a relay in front of the service delaying each direction by " << delay.count() << " ms, " << n
              << " products on a file\n";
    print_link_run("fetching ahead", ahead, 1.15);
    print_link_run("page by page", serial, 0);
    std::cout << "\n";
}

// One round trip to the server through `proxy`, its delay included: a
// prepared one-row select executed a few times, the time over the turns
// the relay counted.
double database_round_trip_seconds(const CountingProxy& proxy, const fs::path& file)
{
    // Connected through the relay with dtmConectVardex(true) before the probe and released with
    // dtmConectVardex(false) after it.
    TdtmApi database;
    database.pathBancoVardex = utf8_to_utf16(through(proxy, file));
    database.dtmConectVardex(true);
    IBQuery query(database.dtbVardex, database.ibtVardex, u"qryRoundTrip");
    query.replace_text({u"select 1 from rdb$database"});
    // Prepared before the count starts, so preparing adds neither time nor turns to the ten
    // executions.
    query.prepare();
    const std::uint64_t before = proxy.turns();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i) {
        query.open_single_row();
        query.close();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t turns = proxy.turns() - before;
    database.dtmConectVardex(false);
    // Elapsed time over the turns the relay counted, e.g. 0.42 s for 20 turns is 21 ms each; the
    // divisor is at least 1 so an uncounted probe does not divide by zero.
    return seconds / static_cast<double>(std::max<std::uint64_t>(turns, 1));
}

// A distant server (a shop's back office across a VPN, a chain's central
// server): the run should cost its round trips to it and little more; then
// a distant service as well, whose exchanges should hide the server's.
void print_distant_server(const TempDir& work, const Arguments& arguments)
{
    using namespace std::chrono_literals;
    // The server's relay delays each direction by 10 ms for the probe and both runs; the first run
    // reaches the service directly, the second through a relay delayed by the configured link
    // delay.
    const std::size_t n = arguments.products;
    const std::chrono::milliseconds service_delay(arguments.link_delay_ms);
    FirebirdServer server;
    CountingProxy proxy(server.port());
    proxy.set_delay(10ms);
    const double round_trip = database_round_trip_seconds(proxy, fresh_database(work, arguments, "distant_probe"));
    const Counted alone = counted_import(proxy, work, arguments, fresh_database(work, arguments, "distant"), n);
    const Counted both =
        counted_import(proxy, work, arguments, fresh_database(work, arguments, "distant_both"), n, {}, service_delay);

    // What the server's round trips alone would cost: e.g. 1200 turns x 21 ms = 25.2 s, and a 30 s
    // run gives 1.19, met against 1.30.
    const double waiting = static_cast<double>(alone.turns) * round_trip;
    std::cout << "Through a relay in front of the server delaying each direction by 10 ms, " << n
              << " products, the service without delay; written by " << alone.run.route << "\n"
              << label("importer:") << padded(fixed(alone.run.import_seconds, 2), 8) << " s   " << alone.turns
              << " round trips x " << fixed(round_trip * 1000, 1) << " ms = " << fixed(waiting, 2) << " s   ratio "
              << fixed(alone.run.import_seconds / waiting, 2) << "   (target at most 1.30)  "
              << verdict(alone.run.import_seconds / waiting <= 1.3) << "\n\n";

    // Each link's waiting is worked out as if alone; the run is judged against the longer of the
    // two, met when no more than 1.2 times it.
    const double service_waiting = static_cast<double>(both.run.exchanges) * both.run.round_trip_seconds;
    const double database_waiting = static_cast<double>(both.turns) * round_trip;
    const double longer = std::max(service_waiting, database_waiting);
    std::cout << "Both relays: the service's delaying each direction by " << service_delay.count()
              << " ms, the server's by 10 ms, " << n << " products; written by " << both.run.route << "\n"
              << label("importer:") << padded(fixed(both.run.import_seconds, 2), 8) << " s\n"
              << label("service:") << padded(fixed(service_waiting, 2), 8) << " s   " << both.run.exchanges
              << " exchanges x " << fixed(both.run.round_trip_seconds * 1000, 1) << " ms\n"
              << label("server:") << padded(fixed(database_waiting, 2), 8) << " s   " << both.turns << " round trips x "
              << fixed(round_trip * 1000, 1) << " ms\n"
              << label("importer / the longer:") << padded(fixed(both.run.import_seconds / longer, 2), 8)
              << "   (target at most 1.20)  " << verdict(both.run.import_seconds / longer <= 1.2) << "\n\n";
}

// One re-import in an open shop: what the back office and the counter saw.
struct ShopRun {
    // ok is false by default; sold stays empty for a run with no counter.
    bool ok = false;
    std::string outcome;
    // Unlike ImporterRun's time, this includes the process's start-up and any waiting before its
    // first request.
    double seconds = 0;  // from the process's start to its end
    CounterSales sold;
    int retries = 0;  // exchanges and pages tried again, as standard error told them
};

// Counts occurrences, not lines, and they never overlap: "aa" in "aaaa" counts 2, since each
// search resumes past the previous match.
int lines_with(const std::string& text, std::string_view part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Where the importer finds the service: straight, or through a relay.
struct ServiceFront {
    std::string base_url;
    fs::path ca_file;
};

// The re-import, with a counter selling every `sale_interval` when set.
ShopRun shop_import(const TempDir& work, const Arguments& arguments, const ServiceFront& front,
                    const std::string& database, std::optional<std::chrono::milliseconds> sale_interval)
{
    // The counter is built and selling before the importer starts, and stopped only after the
    // importer has exited, so every sale overlaps the run.
    std::optional<SellingCounter> counter;
    if (sale_interval)
        counter.emplace(CounterOptions{.database = database,
                                       .first_code = 1,
                                       .last_code = static_cast<int>(arguments.products),
                                       .interval = *sale_interval,
                                       .hold = std::chrono::milliseconds(arguments.sale_hold_ms),
                                       .seed = 11});
    // Every shop run reuses work/shop; install_with_request removes the previous run's result and
    // log first.
    const fs::path dir = install_with_request(arguments, work / "shop", database, arguments.page_size);
    const ChildOptions options = headless_importer(dir, front.base_url, front.ca_file, work / "shop.err");
    const ChildRun child = run_child(options);
    ShopRun run;
    if (counter) run.sold = counter->stop();
    run.outcome = read_text(dir / "ConfigImporta.ret");
    // The same test of success as run_importer, but a failure is recorded rather than thrown, so
    // later runs still go ahead.
    run.ok = child.exit_code == 0 && run.outcome.find("Importacao de dados Ok") != std::string::npos;
    run.seconds = child.elapsed.count();
    const std::string told = read_text(options.stderr_file);
    // Each occurrence of the retry marker in standard error counts once.
    run.retries = lines_with(told, "nova tentativa ");
    return run;
}

// Only exchanges the relay recorded with a cut answer count; exchanges with no fault or another
// fault are left out.
std::size_t cut_exchanges(const CuttingRelay& relay)
{
    const auto exchanges = relay.exchanges();
    return static_cast<std::size_t>(std::count_if(exchanges.begin(), exchanges.end(), [](const RelayedExchange& e) {
        return e.fault == RelayFault::cut_answer;
    }));
}

// The shop is open while it imports: the counter sells, and the link drops.
void print_open_shop(const TempDir& work, const Arguments& arguments)
{
    using namespace std::chrono_literals;
    // One database on a private server serves every run here; the first import goes straight to
    // the service without delay and must succeed, so every later run is a re-import.
    const std::size_t n = arguments.products;
    FirebirdServer server;
    const std::string database = server.database_name(fresh_database(work, arguments, "shop"));
    ServiceOptions service_options;
    service_options.catalogue.products = n;
    service_options.catalogue.departments = arguments.departments;
    service_options.expected_token = token;
    QuintaraService service(service_options);
    const ServiceFront straight{service.base_url(), service.ca_file()};
    if (!shop_import(work, arguments, straight, database, std::nullopt).ok)
        throw std::runtime_error("the open shop's first import failed");
    // The 250 ms delay on the products path stays for the rest of the function, for the quiet run
    // and for every run through the relay, which forwards to this same service.
    service.delay(QuintaraService::products_path, 250ms);
    // The quiet run, straight and with no counter, is the time the slowest flaky run is set
    // beside.
    const ShopRun quiet = shop_import(work, arguments, straight, database, std::nullopt);

    // The relay cuts one exchange in ten partway through its answer, for every run that goes
    // through it.
    CuttingRelay relay({service.base_url(), service.ca_file()});
    relay.cut_every(10);
    const ServiceFront flaky{relay.base_url(), relay.ca_file()};
    std::vector<ShopRun> runs;
    for (std::size_t i = 0; i < arguments.shop_runs; ++i)
        runs.push_back(
            shop_import(work, arguments, flaky, database,
                        std::chrono::milliseconds(1000 / std::max<std::size_t>(arguments.sales_per_second, 1))));
    // Totals over all runs: runs that ended Ok, sales, sales tried again after a conflict, retries
    // told, the slowest run and the longest wait of any sale.
    std::size_t ok = 0, sales = 0, tries_again = 0;
    int retries = 0;
    double slowest = 0;
    std::chrono::milliseconds longest_wait{0};
    for (const auto& run : runs) {
        ok += run.ok ? 1 : 0;
        sales += run.sold.sales.size();
        tries_again += static_cast<std::size_t>(run.sold.tries_again);
        retries += run.retries;
        slowest = std::max(slowest, run.seconds);
        longest_wait = std::max(longest_wait, run.sold.longest_wait);
    }
    // Targets: every run Ok, and no sale waiting more than one second.
    std::cout << "An open shop: " << n << " products imported again in pages of " << arguments.page_size
              << " on a private server, each page 250 ms late, while a counter sells " << arguments.sales_per_second
              << " items a second and a relay cuts one exchange in ten midway through its answer\n"
              << label("runs that ended Ok:") << padded(whole(static_cast<long long>(ok)), 8) << " of " << runs.size()
              << "   (target: all)  " << verdict(ok == runs.size()) << "\n"
              << label("sales:") << padded(whole(static_cast<long long>(sales)), 8) << ", " << tries_again
              << " of them tried again after a conflict\n"
              << label("longest wait of a sale:") << padded(whole(longest_wait.count()), 8)
              << " ms   (target at most 1000)  " << verdict(longest_wait <= 1s) << "\n"
              << label("exchanges cut:") << padded(whole(static_cast<long long>(cut_exchanges(relay))), 8) << "\n"
              << label("retries told:") << padded(whole(retries), 8) << "\n"
              << label("slowest run:") << padded(fixed(slowest, 2), 8) << " s, against " << fixed(quiet.seconds, 2)
              << " s with nothing going on\n";
    // Each failed run's result is shown, cut to 300 characters.
    for (const auto& run : runs)
        if (!run.ok) std::cout << "  a run ended: " << run.outcome.substr(0, 300) << "\n";
    std::cout << "\n";
}

// The embedded engine's page cache grows with the file up to its default
// size; fixed in the database's header, what is left to grow is the
// importer's own.
void fix_page_cache(const fs::path& database, std::size_t pages)
{
    // Only gfix's exit code is checked, not what it writes.
    ChildOptions options;
    options.args = {
        "gfix",           "-user", "SYSDBA", "-password", "plumbdoor", "-buffers", whole(static_cast<long long>(pages)),
        database.string()};
    const ChildRun run = run_child(options);
    if (run.exit_code != 0) throw std::runtime_error("gfix -buffers failed (" + whole(run.exit_code) + ")");
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        // A bad option throws before anything runs, and is reported by the catch below.
        const Arguments arguments = parse_arguments(argc, argv);
        // The importer, isql-fb and the script text must agree on the code page.
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        TempDir work;
        const std::size_t n = arguments.products;
        const std::size_t large = arguments.large_products;
        // Each --only part runs alone and returns; the file part builds only the floor for
        // products, without the replay.
        if (arguments.only == "server") {
            print_distant_server(work, arguments);
            return 0;
        }
        if (arguments.only == "shop") {
            print_open_shop(work, arguments);
            return 0;
        }
        if (arguments.only == "file") {
            const TwoImports imports = import_twice(work, arguments, n, "imported");
            const Catalogue catalogue(CatalogueOptions{.products = n, .departments = arguments.departments});
            const ImportedPages pages = imported_pages(catalogue, arguments.page_size, token);
            print_embedded_pair(work, arguments, EngineFloor(pages), catalogue, imports, false);
            return 0;
        }

        std::cout << "Import benchmark: " << n << " and " << large << " products in " << arguments.departments
                  << " departments, pages of " << arguments.page_size << "\n\n";

        // Every run whose peak memory is read comes before this program
        // loads the engine: a spawned child's peak counts this program's own
        // peak at the time.
        const TwoImports imports = import_twice(work, arguments, n, "imported");
        // The large catalogue's two imports also come before the engine is loaded, as the comment
        // above requires.
        const TwoImports large_imports = import_twice(work, arguments, large, "large");
        const ImporterRun& first = imports.first;
        // The small run is the baseline every growth percentage below is measured from.
        const ImporterRun small = run_importer(work, arguments, fresh_database(work, arguments, "small").string(),
                                               arguments.small_products, arguments.page_size);
        // The page size equals the catalogue, so the service sends everything in one page; its
        // memory over the paged run is what holding that page costs.
        const ImporterRun one_page =
            run_importer(work, arguments, fresh_database(work, arguments, "one_page").string(), n, n);
        // Fetching ahead off: the baseline for both what fetching ahead adds and what one more
        // held page costs.
        const ImporterRun page_by_page =
            run_importer(work, arguments, fresh_database(work, arguments, "page_by_page").string(), n,
                         arguments.page_size, {{"IMPORTADOR_FETCH_AHEAD", "0"}});

        // Each fixed-cache run gets a fresh file whose header is set to 128 pages before the
        // importer opens it.
        constexpr std::size_t cache_pages = 128;
        const auto with_fixed_cache = [&](std::size_t products, const std::string& name) {
            const fs::path file = fresh_database(work, arguments, name);
            fix_page_cache(file, cache_pages);
            return run_importer(work, arguments, file.string(), products, arguments.page_size);
        };
        const ImporterRun small_fixed = with_fixed_cache(arguments.small_products, "small_fixed_cache");
        const ImporterRun large_fixed = with_fixed_cache(large, "large_fixed_cache");

        // Catalogue, pages and floor for products are built only now, after every memory run; the
        // floor is reused over TCP below.
        const Catalogue catalogue(CatalogueOptions{.products = n, .departments = arguments.departments});
        const ImportedPages pages = imported_pages(catalogue, arguments.page_size, token);
        const EngineFloor floor(pages);
        print_embedded_pair(work, arguments, floor, catalogue, imports, true);
        {
            const Catalogue large_catalogue(CatalogueOptions{.products = large, .departments = arguments.departments});
            const ImportedPages large_pages = imported_pages(large_catalogue, arguments.page_size, token);
            const EngineFloor large_floor(large_pages);
            print_embedded_pair(work, arguments, large_floor, large_catalogue, large_imports, false);
        }

        print_over_tcp(work, arguments, floor);
        print_slow_link(work, arguments);
        print_distant_server(work, arguments);
        print_open_shop(work, arguments);

        // e.g. 82000 kB against a small run's 78000 kB is +5.1 %, met within 10 %.
        const double growth = 100.0 * (first.peak_resident_kb - small.peak_resident_kb) / small.peak_resident_kb;
        const double large_growth =
            100.0 * (large_imports.first.peak_resident_kb - small.peak_resident_kb) / small.peak_resident_kb;
        // The one-page run's excess over the paged run, in bytes, over the one page's body: e.g.
        // 40 MB over a 6 MB body is 6.7 x, met against 8.
        const double over_paged = (one_page.peak_resident_kb - first.peak_resident_kb) * 1024.0;
        const double page_multiple = over_paged / one_page.first_page_bytes;
        std::cout << "Peak resident memory of the importer\n"
                  << "  " << padded(whole(arguments.small_products), 6) << " products, pages of " << arguments.page_size
                  << ":  " << padded(megabytes(small.peak_resident_kb), 9) << "\n"
                  << "  " << padded(whole(n), 6) << " products, pages of " << arguments.page_size << ":  "
                  << padded(megabytes(first.peak_resident_kb), 9) << "   " << (growth >= 0 ? "+" : "")
                  << fixed(growth, 1) << " % (target within 10 %)  " << verdict(growth <= 10.0) << "\n"
                  << "  " << padded(whole(large), 6) << " products, pages of " << arguments.page_size << ":  "
                  << padded(megabytes(large_imports.first.peak_resident_kb), 9) << "   "
                  << (large_growth >= 0 ? "+" : "") << fixed(large_growth, 1) << " % (target within 10 %)  "
                  << verdict(large_growth <= 10.0) << "\n"
                  << "  " << padded(whole(n), 6)
                  << " products, one page:     " << padded(megabytes(one_page.peak_resident_kb), 9) << "   "
                  << megabytes(static_cast<long>(over_paged / 1024)) << " over pages of " << arguments.page_size
                  << " = " << fixed(page_multiple, 1) << " x the page's "
                  << megabytes(static_cast<long>(one_page.first_page_bytes / 1024)) << " body (target at most 8 x)  "
                  << verdict(page_multiple <= 8.0) << "\n";
        // What one page of the run costs, from the run in one page: the
        // pages it holds at once besides what every run holds.
        const double pages_per_run = static_cast<double>((n + arguments.page_size - 1) / arguments.page_size);
        // Holding every page at once against one at a time differs by all pages but one: e.g. 40
        // pages with 39 MB between the two runs gives 1 MB a page.
        const double page_kb = (one_page.peak_resident_kb - page_by_page.peak_resident_kb) / (pages_per_run - 1);
        // Met when fetching ahead adds no more than one such page.
        const long ahead_kb = first.peak_resident_kb - page_by_page.peak_resident_kb;
        std::cout << "  " << padded(whole(n), 6)
                  << " products, page by page:  " << padded(megabytes(page_by_page.peak_resident_kb), 9)
                  << "   fetching ahead adds " << fixed(ahead_kb / 1024.0, 1) << " MB; a page of "
                  << arguments.page_size << " costs " << fixed(page_kb / 1024.0, 1) << " MB (target at most one page)  "
                  << verdict(ahead_kb <= page_kb) << "\n";
        // Growth between the small and large catalogues with the engine's page cache held at 128
        // pages.
        const double fixed_growth =
            100.0 * (large_fixed.peak_resident_kb - small_fixed.peak_resident_kb) / small_fixed.peak_resident_kb;
        std::cout << "  the engine's page cache fixed at " << cache_pages << " pages (gfix -buffers):\n"
                  << "  " << padded(whole(arguments.small_products), 6) << " products, pages of " << arguments.page_size
                  << ":  " << padded(megabytes(small_fixed.peak_resident_kb), 9) << "\n"
                  << "  " << padded(whole(large), 6) << " products, pages of " << arguments.page_size << ":  "
                  << padded(megabytes(large_fixed.peak_resident_kb), 9) << "   " << (fixed_growth >= 0 ? "+" : "")
                  << fixed(fixed_growth, 1) << " % (target within 10 %)  " << verdict(fixed_growth <= 10.0) << "\n";
        std::cout << "  one page import: " << fixed(one_page.import_seconds, 2) << " s\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "import-bench: " << e.what() << "\n";
        return 1;
    }
}
