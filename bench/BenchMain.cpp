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
//                       [--only sessions|fanout|lookup] [--workers N]
//       runs every scenario against both servers and prints one table of
//       figures, baselines and ratios; NAME is the server name in contact
//       addresses (default: this host's address); N the worker processes
//       of the sessions scenario (default 4)
//   vantrel_bench sessions-worker --port P [--address A] --sources A1,A2..
//       one worker of the sessions scenario, driven over its standard
//       input and output by the table command
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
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
#include "platform/Program.h"
#include "platform/WorkerProcess.h"
#include "server/network/ClientProtocol.h"

namespace {

using bench::Clock;
using bench::LoadClient;
using bench::Target;

// MakeAccounts stores this password and every login sends it, so a database made with another
// value makes the logins fail.
constexpr char kPassword[] = "p";
// Logins in flight at once, over all the sessions workers together.
constexpr int kInFlight = 256;
// Worker processes that hold the sessions' clients (table --workers N).
constexpr int kSessionWorkers = 4;

// The words after the command name, kept in order as one flat list. Get returns the word after the
// first match, so a name standing last has no value and yields the fallback. Has only asks whether
// the word is present, which suits flags such as --full.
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

// Picks the nearest rank without interpolating: with 100 values and p 0.99, 0.99 * 99 + 0.5 =
// 98.51 gives index 98. The values are taken by copy because the sort must not reorder the
// caller's list. An empty list gives 0.
double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t at = std::min(values.size() - 1, static_cast<size_t>(p * (values.size() - 1) + 0.5));
  return values[at];
}

// RunFanOut sends this value as text in a status and subtracts it when the push comes back, so
// both readings come from the same clock in the same process.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Loopback source addresses for the client connections.
std::vector<std::string> Sources() {
  // Each source address has its own range of ephemeral ports towards the one server port, so eight
  // of them allow far more connections than a single address would.
  std::vector<std::string> out;
  for (int i = 1; i <= 8; ++i) out.push_back("127.0.0." + std::to_string(i));
  return out;
}

// One server under measurement.
struct Side {
  std::string name;
  Target target;
  // Used to read the server's resident memory and descriptor count from outside, so it must be the
  // process that holds the sessions.
  long pid = 0;
};

// A figure of one side: empty when not available.
using Figure = std::optional<double>;

