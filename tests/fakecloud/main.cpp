// fakecloud --port N [--log FILE]: serves the stand-in cloud service on
// 127.0.0.1:N until interrupted, printing nothing but errors. Point the
// application's `server_base_url` at http://127.0.0.1:N to try it without the
// real service. With --log, every request received is appended to FILE as one
// JSON line {"method","path","body"}, so a run can be checked from outside.
// A test steers a running one through the control paths of fake_control.hpp.
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "fakecloud/fake_cloud.hpp"
#include "fakecloud/fake_service.hpp"

int main(int argc, char** argv) {
  int port = 0;
  std::string log_file;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = std::atoi(argv[++i]);
    } else if (arg == "--log" && i + 1 < argc) {
      log_file = argv[++i];
    } else {
      std::cerr << "usage: fakecloud --port N [--log FILE]\n";
      return 2;
    }
  }
  if (port <= 0 || port > 65535) {
    std::cerr << "usage: fakecloud --port N (1-65535)\n";
    return 2;
  }

  // Wait for the end signal on this thread; the server's threads never see it.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  try {
    fakecloud::FakeCloud cloud(port);
    if (!log_file.empty() && !cloud.log_to(log_file)) {
      std::cerr << "fakecloud: cannot write " << log_file << "\n";
      return 1;
    }
    for (const auto& error : cloud.service().prepare_media()) std::cerr << error << "\n";
    int received = 0;
    sigwait(&stop_signals, &received);
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}
