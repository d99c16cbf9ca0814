// vantrel_bench: the load driver and baseline server of the benchmarks
// (bench/run drives it).
//
//   vantrel_bench baseline --port P [--threads N]
//       the baseline server (bench/BaselineServer.h), until killed
//   vantrel_bench make-accounts --folder DIR --count N
//       an account database "vrnacc.dbx" in DIR with the users b0 .. bN-1
//       (password "p")
//   vantrel_bench wait-login --port P [--timeout S]
//       logs in b0 again and again until a login is accepted: exit 0 and
//       the milliseconds waited on standard output, or exit 1
//   vantrel_bench table --vrn PORT:PID --baseline PORT:PID [--full]
//                       [--startup VRN_MS:BASELINE_MS] [--server NAME]
//       runs every scenario against both servers and prints one table of
//       figures, baselines and ratios; NAME is the server name in contact
//       addresses (default: this host's address)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "accounts/AccountDatabase.h"
#include "accounts/DatabaseStorage.h"
#include "bench/BaselineServer.h"
#include "bench/LoadClient.h"
#include "bench/Wire.h"
#include "foundation/Socket.h"
#include "server/ClientProtocol.h"

namespace {

using bench::Clock;
using bench::LoadClient;
using bench::Target;

constexpr char kPassword[] = "p";
constexpr int kInFlight = 256;

struct Options {
  std::vector<std::string> args;
  std::string Get(const std::string& name, const std::string& fallback = "") const {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      if (args[i] == name) return args[i + 1];
    }
    return fallback;
  }
  bool Has(const std::string& name) const {
    return std::find(args.begin(), args.end(), name) != args.end();
  }
};

std::string User(int i) { return "b" + std::to_string(i); }

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Loopback source addresses for the client connections.
std::vector<std::string> Sources() {
  std::vector<std::string> out;
  for (int i = 1; i <= 8; ++i) out.push_back("127.0.0." + std::to_string(i));
  return out;
}

// One server under measurement.
struct Side {
  std::string name;
  Target target;
  long pid = 0;
};

// A figure of one side: empty when not available.
using Figure = std::optional<double>;

// Logs in the users [first, first + count) with at most kInFlight at once;
// the number accepted. `keys` receives the session keys by user index.
int LoginRange(LoadClient& client, int first, int count, std::unordered_map<int, uint32_t>* keys,
               std::unordered_map<int, int>* session_users, Clock::duration limit) {
  int started = 0, accepted = 0, done = 0;
  std::function<void()> launch = [&] {
    while (started < count && client.Pending() < kInFlight) {
      const int user = first + started++;
      client.Login(User(user), kPassword, [&, user](int session, uint32_t key) {
        ++done;
        if (session >= 0) {
          ++accepted;
          if (keys) (*keys)[user] = key;
          if (session_users) (*session_users)[session] = user;
        }
        launch();
      });
    }
  };
  launch();
  client.RunUntil([&] { return done >= count; }, limit);
  return accepted;
}

// --- sessions held, memory per session, logins per second -------------------

struct SessionFigures {
  std::vector<int> steps;
  std::vector<Figure> held, kb_per_session;
  Figure logins_per_second, held_after_hold;
};

SessionFigures RunSessions(const Side& side, const std::vector<int>& steps, int hold_seconds) {
  SessionFigures f;
  f.steps = steps;
  LoadClient client(side.target, Sources());
  const uint64_t rss0 = platform::ResidentBytes(side.pid);
  int total = 0;
  double login_time = 0;
  for (int step : steps) {
    const Clock::time_point t0 = Clock::now();
    const int accepted = LoginRange(client, total, step - total, nullptr, nullptr, std::chrono::seconds(300));
    login_time += Seconds(Clock::now() - t0);
    total = step;
    if (accepted == 0) break;
    client.RunUntil([] { return false; }, std::chrono::seconds(1));
    const uint64_t rss = platform::ResidentBytes(side.pid);
    const int held = client.OpenSessions();
    f.held.push_back(held);
    f.kb_per_session.push_back(held > 0 && rss > rss0 ? (rss - rss0) / 1024.0 / held : 0.0);
  }
  if (!f.held.empty()) {
    f.logins_per_second = client.OpenSessions() / login_time;
    client.RunUntil([] { return false; }, std::chrono::seconds(hold_seconds));
    f.held_after_hold = client.OpenSessions();
  }
  f.held.resize(steps.size());
  f.kb_per_session.resize(steps.size());
  client.CloseSessions();
  client.RunUntil([] { return false; }, std::chrono::seconds(2));
  return f;
}

// --- status fan-out ----------------------------------------------------------

struct FanOutFigures {
  Figure pushes_per_second, p50_ms, p99_ms;
};