// Logs in the users [first, first + count) with at most `in_flight` at
// once; the number accepted. `keys` receives the session keys by user index.
int LoginRange(LoadClient& client, int first, int count, std::unordered_map<int, uint32_t>* keys,
               std::unordered_map<int, int>* session_users, Clock::duration limit,
               int in_flight = kInFlight) {
  // done counts refused and failed logins too, so the wait below ends once each login has an
  // outcome, whether or not it was accepted.
  int started = 0, accepted = 0, done = 0;
  // A std::function rather than a plain lambda because the login callback has to call launch
  // again. That keeps the window full: with 1000 users and 256 in flight, the first call starts
  // 256 logins and completions start the rest.
  std::function<void()> launch = [&] {
    while (started < count && client.Pending() < in_flight) {
      // user is fixed here and captured by value, since started has moved on by the time the reply
      // arrives.
      const int user = first + started++;
      client.Login(User(user), kPassword, [&, user](int session, uint32_t key) {
        ++done;
        // A negative session means the login was not accepted; such a user gets no entry in either
        // map.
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
//
// The sessions' clients live in worker processes (vantrel_bench
// sessions-worker), each on its own loopback source addresses, so that
// neither one process's descriptors nor one address's ephemeral ports run
// out. The parent speaks to each worker in lines over its channel
// (platform/WorkerProcess.h):
//   login FIRST COUNT IN_FLIGHT  ->  logged ACCEPTED
//       logs in b<FIRST> .. b<FIRST+COUNT-1>, which keep their sessions
//   hold SECONDS                 ->  open SESSIONS
//       runs (beating) for that long: the sessions still open
//   close                        ->  closed
//       resets every session; the worker then ends
// Between commands a worker keeps beating and watching its sessions.

constexpr int kLoginStepSeconds = 300;

// The worker processes of one sessions run, seen from the parent.
class SessionWorkers {
 public:
  SessionWorkers() = default;
  ~SessionWorkers() { End(); }
  // The object owns the workers' channels and processes, and a copy would close and end them
  // twice.
  SessionWorkers(const SessionWorkers&) = delete;
  SessionWorkers& operator=(const SessionWorkers&) = delete;

  // Starts `count` workers against the target, the source addresses dealt
  // out among them in turn. False when one cannot start.
  bool Start(const Target& target, int count) {
    // A worker is this same executable, started with the sessions-worker command.
    const std::string program = platform::ProgramPath();
    const std::vector<std::string> sources = Sources();
    for (int k = 0; k < count; ++k) {
      std::string mine;
      for (size_t i = static_cast<size_t>(k); i < sources.size(); i += static_cast<size_t>(count)) {
        mine += (mine.empty() ? "" : ",") + sources[i];
      }
      // With more workers than addresses the later ones get none from the loop, so they share: of
      // nine workers, the last one reuses 127.0.0.1.
      if (mine.empty()) mine = sources[static_cast<size_t>(k) % sources.size()];
      int channel = -1;
      const long pid =
          platform::StartWorker(program,
                                {program, "sessions-worker", "--address", target.address, "--port",
                                 std::to_string(target.port), "--sources", mine},
                                &channel);
      if (pid < 0) return false;
      // The worker is recorded before the poller is told of it, so that End closes its channel and
      // ends its process even if Add fails. Its index in workers_ becomes the event tag by which
      // Ask finds it again.
      workers_.push_back({pid, channel, {}});
      if (!poller_.Add(channel, workers_.size() - 1, false)) return false;
    }
    return true;
  }

  int Count() const { return static_cast<int>(workers_.size()); }

  // Sends each worker its line; then waits for every worker's answer (up
  // to `limit`): the answers' numbers by worker, empty when one failed.
  std::vector<long> Ask(const std::vector<std::string>& lines, Clock::duration limit) {
    // All lines go out before any answer is awaited, so the workers carry out their commands side
    // by side. `lines` needs at least one entry per worker.
    for (size_t k = 0; k < workers_.size(); ++k) {
      const std::string line = lines[k] + "\n";
      // A partial write counts as failure; the commands are short lines, and there is no code here
      // to send a remainder.
      if (platform::WriteSome(workers_[k].channel, line.data(), line.size()) !=
          static_cast<long>(line.size())) {
        return {};
      }
    }
    std::vector<long> answers(workers_.size());
    std::vector<bool> answered(workers_.size(), false);
    size_t left = workers_.size();
    const Clock::time_point end = Clock::now() + limit;
    platform::PollEvent events[64];
    while (left > 0) {
      if (Clock::now() >= end) return {};
      // The short wait lets the loop come back to the deadline check even when no worker says
      // anything.
      const int n = poller_.Wait(events, 64, 100);
      for (int i = 0; i < n; ++i) {
        const size_t k = events[i].tag;
        Worker& w = workers_[k];
        char buffer[256];
        const long got = platform::ReadSome(w.channel, buffer, sizeof buffer);
        // One lost worker makes the whole round fail, since a sum over the others would pass for a
        // complete figure.
        if (got <= 0) return {};  // the worker is gone
        // An answer can arrive in pieces, so bytes collect in the worker's own input until a
        // newline completes the line.
        w.input.append(buffer, static_cast<size_t>(got));
        const size_t eol = w.input.find('\n');
        if (eol == std::string::npos || answered[k]) continue;
        const std::string line = w.input.substr(0, eol);
        w.input.erase(0, eol + 1);
        const size_t space = line.find(' ');
        // Only the number after the first space is used: "logged 250" gives 250, and a line
        // without a space gives 0. The word itself is not compared with the command that was sent.
        answers[k] = space == std::string::npos ? 0 : std::atol(line.c_str() + space + 1);
        answered[k] = true;
        --left;
      }
    }
    return answers;
  }

  // The same line to every worker.
  std::vector<long> AskAll(const std::string& line, Clock::duration limit) {
    return Ask(std::vector<std::string>(workers_.size(), line), limit);
  }

  // Ends every worker (they end on their own once their channel closes).
  void End() {
    // All channels are closed before the first worker is waited for, so they shut down at the same
    // time rather than one after another. Clearing the list makes a second call harmless, which
    // matters because RunSessions calls End and the destructor calls it again.
    for (Worker& w : workers_) platform::CloseDescriptor(w.channel);
    for (Worker& w : workers_) platform::EndWorker(w.pid, 5000);
    workers_.clear();
  }

 private:
  struct Worker {
    long pid;
    int channel;
    // Bytes received from the worker that do not yet form a consumed line.
    std::string input;
  };
  std::vector<Worker> workers_;
  platform::EventPoller poller_;
};

long Sum(const std::vector<long>& values) {
  long total = 0;
  for (long v : values) total += v;
  return total;
}

// The vectors run parallel to steps, one entry per step. An entry stays empty when its step was
// not reached or its value could not be read, and the table then shows it as not available.
struct SessionFigures {
  std::vector<int> steps;
  std::vector<Figure> held, kb_per_session, kb_per_added, descriptors;
  Figure logins_per_second, held_after_hold;
};

// The steps are running totals of sessions, not batches, and must ascend: each one logs in only
// the users missing since the step before, while the earlier sessions stay open.
SessionFigures RunSessions(const Side& side, const std::vector<int>& steps, int hold_seconds,
                           int worker_count) {
  SessionFigures f;
  f.steps = steps;
  // Sized before anything can fail, because Table indexes every step even when the workers did not
  // start or the run broke off.
  f.held.resize(steps.size());
  f.kb_per_session.resize(steps.size());
  f.kb_per_added.resize(steps.size());
  f.descriptors.resize(steps.size());
  SessionWorkers workers;
  if (!workers.Start(side.target, worker_count)) {
    std::fprintf(stderr, "sessions: cannot start %d workers\n", worker_count);
    return f;
  }
  const int k_count = workers.Count();
  // Splits the overall limit between the workers, for example 256 / 4 = 64 each, and never goes
  // below one.
  const int in_flight = std::max(1, kInFlight / k_count);
  // The server's footprint before any login of this run; it is subtracted so that kb_per_session
  // shows growth rather than the size of the process.
  const uint64_t rss0 = platform::ResidentBytes(side.pid);
  uint64_t rss_before = rss0;
  long held_before = 0;
  int total = 0;
  long accepted_all = 0;
  double login_time = 0;
  // With steps 1000 and 4000, the second pass logs in 3000 users, from b1000 to b3999.
  for (size_t s = 0; s < steps.size(); ++s) {
    // This step's new users, in one contiguous range per worker.
    const int count = steps[s] - total;
    std::vector<std::string> lines;
    int first = total;
    for (int k = 0; k < k_count; ++k) {
      // The remainder goes to the first workers, one user each: 10 users over 4 workers give
      // shares of 3, 3, 2 and 2, so the ranges have neither gaps nor overlaps.
      const int share = count / k_count + (k < count % k_count ? 1 : 0);
      lines.push_back("login " + std::to_string(first) + " " + std::to_string(share) + " " +
                      std::to_string(in_flight));
      first += share;
    }
    const Clock::time_point t0 = Clock::now();
    // The parent waits 30 seconds longer than a worker's own limit, so that a slow worker can
    // still report the logins it managed instead of being taken for dead.
    const std::vector<long> accepted =
        workers.Ask(lines, std::chrono::seconds(kLoginStepSeconds + 30));
    // Only the login phase is timed; the holds and the memory readings between the steps do not
    // lower the rate.
    login_time += Seconds(Clock::now() - t0);
    // Moves on even when some logins failed: those users are not tried again, and the next step
    // starts with fresh names. The held figure can therefore stay below the step.
    total = steps[s];
    if (accepted.empty()) {
      std::fprintf(stderr, "sessions: a worker failed at step %d\n", steps[s]);
      break;
    }
    accepted_all += Sum(accepted);
    // When not one login of a step succeeds, going further would add nothing; the remaining steps
    // stay empty.
    if (Sum(accepted) == 0) break;
    // Counts the sessions still open after a second of beats, rather than trusting the number of
    // accepted logins, and gives the server that second before its memory is read.
    const std::vector<long> open = workers.AskAll("hold 1", std::chrono::seconds(30));
    if (open.empty()) break;
    const uint64_t rss = platform::ResidentBytes(side.pid);
    const long held = Sum(open);
    f.held[s] = held;
    // Growth since the start divided by the sessions held: 16384000 more bytes over 1000 sessions
    // are 16.0 KB each. The byte counts are unsigned, so without the rss > rss0 test a shrunken
    // process would wrap to a huge figure.
    f.kb_per_session[s] = held > 0 && rss > rss0 ? (rss - rss0) / 1024.0 / held : 0.0;
    if (held > held_before) {
      // Both readings become double before the subtraction, so memory given back between two steps
      // shows as a negative figure. The test above also keeps the divisor from being zero.
      f.kb_per_added[s] = (static_cast<double>(rss) - static_cast<double>(rss_before)) / 1024.0 /
                          static_cast<double>(held - held_before);
    }
    const long fds = platform::DescriptorCount(side.pid);
    // A negative count means that it could not be read, and the figure stays empty.
    if (fds >= 0) f.descriptors[s] = fds;
    std::fprintf(stderr, "%s: %ld sessions held, %.1f MB resident, %ld descriptors\n",
                 side.name.c_str(), held, rss / 1048576.0, fds);
    rss_before = rss;
    held_before = held;
  }
  if (accepted_all > 0 && login_time > 0) {
    f.logins_per_second = accepted_all / login_time;
    // A longer hold than the one after each step, to show whether the sessions survive on their
    // beats alone.
    const std::vector<long> open = workers.AskAll("hold " + std::to_string(hold_seconds),
                                                  std::chrono::seconds(hold_seconds + 30));
    if (!open.empty()) f.held_after_hold = Sum(open);
  }
  workers.AskAll("close", std::chrono::seconds(30));
  workers.End();
  // Let the server take the dropped sessions down before the next scenario.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  return f;
}

// One worker of RunSessions: its commands on standard input, its answers
// on standard output, until "close" or the end of its input.
int SessionsWorker(const Options& o) {
  Target target;
  target.address = o.Get("--address", target.address);
  target.port = std::atoi(o.Get("--port", "0").c_str());
  std::vector<std::string> sources;
  const std::string list = o.Get("--sources");
  for (size_t at = 0; at < list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    sources.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  // Every held session needs a connection in this process, so the limit is raised before the
  // client opens any.
  platform::RaiseDescriptorLimit(1 << 20);
  LoadClient client(target, sources);
  constexpr int kInput = 0;
  std::string input;
  bool ended = false;
  // Commands are read inside the client's own event loop, because this process has one thread and
  // a blocking read would stop the beats. A read of zero or less means the parent has closed the
  // channel, and ends the worker.
  if (!client.Watch(kInput, [&] {
        char buffer[256];
        const long got = platform::ReadSome(kInput, buffer, sizeof buffer);
        if (got <= 0) {
          ended = true;
        } else {
          input.append(buffer, static_cast<size_t>(got));
        }
      })) {
    return 1;
  }
  auto answer = [](const std::string& word, long value) {
    std::printf("%s %ld\n", word.c_str(), value);
    // Standard output is a channel here, not a terminal, and would be buffered; without the flush
    // the parent could wait for an answer that never left.
    std::fflush(stdout);
  };
  while (!ended) {
    // The day is merely a bound for the call; when it runs out, the outer loop starts the wait
    // again.
    client.RunUntil([&] { return ended || input.find('\n') != std::string::npos; },
                    std::chrono::hours(24));
    size_t eol;
    // One read can bring several commands, so each complete line is worked off and a partial one
    // stays in input.
    while ((eol = input.find('\n')) != std::string::npos) {
      const std::string line = input.substr(0, eol);
      input.erase(0, eol + 1);
      char word[16] = {};
      long a = 0, b = 0, c = 0;
      // The width 15 leaves room for the terminator in word[16]. Numbers the line does not give
      // keep their 0, as b and c do for "hold 5".
      std::sscanf(line.c_str(), "%15s %ld %ld %ld", word, &a, &b, &c);
      const std::string command = word;
      if (command == "login") {
        // The session keys are not needed here, as these clients only hold their sessions. At
        // least one login must be allowed in flight, or LoginRange would start none and sit out
        // its whole limit.
        answer("logged", LoginRange(client, static_cast<int>(a), static_cast<int>(b), nullptr,
                                    nullptr, std::chrono::seconds(kLoginStepSeconds),
                                    static_cast<int>(std::max(1L, c))));
      } else if (command == "hold") {
        // The condition never holds, so the loop runs for the full time and keeps beating.
        client.RunUntil([] { return false; }, std::chrono::seconds(a));
        answer("open", client.OpenSessions());
      } else if (command == "close") {
        client.CloseSessions();
        answer("closed", 0);
        return 0;
      } else {
        // Even an unknown command is answered, so that the parent does not wait until its limit.
        answer("unknown", 0);
      }
    }
  }
  return 0;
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
  // With one watchee, b0 is watched and the watchers come on top: 1000 watchers need 1001
  // sessions. In the ring every user is both, so users is enough.
  const int sessions = users == 1 ? watchers + 1 : users;
  std::unordered_map<int, uint32_t> keys;
  // All logins must succeed, because a missing watcher would change the number of pushes each
  // round waits for.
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
    // The description carries the sender's time stamp from the update below. Text that is not a
    // number reads as 0 and is skipped, so pushes not caused by a timed update do not count.
    const int64_t sent = std::atoll(job.GetString("StatusDescription").CStr());
    if (sent <= 0) return;
    latencies.push_back((NowNs() - sent) / 1e6);
    ++round_pushes;
  });

  // Each watcher subscribes to its watchees in one request.
  int subscribed = 0, done = 0;
  // done counts every finished request and subscribed only the successful ones, so refusals do not
  // hold up the wait.
  const int requests = users == 1 ? watchers : users;
  for (int w = 0; w < requests; ++w) {
    std::string list;
    const int watcher = users == 1 ? w + 1 : w;
    for (int k = 1; k <= (users == 1 ? 1 : watchers); ++k) {
      // Adding users before the subtraction keeps the remainder from going negative: with 1000
      // users and 10 watchers, b0 watches b999 down to b990. Seen from the other side, each user
      // is watched by the ten that follow it.
      const int watchee = users == 1 ? 0 : (w + users - k) % users;
      if (!list.empty()) list += "|";
      // The list holds "watchee;watcher" address pairs, joined by "|".
      list += bench::Address(User(watchee), server) + ";" + bench::Address(User(watcher), server);
    }
    TaggedRecord body;
    body.SetString("WatcheeList", String(list));
    client.Request(kRequestPresenceSubscribe, body,
                   [&](bool replied, uint32_t status, const bench::Bytes&) {
                     ++done;
                     if (replied && status == 1) ++subscribed;
                   });
    // Keeps the number of open requests below the limit by running the loop until there is room
    // again.
    if (client.Pending() >= kInFlight)
      client.RunUntil([&] { return client.Pending() < kInFlight; }, std::chrono::seconds(60));
  }
  client.RunUntil([&] { return done >= requests; }, std::chrono::seconds(60));
  if (subscribed == 0) return f;

  // The pushes one round should cause: 1000 for 1 x 1000 watchers, 10000 for 1000 x 10.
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
      // Alternates between two values, so that each round is a real change from the round before.
      body.SetInt("UserStatus", r % 2 == 0 ? 3 : 2);
      body.SetString("StatusLabel", String("round " + std::to_string(r)));
      // Stamped just before sending, so the latency covers the whole way: request, server work,
      // push and its parsing here.
      body.SetString("StatusDescription", String(std::to_string(NowNs())));
      client.Request(kRequestStatusUpdate, body,
                     [&](bool replied, uint32_t status, const bench::Bytes&) {
                       ++replies;
                       if (replied && status == 1) ++updated;
                     });
      if (client.Pending() >= kInFlight)
        client.RunUntil([&] { return client.Pending() < kInFlight; }, std::chrono::seconds(60));
    }
    // A round is over when all replies and all pushes are in. If a push is missing, the round
    // takes the full ten seconds, which lowers the resulting rate.
    client.RunUntil([&] { return round_pushes >= expected && replies >= users; },
                    std::chrono::seconds(10));
    pushes += round_pushes;
  }
  // Taken before the sessions are closed, so the clean-up below is not part of the rate.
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
  // One list per thread, all created up front: thread t appends only to its own, so the latencies
  // need no lock. The shared counter is atomic instead.
  std::vector<std::vector<double>> latencies(threads);
  std::atomic<long> answered{0};
  std::vector<std::thread> running;
  const Clock::time_point t0 = Clock::now();
  for (int t = 0; t < threads; ++t) {
    running.emplace_back([&, t] {
      LoadClient client(side.target, Sources());
      // A fixed seed per thread gives both servers the same sequence of names, while the threads
      // differ from one another.
      std::mt19937 random(static_cast<unsigned>(t + 1));
      const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
      std::function<void()> launch = [&] {
        // Up to 32 requests stay open per thread, that is 128 with four threads. After the end
        // time nothing new starts, which lets the open ones drain.
        while (Clock::now() < end && client.Pending() < 32) {
          TaggedRecord body;
          body.SetString("RequesteeUserName", String(User(static_cast<int>(random() % users))));
          body.SetString("RequesteeServerName", String(server));
          body.SetString("RequesterUserName", String(User(0)));
          body.SetString("RequesterServerName", String(server));
          const Clock::time_point start = Clock::now();
          client.Request(kRequestStatusLookup, body,
                         [&, start](bool replied, uint32_t status, const bench::Bytes&) {
                           if (replied && status == 1) {
                             latencies[t].push_back(Seconds(Clock::now() - start) * 1000);
                             ++answered;
                           }
                           // Runs after failures as well, so a refused or lost request does not
                           // shrink the window.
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
  // Includes the time spent draining after the end, matching the answers counted in that time.
  const double elapsed = Seconds(Clock::now() - t0);
  if (answered == 0) return f;
  std::vector<double> all;
  // The percentiles are taken over all samples together, since those of the single threads cannot
  // be combined into one.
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

// Prints one line of the table. The aim is only text beside the figures and is not tested. The
// ratio is left as "-" when either side is missing or the baseline would print as zero: 0.4 at no
// decimals, or 0.004 at two.
void Row(const std::string& name, const Figure& vrn, const Figure& base, int decimals,
         const std::string& aim) {
  std::string ratio = "-";
  // A baseline that shows as zero at this precision gives no ratio worth reading.
  if (vrn && base && std::abs(*base) * std::pow(10.0, decimals) >= 0.5) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", *vrn / *base);
    ratio = text;
  }
  std::printf("| %-46s | %13s | %13s | %6s | %-14s |\n", name.c_str(), Cell(vrn, decimals).c_str(),
              Cell(base, decimals).c_str(), ratio.c_str(), aim.c_str());
  // Lets each row appear as soon as it is printed, even when the output goes to a file or pipe.
  std::fflush(stdout);
}

std::string MachineLine() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  long kb = 0;
  // The first line of this file is MemTotal in kB, so the first word and the number after it are
  // enough. If it cannot be read, kb stays 0.
  meminfo >> key >> kb;
  char text[128];
  std::snprintf(text, sizeof text, "%u cores, %.1f GiB memory", std::thread::hardware_concurrency(),
                kb / 1024.0 / 1024.0);
  return text;
}

// Reads "PORT:PID", so "9000:4321" gives port 9000 and pid 4321. Only the colon and a positive
// port are required; the address keeps the default of Target.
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
  // The fan-out and lookup clients run in this process rather than in workers, so it needs many
  // descriptors itself.
  platform::RaiseDescriptorLimit(1 << 20);
  const bool full = o.Has("--full");
  const std::string server = o.Get("--server", LocalAddress());
  const std::vector<int> steps =
      full ? std::vector<int>{1000, 5000, 10000, 15000, 19000} : std::vector<int>{1000, 4000};
  std::printf("Machine: %s; %s run\n\n", MachineLine().c_str(), full ? "full" : "short");
  std::printf("| %-46s | %13s | %13s | %6s | %-14s |\n", "figure", "vrn", "baseline", "ratio",
              "aim");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(48, '-').c_str(), std::string(15, '-').c_str(),
              std::string(15, '-').c_str(), std::string(8, '-').c_str(),
              std::string(16, '-').c_str());

  // --only NAME runs one group of scenarios: sessions, fanout, lookup.
  const std::string only = o.Get("--only");
  // A name that matches no group leaves just the heading and the start-up row.
  auto want = [&](const char* name) { return only.empty() || only == name; };

  const int hold = full ? 70 : 5;
  if (want("sessions")) {
    const int workers = std::atoi(o.Get("--workers", std::to_string(kSessionWorkers)).c_str());
    // The servers are measured one after the other with the same settings, so that neither run
    // takes processor time from the other.
    const SessionFigures sv = RunSessions(vrn, steps, hold, workers);
    const SessionFigures sb = RunSessions(base, steps, hold, workers);
    for (size_t i = 0; i < steps.size(); ++i) {
      Row("sessions held of " + std::to_string(steps[i]), sv.held[i], sb.held[i], 0,
          i + 1 == steps.size() && full ? "19000" : "all");
    }
    Row("sessions held after " + std::to_string(hold) + " s of beats", sv.held_after_hold,
        sb.held_after_hold, 0, "all");
    for (size_t i = 0; i < steps.size(); ++i) {
      Row("resident KB per session at " + std::to_string(steps[i]), sv.kb_per_session[i],
          sb.kb_per_session[i], 1, "<= 16");
    }
    for (size_t i = 0; i < steps.size(); ++i) {
      // Names the range the growth belongs to: "0 to 1000" for the first step, then "1000 to
      // 4000".
      Row("resident KB per added session, " +
              (i == 0 ? std::string("0") : std::to_string(steps[i - 1])) + " to " +
              std::to_string(steps[i]),
          sv.kb_per_added[i], sb.kb_per_added[i], 1, "linear");
    }
    Row("descriptors of the server at " + std::to_string(steps.back()), sv.descriptors.back(),
        sb.descriptors.back(), 0, "< 20000");
    Row("logins per second while sessions accumulate", sv.logins_per_second, sb.logins_per_second,
        0, ">= 5000");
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

  // These times are measured beforehand and passed in as milliseconds: "2500:300" shows as 2.50
  // and 0.30 seconds. A missing or zero part stays not available, and the row is printed whatever
  // --only says.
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
  // Adds the closing slash only if it is absent; back() is valid because an empty folder was
  // turned away above.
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
    // Each try starts with a new client, so nothing of a failed connection carries over to the
    // next.
    LoadClient client(target, {});
    bool done = false, accepted = false;
    client.Login(User(0), kPassword, [&](int session, uint32_t) {
      done = true;
      accepted = session >= 0;
    });
    // A server that accepts the connection but does not answer costs at most five seconds. The
    // overall timeout is checked only between tries, so the command can overrun it by about that
    // much.
    client.RunUntil([&] { return done; }, std::chrono::seconds(5));
    if (accepted) {
      // Milliseconds since this command started, the unit that table --startup takes.
      std::printf("%.2f\n", Seconds(Clock::now() - t0) * 1000);
      return 0;
    }
    // The pause keeps the retries from spinning, yet is short enough to add little to the time
    // reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  // Options start after the command name, so the commands never see that name among their
  // arguments.
  for (int i = 2; i < argc; ++i) o.args.push_back(argv[i]);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "baseline") {
    platform::RaiseDescriptorLimit(1 << 20);
    const int port = std::atoi(o.Get("--port", "0").c_str());
    // Defaults to half the hardware threads. hardware_concurrency may return 0 when the number is
    // unknown, and max keeps at least one thread then.
    const int threads = std::atoi(
        o.Get("--threads", std::to_string(std::max(1u, std::thread::hardware_concurrency() / 2)))
            .c_str());
    return bench::RunBaselineServer("0.0.0.0", port, threads) ? 0 : 1;
  }
  if (command == "make-accounts") return MakeAccounts(o);
  if (command == "wait-login") return WaitLogin(o);
  if (command == "table") return Table(o);
  if (command == "sessions-worker") return SessionsWorker(o);
  std::fprintf(
      stderr, "usage: vantrel_bench baseline|make-accounts|wait-login|table|sessions-worker ...\n");
  return 2;
}
