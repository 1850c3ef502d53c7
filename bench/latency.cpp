// SPDX-License-Identifier: Apache-2.0
// The point-of-sale program's view of travix: the built program runs on a fresh machine root
// against a loopback network-00 service that answers at once, and requests are written into the
// request folder at random moments, each in one go; the time from the start of writing to the
// response file's appearance is taken for each, and the median, p99 and worst are printed beside
// the targets. The writer writes under another name and renames the request into place (taken at
// once), or with "inplace" writes it under its own name (taken at the next tick). Usage:
// travix_latency [requests (200)] [longest pause between requests in ms (1000)] [rename|inplace]
// [travix binary]. scripts/latency.sh builds and runs it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "loopback_service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 200;
  const int longest_pause_ms = argc > 2 ? std::atoi(argv[2]) : 1000;
  const std::string mode = argc > 3 ? argv[3] : "rename";
  const std::string binary = argc > 4 ? argv[4] : TRAVIX_BINARY;
  if (count <= 0 || longest_pause_ms < 0 || (mode != "rename" && mode != "inplace")) {
    std::fprintf(stderr, "usage: travix_latency [requests] [longest pause ms] [rename|inplace] [travix binary]\n");
    return 2;
  }
  const bool renamed = mode == "rename";

  travix::bench::Service service;
  std::string pattern = (fs::temp_directory_path() / "travix-latency-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "c/windows");
  // The network's settings in place before the start; travix adds its own defaults.
  std::ofstream(root / "c/windows/travix.ini", std::ios::binary)
      << "[Farmacia Popular]\r\nVersao=002\r\nURL=" << service.Url()
      << "\r\nUsuario=farmacia-0001\r\nAcesso=senha\r\n";

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("TRAVIX_ROOT", root.c_str(), 1);
    if (!std::freopen((root / "out.txt").c_str(), "w", stdout)) ::_exit(126);
    ::execl(binary.c_str(), "travix", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const fs::path request = root / "c/plandor/travix/Req/intpos.001";
  const fs::path response = root / "c/plandor/travix/Resp/intpos.001";
  // Started: the request folder exists and a first cycle has run.
  for (int i = 0; i < 500 && !fs::exists(request.parent_path()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));

  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> pause(0, longest_pause_ms);
  std::vector<double> ms;
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const auto start = Clock::now();
    if (renamed) {
      const fs::path temp = request.parent_path() / "intpos.new";
      {
        std::ofstream out(temp, std::ios::binary);
        out << travix::bench::kRequest;
      }
      fs::rename(temp, request);
    } else {
      std::ofstream out(request, std::ios::binary);
      out << travix::bench::kRequest;
    }
    // Polled every 100 us: far below what is measured.
    bool answered = false;
    while (Clock::now() - start < std::chrono::seconds(10)) {
      if (fs::exists(response)) {
        answered = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!answered || ReadAll(response).find("009-000=00") == std::string::npos) {
      ++failures;
    } else {
      ms.push_back(elapsed);
    }
    fs::remove(response);  // collected
  }

  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  fs::remove_all(root);

  if (ms.empty()) {
    std::printf("no request was answered\n");
    return 1;
  }
  std::sort(ms.begin(), ms.end());
  const double median = ms[ms.size() / 2];
  const double p99 = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
  // Renamed into place: taken at once. Written in place: taken at the regular tick, once a second.
  const double median_target = renamed ? 5 : 1000, p99_target = renamed ? 100 : 1100;
  std::printf("request %s -> response published, %zu requests (%d failed), pauses 0-%d ms\n",
              renamed ? "renamed into place" : "written in place", ms.size(), failures, longest_pause_ms);
  std::printf("  median %8.2f ms   target <= %.0f ms   %s\n", median, median_target,
              median <= median_target ? "met" : "MISSED");
  std::printf("  p99    %8.2f ms   target <= %.0f ms   %s\n", p99, p99_target, p99 <= p99_target ? "met" : "MISSED");
  std::printf("  min    %8.2f ms   max %.2f ms\n", ms.front(), ms.back());
  return failures == 0 ? 0 : 1;
}
