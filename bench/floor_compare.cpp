// SPDX-License-Identifier: Apache-2.0
// travix beside the physical minimum of its job (bench/floor.c), measured in the same runs: the
// built program and one floor program per kind of request serve the same requests, taking turns,
// against the same loopback service, which answers at once with what travix-sim answered to the
// first of them. The floor posts travix's own envelope and writes travix's own response bytes, so
// what differs is only the work travix does around them. Prints, per run, each figure of travix,
// of its floor and their ratio, and at the end each ratio's spread over the runs beside its goal.
// bench/floor_compare.sh builds and runs it.
//   travix_floor_compare [runs (3)]
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A file that is missing or cannot be opened gives an empty string, not an error. The loops that
// wait for sim.ports and for the floor's "ready" rely on this while the file does not exist yet.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}
void WriteAll(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string LoadAverage() {
  std::string text = ReadAll("/proc/loadavg");
  // Cuts at the third space, which leaves the three averages: "0.52 0.40 0.31 1/345 6789" has
  // spaces at 4, 9 and 14, so the first 14 characters remain.
  const auto cut = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
  return text.substr(0, cut);
}

// Processor time of every thread of a process so far, in ms (the scheduler's own count, in ns).
double CpuMs(pid_t pid) {
  double ns = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : fs::directory_iterator(tasks)) {
    std::ifstream in(task.path() / "schedstat");
    // Only the first number of schedstat is used, the time spent running. A thread that ends
    // between the listing and this read adds nothing.
    double run = 0;
    if (in >> run) ns += run;
  }
  return ns / 1e6;
}

// The kernel gives the figure in kB, so a line with 2048 kB returns 2.0. The 8 skipped characters
// are "RssAnon:" itself, and atof passes over the blanks after it. Returns 0 when the process or
// the line is not there.
double RssAnonMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("RssAnon:", 0) == 0) return std::atof(line.c_str() + 8) / 1024.0;
  }
  return 0;
}

// ---- the requests -------------------------------------------------------------------------------

const char* const kEans[] = {"7891234567895", "7896004700014", "7897595631234"};

// Items are numbered from 1 with at least three digits, so 999 is the largest count that keeps the
// keys at their width. The product codes repeat in turn: item 1 takes kEans[1], item 3 takes
// kEans[0]. One item's text is about 84 characters, well inside the buffer.
std::string Network00(int items) {
  std::string r = "000-000=00\r\n000-001=AUT\r\n012-000=PDV-000123\r\n090-000=12345678000199\r\n090-004=12345678909\r\n";
  char line[160];
  for (int i = 1; i <= items; ++i) {
    std::snprintf(line, sizeof line, "902-%03d=%s\r\n904-%03d=1000\r\n905-%03d=1000\r\n906-%03d=CX 30 CP\r\n910-%03d=19900\r\n",
                  i, kEans[i % 3], i, i, i, i);
    r += line;
  }
  return r + "914-000=UFCRM:SP;CRM:123456;DTREC:20261201\r\n";
}

std::string Network05(int items) {
  std::string r =
      "000-000=05\r\n000-001=AUT\r\n001-004=CX01\r\n022-000=20261215\r\n023-000=101500\r\n040-000=P001\r\n"
      "090-000=12345678000199\r\n090-006=AUT123\r\n090-053=6004000000000001\r\n";
  char line[160];
  for (int i = 1; i <= items; ++i) {
    std::snprintf(line, sizeof line, "902-%03d=%s\r\n905-%03d=1000\r\n910-%03d=12500\r\n", i, kEans[i % 3], i, i);
    r += line;
  }
  return r;
}

// ---- the service --------------------------------------------------------------------------------

// What travix sent in the first call of a kind of request, and what travix-sim answered.
struct Recorded {
  // An empty `answer` marks a kind that has not been recorded yet; Answer tests exactly that to
  // decide whether to pass the call on.
  std::string path, envelope, content_type, soap_action, answer, answer_type;
  int calls = 0;
};