// `users` watchees, each watched by `watchers` of the other users (a ring);
// with users 1 the watchers are b1 .. bW. `rounds` status changes of every
// watchee, one round after the other.
FanOutFigures RunFanOut(const Side& side, const std::string& server, int users, int watchers,
                        int rounds) {
  FanOutFigures f;
  LoadClient client(side.target, Sources());
  const int sessions = users == 1 ? watchers + 1 : users;
  std::unordered_map<int, uint32_t> keys;
  if (LoginRange(client, 0, sessions, &keys, nullptr, std::chrono::seconds(120)) < sessions) {
    return f;
  }
  std::vector<double> latencies;
  int round_pushes = 0;
  client.OnPush([&](int, const uint8_t* body, uint32_t n) {
    TaggedRecord push;
    TaggedRecord job;
    if (!push.Parse(body, n) || push.GetInt("ProtocolId") != bench::kStatusPush ||
        !push.GetRecord("ProtocolData", job)) {
      return;
    }
    const int64_t sent = std::atoll(job.GetString("StatusDescription").CStr());
    if (sent <= 0) return;
    latencies.push_back((NowNs() - sent) / 1e6);
    ++round_pushes;
  });

  // Each watcher subscribes to its watchees in one request.
  int subscribed = 0, done = 0;
  const int requests = users == 1 ? watchers : users;
  for (int w = 0; w < requests; ++w) {
    std::string list;
    const int watcher = users == 1 ? w + 1 : w;
    for (int k = 1; k <= (users == 1 ? 1 : watchers); ++k) {
      const int watchee = users == 1 ? 0 : (w + users - k) % users;
      if (!list.empty()) list += "|";
      list += bench::Address(User(watchee), server) + ";" + bench::Address(User(watcher), server);
    }
    TaggedRecord body;
    body.SetString("WatcheeList", String(list));
    client.Request(kRequestPresenceSubscribe, body, [&](bool replied, uint32_t status, const bench::Bytes&) {
      ++done;
      if (replied && status == 1) ++subscribed;
    });
    if (client.Pending() >= kInFlight) client.RunUntil([&] { return client.Pending() < kInFlight; }, std::chrono::seconds(60));
  }
  client.RunUntil([&] { return done >= requests; }, std::chrono::seconds(60));
  if (subscribed == 0) return f;

  const int expected = users * watchers;
  int updated = 0;
  const Clock::time_point t0 = Clock::now();
  int pushes = 0;
  for (int r = 0; r < rounds; ++r) {
    round_pushes = 0;
    int replies = 0;
    for (int u = 0; u < users; ++u) {
      TaggedRecord body;
      body.SetString("UserName", String(User(u)));
      body.SetUInt("SessionKey", keys[u]);
      body.SetInt("UserStatus", r % 2 == 0 ? 3 : 2);
      body.SetString("StatusLabel", String("round " + std::to_string(r)));
      body.SetString("StatusDescription", String(std::to_string(NowNs())));
      client.Request(kRequestStatusUpdate, body, [&](bool replied, uint32_t status, const bench::Bytes&) {
        ++replies;
        if (replied && status == 1) ++updated;
      });
      if (client.Pending() >= kInFlight) client.RunUntil([&] { return client.Pending() < kInFlight; }, std::chrono::seconds(60));
    }
    client.RunUntil([&] { return round_pushes >= expected && replies >= users; }, std::chrono::seconds(10));
    pushes += round_pushes;
  }
  const double elapsed = Seconds(Clock::now() - t0);
  client.CloseSessions();
  client.RunUntil([] { return false; }, std::chrono::seconds(2));
  if (updated == 0) return f;
  f.pushes_per_second = pushes / elapsed;
  f.p50_ms = Percentile(latencies, 0.5);
  f.p99_ms = Percentile(latencies, 0.99);
  return f;
}

// --- STATUSLOOKUP from many clients ----------------------------------------

struct LookupFigures {
  Figure per_second, p50_ms, p99_ms;
};