// Answers every call of the current kind of request with the recorded answer; the first call of a
// kind is passed on to travix-sim and recorded.
class Service {
 public:
  explicit Service(int sim_port) : sim_port_(sim_port) {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
    // The port is bound here and not in the thread, so Port() is valid as soon as the constructor
    // returns. The wait below then holds the caller back until the server is really running.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Service() {
    // Stopping the server makes listen_after_bind return, and only then can the join finish.
    server_.stop();
    thread_.join();
  }
  int Port() const { return port_; }
  // Calls are sorted by the kind set here, not by their path or content, so it must be set before
  // a request is served. It holds for all programs that share the service.
  void Kind(const std::string& kind) {
    const std::lock_guard<std::mutex> lock(mutex_);
    kind_ = kind;
  }
  // Hands out a copy made under the lock, since the server's threads may still change the record.
  // A kind never seen gives an empty record.
  Recorded Get(const std::string& kind) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return recorded_[kind];
  }

 private:
  void Answer(const httplib::Request& req, httplib::Response& res) {
    // The lock is held while the first call is passed on to travix-sim, so another call of the
    // same kind waits and then finds the answer recorded. Get and Kind wait for it too.
    std::unique_lock<std::mutex> lock(mutex_);
    Recorded& r = recorded_[kind_];
    ++r.calls;
    if (r.answer.empty()) {
      r.path = req.path;
      r.envelope = req.body;
      r.content_type = req.get_header_value("Content-Type");
      r.soap_action = req.get_header_value("SOAPAction");
      httplib::Client sim("127.0.0.1", sim_port_);
      sim.set_read_timeout(60, 0);
      httplib::Headers headers{{"SOAPAction", r.soap_action}};
      const auto got = sim.Post(req.path.c_str(), headers, req.body, r.content_type.c_str());
      if (!got) {
        // Nothing is stored in `answer` on this path, so the next call of the kind tries
        // travix-sim again.
        res.status = 502;
        return;
      }
      r.answer = got->body;
      r.answer_type = got->get_header_value("Content-Type");
      res.status = got->status;
    }
    res.set_content(r.answer, r.answer_type.c_str());
  }

  int sim_port_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string kind_;
  std::map<std::string, Recorded> recorded_;
};

// ---- the programs -------------------------------------------------------------------------------

struct Program {
  std::string what;
  // The process and the inotify descriptor belong to this value, yet no destructor frees them:
  // copies share the same numbers, and Stop must be called on the one that is kept. -1 means there
  // is none.
  pid_t pid = -1;
  fs::path request_folder, response_folder;
  int watch = -1;  // inotify on the response folder
  double idle_cpu_before = 0;

  // Renames the request into place and waits for the response: the milliseconds from the rename
  // to the response's publication. The response is read into `response` and removed (collected).
  double Serve(const std::string& request, std::string* response = nullptr) {
    // The request is written under a name the programs do not look for, then renamed, so that they
    // can never pick up half a file. The clock starts after the writing, which is therefore not
    // part of the time.
    const fs::path temp = request_folder / "intpos.new";
    WriteAll(temp, request);
    const auto start = Clock::now();
    fs::rename(temp, request_folder / "intpos.001");
    // The buffer is read through inotify_event pointers, so it needs that type's alignment.
    char events[4096] __attribute__((aligned(__alignof__(inotify_event))));
    for (;;) {
      pollfd p{watch, POLLIN, 0};
      // The 120 s apply to each wait for events, not to the whole request. The exception ends the
      // current run in main, not the program.
      if (::poll(&p, 1, 120000) <= 0) throw std::runtime_error(what + ": no response within 120 s");
      const ssize_t got = ::read(watch, events, sizeof events);
      bool published = false;
      // One read can bring several events of different lengths, since each is followed by its own
      // name of `len` bytes; the step has to add both parts.
      for (char* at = events; got > 0 && at < events + got;) {
        const auto* e = reinterpret_cast<const inotify_event*>(at);
        if (e->len && std::strcmp(e->name, "intpos.001") == 0) published = true;
        at += sizeof *e + e->len;
      }
      if (published) break;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const fs::path published = response_folder / "intpos.001";
    if (response) *response = ReadAll(published);
    // The removal does not wake the next wait, because the watch listens for renames into the
    // folder only.
    fs::remove(published);
    return ms;
  }

  void Stop() {
    // The test also keeps -1 away from kill, where it would signal every process this user may
    // signal. Resetting both members lets Stop be called twice.
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
      pid = -1;
    }
    if (watch >= 0) ::close(watch);
    watch = -1;
  }
};

// Renames into the folder are enough, because a response is published by renaming its finished
// work file; writing the work file gives no event. The response folder must exist before this is
// called.
void Watch(Program& p) {
  p.watch = ::inotify_init1(IN_CLOEXEC);
  if (p.watch < 0 || ::inotify_add_watch(p.watch, p.response_folder.c_str(), IN_MOVED_TO) < 0) {
    throw std::runtime_error("inotify on " + p.response_folder.string());
  }
}

// The parent gets the process number at once, whether or not the program could be started: a
// failed execv shows only as exit code 127 in the child. The first argument must be a full path,
// as execv does not search PATH. Output and errors both go to `out`.
pid_t Spawn(const std::vector<std::string>& argv, const fs::path& out, const std::map<std::string, std::string>& env) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
    }
    std::vector<char*> args;
    // execv asks for pointers to non-const characters but does not change them. They point into
    // `argv`, which stays alive until the new program replaces the child.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// TRAVIX_FLOOR_PROFILE=FOLDER: a profile of travix per kind of request (perf record) in
// FOLDER/<kind>.data, and of the back-to-back requests in FOLDER/b2b.data (the last round's);
// TRAVIX_FLOOR_PROFILE_CALLS=dwarf for call chains through code built without frame pointers;
// TRAVIX_FLOOR_PROFILE_EVENT=page-faults counts every page fault instead of sampling time;
// TRAVIX_FLOOR_PROFILE_FREQ=N samples N times a second (1999 unless told).
// -1 when no profile is asked for.
pid_t StartProfile(pid_t pid, const std::string& name, const fs::path& root) {
  const char* folder = std::getenv("TRAVIX_FLOOR_PROFILE");
  if (!folder) return -1;
  const char* chains = std::getenv("TRAVIX_FLOOR_PROFILE_CALLS");
  const char* event = std::getenv("TRAVIX_FLOOR_PROFILE_EVENT");
  const char* frequency = std::getenv("TRAVIX_FLOOR_PROFILE_FREQ");
  std::vector<std::string> args = {"/usr/bin/perf", "record", "-q"};
  if (event) {
    args.insert(args.end(), {"-e", event, "-c", "1"});
  } else {
    args.insert(args.end(), {"-F", frequency ? frequency : "1999"});
  }
  args.insert(args.end(), {"--call-graph", chains ? chains : "fp", "-o", std::string(folder) + "/" + name + ".data", "-p",
                           std::to_string(pid)});
  const pid_t profiler = Spawn(args, root / "perf.out", {});
  // Gives perf time to attach, so that the requests timed next are already in the profile.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return profiler;
}

void StopProfile(pid_t profiler) {
  // -1 stands for no profile asked for, and must not reach kill. Otherwise the interrupt makes
  // perf finish its file, and the wait lasts until it has done so.
  if (profiler <= 0) return;
  ::kill(profiler, SIGINT);
  ::waitpid(profiler, nullptr, 0);
}