LookupFigures RunLookups(const Side& side, const std::string& server, int threads, int seconds,
                         int users) {
  LookupFigures f;
  std::vector<std::vector<double>> latencies(threads);
  std::atomic<long> answered{0};
  std::vector<std::thread> running;
  const Clock::time_point t0 = Clock::now();
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      LoadClient client(side.target, Sources());
      std::mt19937 random(static_cast<unsigned>(t + 1));
      const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
      std::function<void()> launch = [&] {
        while (Clock::now() < end && client.Pending() < 32) {
          TaggedRecord body;
          body.SetString("RequesteeUserName", String(User(static_cast<int>(random() % users))));
          body.SetString("RequesteeServerName", String(server));
          body.SetString("RequesterUserName", String(User(0)));
          body.SetString("RequesterServerName", String(server));
          const Clock::time_point start = Clock::now();
          client.Request(kRequestStatusLookup, body, [&, start](bool replied, uint32_t status, const bench::Bytes&) {
            if (replied && status == 1) {
              latencies[t].push_back(Seconds(Clock::now() - start) * 1000);
              ++answered;
            }
            launch();
          });
        }
      };
      launch();
      client.RunUntil([&] { return Clock::now() >= end && client.Pending() == 0; },
                      std::chrono::seconds(seconds + 30));
    });
  }
  for (auto& t : running) t.join();
  const double elapsed = Seconds(Clock::now() - t0);
  if (answered == 0) return f;
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  f.per_second = answered / elapsed;
  f.p50_ms = Percentile(all, 0.5);
  f.p99_ms = Percentile(all, 0.99);
  return f;
}

// --- the table ---------------------------------------------------------------

std::string Cell(const Figure& f, int decimals) {
  if (!f) return "not available";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, *f);
  return text;
}

void Row(const std::string& name, const Figure& vrn, const Figure& base, int decimals,
         const std::string& aim) {
  std::string ratio = "-";
  if (vrn && base && *base != 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *vrn / *base);
    ratio = text;
  }
  std::printf("| %-46s | %13s | %13s | %6s | %-14s |\n", name.c_str(), Cell(vrn, decimals).c_str(),
              Cell(base, decimals).c_str(), ratio.c_str(), aim.c_str());
  std::fflush(stdout);
}

std::string MachineLine() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long kb = 0;
  meminfo >> key >> kb;
  char text[128];
  std::snprintf(text, sizeof text, "%u cores, %.1f GiB memory", std::thread::hardware_concurrency(),
                kb / 1024.0 / 1024.0);
  return text;
}

bool ParseSide(const std::string& text, const std::string& name, Side& side) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  side.name = name;
  side.target.port = std::atoi(text.substr(0, colon).c_str());
  side.pid = std::atol(text.substr(colon + 1).c_str());
  return side.target.port > 0;
}

std::string LocalAddress() {
  char buffer[64] = {};
  return GetLocalAddress(buffer, sizeof buffer) ? buffer : "127.0.0.1";
}

int Table(const Options& o) {
  Side vrn, base;
  if (!ParseSide(o.Get("--vrn"), "vrn", vrn) || !ParseSide(o.Get("--baseline"), "baseline", base)) {
    std::fprintf(stderr, "table: --vrn PORT:PID and --baseline PORT:PID are needed\n");
    return 2;
  }
  platform::RaiseDescriptorLimit(1 << 20);
  const bool full = o.Has("--full");
  const std::string server = o.Get("--server", LocalAddress());
  const std::vector<int> steps = full ? std::vector<int>{1000, 5000, 10000, 19000}
                                      : std::vector<int>{1000, 4000};
  std::printf("Machine: %s; %s run\n\n", MachineLine().c_str(), full ? "full" : "short");
  std::printf("| %-46s | %13s | %13s | %6s | %-14s |\n", "figure", "vrn", "baseline", "ratio", "aim");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(15, '-').c_str(),
              std::string(15, '-').c_str(), std::string(8, '-').c_str(), std::string(16, '-').c_str());

  // --only NAME runs one group of scenarios: sessions, fanout, lookup.
  const std::string only = o.Get("--only");
  auto want = [&](const char* name) { return only.empty() || only == name; };

  const int hold = full ? 70 : 5;
  if (want("sessions")) {
  const SessionFigures sv = RunSessions(vrn, steps, hold);
  const SessionFigures sb = RunSessions(base, steps, hold);
  for (size_t i = 0; i < steps.size(); ++i) {
    Row("sessions held of " + std::to_string(steps[i]), sv.held[i], sb.held[i], 0,
        i + 1 == steps.size() && full ? "19000" : "all");
  }
  Row("sessions held after " + std::to_string(hold) + " s of beats", sv.held_after_hold,
      sb.held_after_hold, 0, "all");
  for (size_t i = 0; i < steps.size(); ++i) {
    Row("resident KB per session at " + std::to_string(steps[i]), sv.kb_per_session[i],
        sb.kb_per_session[i], 1, "<= 16, linear");
  }
  Row("logins per second while sessions accumulate", sv.logins_per_second, sb.logins_per_second, 0,
      ">= 5000");
  }

  if (want("fanout")) {
  const int rounds = full ? 50 : 10;
  const FanOutFigures one_v = RunFanOut(vrn, server, 1, 1000, rounds);
  const FanOutFigures one_b = RunFanOut(base, server, 1, 1000, rounds);
  Row("fan-out 1 x 1000 watchers: pushes per second", one_v.pushes_per_second,
      one_b.pushes_per_second, 0, ">= 50000");
  Row("fan-out 1 x 1000: latency median (ms)", one_v.p50_ms, one_b.p50_ms, 2, "");
  Row("fan-out 1 x 1000: latency 99th pct (ms)", one_v.p99_ms, one_b.p99_ms, 2, "< 100");
  const int many_rounds = full ? 10 : 3;
  const FanOutFigures many_v = RunFanOut(vrn, server, 1000, 10, many_rounds);
  const FanOutFigures many_b = RunFanOut(base, server, 1000, 10, many_rounds);
  Row("fan-out 1000 x 10 watchers: pushes per second", many_v.pushes_per_second,
      many_b.pushes_per_second, 0, ">= 50000");
  Row("fan-out 1000 x 10: latency median (ms)", many_v.p50_ms, many_b.p50_ms, 2, "");
  Row("fan-out 1000 x 10: latency 99th pct (ms)", many_v.p99_ms, many_b.p99_ms, 2, "");
  }

  if (want("lookup")) {
  const int threads = full ? 8 : 4;
  const int seconds = full ? 20 : 5;
  const LookupFigures lv = RunLookups(vrn, server, threads, seconds, 1000);
  const LookupFigures lb = RunLookups(base, server, threads, seconds, 1000);
  Row("STATUSLOOKUP requests per second", lv.per_second, lb.per_second, 0, "");
  Row("STATUSLOOKUP latency median (ms)", lv.p50_ms, lb.p50_ms, 2, "");
  Row("STATUSLOOKUP latency 99th pct (ms)", lv.p99_ms, lb.p99_ms, 2, "");
  }

  const std::string startup = o.Get("--startup");
  Figure start_v, start_b;
  if (!startup.empty()) {
    const size_t colon = startup.find(':');
    const double v = std::atof(startup.substr(0, colon).c_str());
    const double b = colon == std::string::npos ? 0 : std::atof(startup.substr(colon + 1).c_str());
    if (v > 0) start_v = v / 1000;
    if (b > 0) start_b = b / 1000;
  }
  Row("start-up to first login, 100000 accounts (s)", start_v, start_b, 2, "< 3");
  return 0;
}

// --- the other commands -------------------------------------------------------

int MakeAccounts(const Options& o) {
  const std::string folder = o.Get("--folder");
  const int count = std::atoi(o.Get("--count", "0").c_str());
  if (folder.empty() || count <= 0) {
    std::fprintf(stderr, "make-accounts: --folder DIR --count N\n");
    return 2;
  }
  AccountDatabase db(DatabaseStorage::Default());
  const String dir(folder.back() == '/' ? folder : folder + "/");
  if (!db.Open("vrnacc", dir)) {
    std::fprintf(stderr, "make-accounts: cannot open the database in %s\n", folder.c_str());
    return 1;
  }
  for (int i = 0; i < count; ++i) {
    TaggedRecord record;
    record.SetString("UserName", String(User(i)));
    record.SetString("Password", kPassword);
    record.SetString("FirstName", "Bench");
    record.SetString("LastName", String(User(i)));
    record.SetInt("PrivacyMode", 2);
    if (!db.Insert(record)) {
      std::fprintf(stderr, "make-accounts: insert %d failed\n", i);
      return 1;
    }
  }
  db.Close();
  return 0;
}

int WaitLogin(const Options& o) {
  Target target;
  target.port = std::atoi(o.Get("--port", "0").c_str());
  const int timeout = std::atoi(o.Get("--timeout", "60").c_str());
  const Clock::time_point t0 = Clock::now();
  while (Clock::now() - t0 < std::chrono::seconds(timeout)) {
    LoadClient client(target, {});
    bool done = false, accepted = false;
    client.Login(User(0), kPassword, [&](int session, uint32_t) {
      done = true;
      accepted = session >= 0;
    });
    client.RunUntil([&] { return done; }, std::chrono::seconds(5));
    if (accepted) {
      std::printf("%.2f\n", Seconds(Clock::now() - t0) * 1000);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 2; i < argc; ++i) o.args.push_back(argv[i]);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "baseline") {
    platform::RaiseDescriptorLimit(1 << 20);
    const int port = std::atoi(o.Get("--port", "0").c_str());
    const int threads = std::atoi(o.Get("--threads", std::to_string(std::max(1u, std::thread::hardware_concurrency() / 2))).c_str());
    return bench::RunBaselineServer("0.0.0.0", port, threads) ? 0 : 1;
  }
  if (command == "make-accounts") return MakeAccounts(o);
  if (command == "wait-login") return WaitLogin(o);
  if (command == "table") return Table(o);
  std::fprintf(stderr, "usage: vantrel_bench baseline|make-accounts|wait-login|table ...\n");
  return 2;
}