Program StartTravix(const fs::path& root, int port, const std::string& pl_namespace, bool metrics) {
  fs::create_directories(root / "c/windows");
  // Both networks point to the same loopback service, so a request of either kind can be recorded
  // and answered there.
  std::string ini = "[Farmacia Popular]\r\nVersao=002\r\nURL=http://127.0.0.1:" + std::to_string(port) +
                    "/\r\nUsuario=farmacia-0001\r\nAcesso=senha\r\n[PharmaLink]\r\nURL=http://127.0.0.1:" +
                    std::to_string(port) + "/\r\nNamespace=" + pl_namespace + "\r\n";
  if (metrics) {
    fs::create_directories(root / "metrics");
    ini += "[Geral]\r\nMetricas=" + (root / "metrics").string() + "\r\n";
  }
  WriteAll(root / "c/windows/travix.ini", ini);
  Program p;
  p.what = metrics ? "travix (Metricas)" : "travix";
  p.request_folder = root / "c/plandor/travix/Req";
  p.response_folder = root / "c/plandor/travix/Resp";
  p.pid = Spawn({TRAVIX_BINARY}, root / "out.txt", {{"TRAVIX_ROOT", root.string()}});
  // Waits at most 5 s (500 times 10 ms) for the response folder, whose appearance shows that
  // start-up has come that far. The watch is set only after the further pause, so start-up's own
  // work in the folder raises no events in it.
  for (int i = 0; i < 500 && !fs::exists(p.response_folder); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // start-up clears the exchange folders
  Watch(p);
  return p;
}

// Needs a finished recording: the envelope, path and headers in `r` and the `response` travix
// published become the floor's fixed input. The floor therefore serves one kind of request only,
// and each kind gets its own.
Program StartFloor(const fs::path& root, int port, const Recorded& r, const std::string& response) {
  Program p;
  p.what = "floor";
  p.request_folder = root / "req";
  p.response_folder = root / "resp";
  fs::create_directories(p.request_folder);
  fs::create_directories(p.response_folder);
  WriteAll(root / "envelope", r.envelope);
  WriteAll(root / "response", response);
  p.pid = Spawn({TRAVIX_FLOOR, p.request_folder.string(), p.response_folder.string(), "intpos.001",
                 "http://127.0.0.1:" + std::to_string(port) + r.path, (root / "envelope").string(),
                 (root / "response").string(), r.content_type, r.soap_action},
                root / "out.txt", {});
  // The floor prints "ready" after its own watch on the request folder is set, so no request
  // renamed in later can be missed. Waits at most 30 s.
  for (int i = 0; i < 3000 && ReadAll(root / "out.txt").find("ready") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Watch(p);
  return p;
}

// System calls of a program while it serves `count` requests back to back, from strace's summary.
double SyscallsPerRequest(Program& p, const std::string& request, int count, const fs::path& scratch) {
  const fs::path out = scratch / ("strace-" + std::to_string(p.pid));
  const pid_t tracer =
      Spawn({"/usr/bin/strace", "-f", "-c", "-q", "-o", out.string(), "-p", std::to_string(p.pid)}, scratch / "strace.err", {});
  // Attached once the program shows a tracer.
  for (int i = 0; i < 300; ++i) {
    const std::string status = ReadAll("/proc/" + std::to_string(p.pid) + "/status");
    const auto at = status.find("TracerPid:");
    // The 10 characters skipped are "TracerPid:". The value is 0 until strace has attached; the
    // loop gives up after about 3 s.
    if (at != std::string::npos && std::atoi(status.c_str() + at + 10) != 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The status read above is that of the main thread; this pause leaves strace time to take the
  // others.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (int i = 0; i < count; ++i) p.Serve(request);
  ::kill(tracer, SIGINT);
  ::waitpid(tracer, nullptr, 0);
  std::istringstream summary(ReadAll(out));
  std::string line;
  while (std::getline(summary, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // The fourth word of the "total" line is taken as the number of calls: 2400 calls over 50
    // requests give 48. Without such a line the result is -1.
    if (!w.empty() && w.back() == "total" && w.size() >= 5) return std::atof(w[3].c_str()) / count;
  }
  return -1;
}

// Sorts its own copy, so the caller's samples keep their order. With an even count it takes the
// upper of the two middle values: for 30 samples, the sixteenth smallest. No samples give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Row {
  std::string name, goal;
  // Empty for a row without a goal, which the final table then prints as "(none)" and does not
  // judge.
  std::function<bool(double)> met;
  std::vector<double> ratios;
  std::vector<std::string> details;
};

struct Kind {
  std::string name;
  std::string request;
  int samples;
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  // Without strace the two system-call rows get no ratios, and the final table leaves them out.
  const bool have_strace = ::access("/usr/bin/strace", X_OK) == 0;
  std::string scratch_pattern = (fs::temp_directory_path() / "travix-floor-XXXXXX").string();
  if (!::mkdtemp(scratch_pattern.data())) return 1;
  const fs::path scratch = scratch_pattern;

  // travix-sim gives the answers, once per kind of request.
  const pid_t sim = Spawn({TRAVIX_SIM, "--port", "0", "--max-quantity", "1000000", "--ready-file", (scratch / "sim.ports").string(),
                           "--log", (scratch / "sim.log").string()},
                          scratch / "sim.out", {});
  int sim_port = 0;
  for (int i = 0; i < 200 && sim_port == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The simulator was started with port 0, so its real port is known only from this file, as
    // "http=" and the number. Waits at most 10 s.
    const std::string ports = ReadAll(scratch / "sim.ports");
    if (ports.rfind("http=", 0) == 0) sim_port = std::atoi(ports.c_str() + 5);
  }
  if (sim_port == 0) {
    std::fprintf(stderr, "travix-sim did not start\n");
    return 1;
  }
  const std::string wsdl = ReadAll(TRAVIX_SOURCE "/soap/wsdl/Concentrador.wsdl");
  // 17 is the length of targetNamespace=" with its opening quote, so ns_at is the first character
  // of the value, and the next quote ends it.
  const auto ns_at = wsdl.find("targetNamespace=\"") + 17;
  const std::string pl_namespace = wsdl.substr(ns_at, wsdl.find('"', ns_at) - ns_at);

  // The code below picks kinds by position (0 to 4), so a new kind belongs at the end. The large
  // requests take fewer samples.
  const std::vector<Kind> kinds = {{"network 00, 1 medicine", Network00(1), 30},
                                   {"network 00, 300 medicines", Network00(300), 12},
                                   {"network 00, 999 medicines", Network00(999), 8},
                                   {"network 05, 1 product", Network05(1), 30},
                                   {"network 05, 999 products", Network05(999), 8}};
  const auto ge = [](double goal) { return [goal](double v) { return v >= goal; }; };
  const auto le = [](double goal) { return [goal](double v) { return v <= goal; }; };
  // The position of a row is the number given to `add` below; a row inserted in the middle would
  // shift the figures of those after it.
  std::vector<Row> rows = {
      {"1 medicine (network 00), renamed -> published", "", nullptr, {}, {}},
      {"999 medicines (network 00), renamed -> published", "<= 3x", le(3), {}, {}},
      {"999 products (network 05), renamed -> published", "<= 3x", le(3), {}, {}},
      {"300 medicines (network 00), renamed -> published", "<= 2x", le(2), {}, {}},
      {"CPU per request, back to back, 1 item", "<= 1.4x", le(1.4), {}, {}},
      {"throughput back to back", ">= 0.9x", ge(0.9), {}, {}},
      {"system calls per request (network 00)", "<= 1.6x", le(1.6), {}, {}},
      {"system calls per request (network 05)", "<= 1.6x", le(1.6), {}, {}},
      {"Metricas set: CPU per request (x without)", "<= 1.05x", le(1.05), {}, {}},
      {"anonymous memory after 999 medicines", "<= 1.5x", le(1.5), {}, {}},
      {"anonymous memory after 999 products", "<= 1.5x", le(1.5), {}, {}},
      {"idle CPU, with Metricas (x an inotify poller)", "<= 1.2x", le(1.2), {}, {}},
  };
  std::vector<std::string> loads;

  int failures = 0;
  for (int run = 1; run <= runs; ++run) {
    loads.push_back(LoadAverage());
    std::printf("== run %d of %d, load average %s\n", run, runs, loads.back().c_str());
    std::fflush(stdout);
    const fs::path root = scratch / ("run" + std::to_string(run));
    // A new service for each run, so each run records its answers afresh. Both copies of travix
    // and all the floors talk to this one.
    Service service(sim_port);
    Program travix = StartTravix(root / "travix", service.Port(), pl_namespace, false);
    Program metered = StartTravix(root / "metered", service.Port(), pl_namespace, true);
    std::map<std::string, Program> floors;
    const auto add = [&](std::size_t row, double ours, double floor, const char* unit) {
      // A floor figure of zero gives the ratio 0 instead of a division by zero.
      const double ratio = floor > 0 ? ours / floor : 0;
      rows[row].ratios.push_back(ratio);
      char text[200];
      std::snprintf(text, sizeof text, "%.3f / %.3f %s", ours, floor, unit);
      rows[row].details.push_back(text);
      std::printf("  %-52s travix %10.3f  floor %10.3f %-6s %6.2fx\n", rows[row].name.c_str(), ours, floor, unit, ratio);
      std::fflush(stdout);
    };
    try {
      for (const Kind& kind : kinds) {
        service.Kind(kind.name);
        std::string response;
        travix.Serve(kind.request, &response);  // recorded from travix-sim
        // Both must hold before a floor can be built: a response carrying field 009-000, and an
        // answer recorded by the service. Otherwise this kind is counted as a failure and skipped.
        if (response.find("009-000=") == std::string::npos || service.Get(kind.name).answer.empty()) {
          std::fprintf(stderr, "%s: travix gave no answer:\n%s\n", kind.name.c_str(), response.c_str());
          ++failures;
          continue;
        }
        const int calls = service.Get(kind.name).calls;
        // The floor makes one POST for each request, so more than one call from travix would make
        // the two figures cover different work. It is reported but does not stop the run.
        if (calls != 1) std::fprintf(stderr, "%s: travix made %d calls for one request\n", kind.name.c_str(), calls);
        // The right side is evaluated first, so the folders are numbered floor0, floor1 and so on
        // before the new entry is added. The reference stays valid as more floors join, because a
        // map does not move its entries.
        Program& floor = floors[kind.name] =
            StartFloor(root / ("floor" + std::to_string(floors.size())), service.Port(), service.Get(kind.name), response);
        // One unmeasured request for each, so that first-use costs stay out of the samples.
        travix.Serve(kind.request);
        floor.Serve(kind.request);
        // The loop variable is a reference into `kinds`, so the difference of addresses is the
        // kind's position, and the profiles are named 0.data to 4.data.
        const pid_t profiler = StartProfile(travix.pid, std::to_string(&kind - kinds.data()), root);
        std::vector<double> ours, theirs;
        // The two take turns within each sample, so a change in the machine's load falls on both.
        for (int i = 0; i < kind.samples; ++i) {
          ours.push_back(travix.Serve(kind.request));
          theirs.push_back(floor.Serve(kind.request));
        }
        StopProfile(profiler);
        const double a = Median(ours), b = Median(theirs);
        if (kind.name == kinds[0].name) add(0, a, b, "ms");
        if (kind.name == kinds[2].name) {
          add(1, a, b, "ms");
          // Read right after this kind's last sample. travix has served the smaller kinds by then
          // too, while this floor has seen only this one.
          add(9, RssAnonMb(travix.pid), RssAnonMb(floor.pid), "MB");
        }
        if (kind.name == kinds[4].name) {
          add(2, a, b, "ms");
          add(10, RssAnonMb(travix.pid), RssAnonMb(floor.pid), "MB");
        }
        if (kind.name == kinds[1].name) add(3, a, b, "ms");
      }

      // Back to back: the next request as soon as the last response is published.
      const Kind& one = kinds[0];
      // The loop above left the service at its last kind; without this the single-item requests
      // would get the answer for 999 products.
      service.Kind(one.name);
      Program& floor = floors[one.name];
      // In rounds taking turns, so that the three meet the same drift in the machine's load.
      constexpr int kRounds = 4, kPerRound = 50, kBackToBack = kRounds * kPerRound;
      const auto back_to_back = [&](Program& p, double& cpu_ms, double& seconds) {
        // Profiled as kind "b2b" for travix without metrics.
        const pid_t profiler = &p == &travix ? StartProfile(travix.pid, "b2b", root) : -1;
        const double cpu = CpuMs(p.pid);
        const auto start = Clock::now();
        for (int i = 0; i < kPerRound; ++i) p.Serve(one.request);
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        // Each round adds its share of all 200 requests, so the four rounds sum to the mean per
        // request: 100 ms in each round adds 0.5 four times, giving 2 ms.
        cpu_ms += (CpuMs(p.pid) - cpu) / kBackToBack;
        StopProfile(profiler);
      };
      double t_cpu = 0, t_s = 0, f_cpu = 0, f_s = 0, m_cpu = 0, m_s = 0;
      // Its first request, left out of the timing; the other two have already served this kind.
      metered.Serve(one.request);
      for (int round = 0; round < kRounds; ++round) {
        back_to_back(travix, t_cpu, t_s);
        back_to_back(floor, f_cpu, f_s);
        back_to_back(metered, m_cpu, m_s);
      }
      add(4, t_cpu, f_cpu, "ms");
      add(5, kBackToBack / t_s, kBackToBack / f_s, "req/s");
      // Here the second figure is travix without metrics, not a floor, although the printed line
      // calls it so.
      add(8, m_cpu, t_cpu, "ms");

      if (have_strace) {
        constexpr int kTraced = 50;
        add(6, SyscallsPerRequest(travix, one.request, kTraced, root), SyscallsPerRequest(floor, one.request, kTraced, root),
            "calls");
        const Kind& pl = kinds[3];
        // The service must change kind before the network 05 requests are traced, or they would be
        // answered with the network 00 recording.
        service.Kind(pl.name);
        add(7, SyscallsPerRequest(travix, pl.request, kTraced, root),
            SyscallsPerRequest(floors[pl.name], pl.request, kTraced, root), "calls");
      }

      // Idle: both wait for requests at the same time.
      std::this_thread::sleep_for(std::chrono::seconds(2));
      // Both processes are read just before and just after the same 10 s, so they share the same
      // conditions. 5 ms of processor time over that span prints as 0.5 ms/s.
      const double m0 = CpuMs(metered.pid), f0 = CpuMs(floor.pid);
      constexpr int kIdleSeconds = 10;
      std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
      add(11, (CpuMs(metered.pid) - m0) / kIdleSeconds, (CpuMs(floor.pid) - f0) / kIdleSeconds, "ms/s");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "run %d: %s\n", run, e.what());
      // What the run had not yet measured stays out of its rows, so rows can hold fewer ratios
      // than there were runs. The next run still starts.
      ++failures;
    }
    // Placed after the catch, so that a run cut short also ends its programs, and before the
    // service they call goes away.
    travix.Stop();
    metered.Stop();
    for (auto& [name, p] : floors) p.Stop();
  }
  ::kill(sim, SIGTERM);
  ::waitpid(sim, nullptr, 0);
  // After a failure the folder stays, with the programs' output and the simulator's log in it.
  if (failures == 0) fs::remove_all(scratch);
  else std::fprintf(stderr, "kept %s\n", scratch.c_str());

  std::printf("\n| measure | travix / floor, run by run | spread | goal | |\n| --- | --- | --- | --- | --- |\n");
  for (const Row& row : rows) {
    // A row that was never measured is left out, which also keeps the smallest and largest values
    // below from being read out of an empty list.
    if (row.ratios.empty()) continue;
    std::string each;
    for (const double r : row.ratios) {
      char text[32];
      std::snprintf(text, sizeof text, "%s%.2f", each.empty() ? "" : ", ", r);
      each += text;
    }
    const auto [lo, hi] = std::minmax_element(row.ratios.begin(), row.ratios.end());
    if (!row.met) {
      std::printf("| %s | %s | %.2f-%.2fx | (none) | |\n", row.name.c_str(), each.c_str(), *lo, *hi);
      continue;
    }
    // The goal is tested on the unrounded ratios: 3.004 prints as 3.00 yet misses "<= 3x". With
    // 2.80, 3.10 and 2.90 neither test holds, and the row says "met in some runs".
    const bool all = std::all_of(row.ratios.begin(), row.ratios.end(), row.met);
    const bool none = std::none_of(row.ratios.begin(), row.ratios.end(), row.met);
    std::printf("| %s | %s | %.2f-%.2fx | %s | %s |\n", row.name.c_str(), each.c_str(), *lo, *hi, row.goal.c_str(),
                all ? "met" : none ? "not met" : "met in some runs");
  }
  std::string all_loads;
  for (const auto& l : loads) all_loads += (all_loads.empty() ? "" : "; ") + l;
  std::printf("\nload average (1, 5, 15 min) at the start of each run: %s\n", all_loads.c_str());
  // Only failed measurements change the exit code; a missed goal shows in the table alone.
  return failures == 0 ? 0 : 1;
}
